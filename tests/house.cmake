# The tree itself: each folder includes only what its layer may use, and every
# C++ file is laid out as .clang-format says.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_layers.py
                             ${PROJECT_SOURCE_DIR})
set_tests_properties(layers PROPERTIES LABELS house)

add_test(NAME format COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_format.sh)
set_tests_properties(format PROPERTIES LABELS house)
