# The window: pure texts and colours, the panels in a headless ImGui, and the
# real program in an X display.
nodeward_test(ui_format_test SOURCES ui_format_test.cpp LIBS nodeward_ui_logic)
nodeward_test(ui_logic_test
  SOURCES ui_history_test.cpp ui_instruments_test.cpp
  LIBS nodeward_ui_logic)
# The settings table and what reads it, linked alone: no window, no link.
nodeward_test(ui_settings_test SOURCES ui_settings_test.cpp LIBS nodeward_settings)

if(NOT TARGET nodeward_ui)
  return()
endif()

add_library(ui_test_support STATIC ui_test_support.cpp)
target_link_libraries(ui_test_support PUBLIC nodeward_ui nodeward_window)

# The window's fonts: headless, no display needed.
nodeward_test(ui_fonts_test SOURCES ui_fonts_test.cpp LIBS nodeward_window)
target_compile_definitions(ui_fonts_test PRIVATE NODEWARD_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# What changed between two frames: headless.
nodeward_test(ui_damage_test SOURCES ui_damage_test.cpp LIBS nodeward_window)

nodeward_test(ui_panels_test SOURCES ui_panels_test.cpp LIBS ui_test_support slippy_map_tiles util)

# The window shell in a real X display (skipped without one).
pkg_check_modules(UI_TEST_GLFW REQUIRED IMPORTED_TARGET glfw3)
# The GL driver is unloaded when the display closes and leaves allocations that
# LeakSanitizer can only place in an "<unknown module>": no leak check where GL
# runs (the panels are leak-checked headless).
set(_ui_gl_env "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0")
find_package(X11 REQUIRED)
nodeward_test(ui_window_test DISPLAY
  SOURCES ui_window_test.cpp LIBS nodeward_window PkgConfig::UI_TEST_GLFW X11::X11
  ENV ${_ui_gl_env})

# The real program end to end (needs xdotool and ImageMagick; starts its own Xvfb
# when there is no display). Screenshots land in the build folder.
if(TARGET nodeward AND TARGET demo_close_window)
  set(_ui_demo "")
  if(TARGET nodeward-demo)
    set(_ui_demo $<TARGET_FILE:nodeward-demo>)
  endif()
  add_test(NAME ui_e2e
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ui_e2e.sh $<TARGET_FILE:nodeward>
                   $<TARGET_FILE:demo_close_window> ${PROJECT_BINARY_DIR}/screenshots ${_ui_demo})
  set_tests_properties(ui_e2e PROPERTIES
      SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS display RESOURCE_LOCK real_program_window
      ENVIRONMENT "${_ui_gl_env}")
endif()

# The window's modes on a simulated node: replay, settings files, offline editing.
nodeward_test(ui_modes_test SOURCES ui_modes_test.cpp LIBS ui_test_support nodeward_sim)

# Every vertex, colour and text the window draws over a list of scenes, written
# to a file: two builds that write the same file draw the same window. Run by
# hand (ui_panel_dump OUT WORKDIR), not by CTest.
add_executable(ui_panel_dump ui_panel_dump.cpp)
target_link_libraries(ui_panel_dump PRIVATE ui_test_support nodeward_sim)
# The Wire section's ring, filled from the link's thread (also under ThreadSanitizer).
nodeward_test(wire_console_test SOURCES ui_wire_console_test.cpp LIBS nodeward_state)
