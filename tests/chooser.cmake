# Choosing files: the portal client against a stand-in portal on a private
# session bus, the suggested and typed paths, and the path entry headless.
pkg_check_modules(CHOOSER_TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(chooser_folder_probe chooser_folder_probe.cpp)
target_link_libraries(chooser_folder_probe PRIVATE nodeward_chooser)

# Each case runs on a bus of its own, with the stand-in portal
# (portal_standin.py) on it. The test discovery takes the wrapper from the
# target, whose property this variable initialises when it is made.
set(_chooser_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/chooser_bus.sh)
nodeward_test(chooser_test SOURCES chooser_test.cpp
  LIBS nodeward_chooser PkgConfig::CHOOSER_TEST_GIO)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_chooser_emulator}")
target_compile_definitions(chooser_test
  PRIVATE NODEWARD_FOLDER_PROBE="$<TARGET_FILE:chooser_folder_probe>")
add_dependencies(chooser_test chooser_folder_probe)

if(TARGET nodeward_file_entry)
  # ui_test_support comes from ui.cmake.
  nodeward_test(chooser_entry_test SOURCES chooser_entry_test.cpp
    LIBS nodeward_file_entry ui_test_support)
endif()
