# The tree itself: each folder includes only what its layer may use.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_layers.py
                             ${PROJECT_SOURCE_DIR})
set_tests_properties(layers PROPERTIES LABELS house)
