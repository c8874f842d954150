# The demo launcher, the install tree and the Debian package, end to end.
# Needs the demo and the window program; without them there is nothing here.
if(NOT TARGET nodeward-demo)
  return()
endif()

nodeward_test(demo_node_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_node_test.cpp
  LIBS nodeward_demo_node serialport)
nodeward_test(demo_port_test UMOCKDEV SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_port_test.cpp
  LIBS nodeward_demo_node nodeward_core serialport)

find_package(X11 REQUIRED)
add_executable(demo_close_window ${CMAKE_CURRENT_LIST_DIR}/demo_close_window.cpp)
target_link_libraries(demo_close_window PRIVATE X11::X11)

# Skipped (exit 77) only when a tool they need is not installed.
# These run the real window program: the software GL driver is unloaded at exit
# and leaves allocations LeakSanitizer can only place in an unknown module, so
# leak checking is off here (the panels are leak-checked headless).
set(_demo_env "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0")

add_test(NAME install_tree
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_tree.sh ${PROJECT_BINARY_DIR})
add_test(NAME install_deb
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_deb.sh ${PROJECT_BINARY_DIR}
                 $<TARGET_FILE:demo_close_window>)
set_tests_properties(install_tree install_deb PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 240 ENVIRONMENT "${_demo_env}" LABELS "install")
# The tests that run the real program in a window take turns: each one's
# timings hold on a loaded machine, and one stuck window cannot stall another.
set_tests_properties(install_deb PROPERTIES RESOURCE_LOCK real_program_window)

# The demo end to end under X, through the script that makes the README's
# screenshots (written here to the build tree, not to docs/).
add_test(NAME demo_e2e
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/screenshots.sh --build-dir ${PROJECT_BINARY_DIR})
set_tests_properties(demo_e2e PROPERTIES
    TIMEOUT 240 LABELS "demo" RESOURCE_LOCK real_program_window
    ENVIRONMENT "${_demo_env};SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots")

# The window's modes driven with the mouse and keyboard on the demo's nodes:
# a recording replayed, settings files saved and compared, a paste of text that
# is not settings, a file edited with no node, switching between two nodes.
# Screenshots land in the build folder.
add_test(NAME modes_e2e
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/modes_e2e.sh $<TARGET_FILE:nodeward-demo>
                 ${PROJECT_BINARY_DIR}/screenshots)
set_tests_properties(modes_e2e PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 240 LABELS display RESOURCE_LOCK real_program_window
    ENVIRONMENT "${_demo_env}")
