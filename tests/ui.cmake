# The window: pure texts and colours, the panels in a headless ImGui, and the
# real program in an X display.
nodeward_test(ui_format_test SOURCES ui_format_test.cpp LIBS nodeward_ui_logic)

if(NOT TARGET nodeward_ui)
  return()
endif()

add_library(ui_test_support STATIC ui_test_support.cpp)
target_link_libraries(ui_test_support PUBLIC nodeward_ui nodeward_window)

nodeward_test(ui_panels_test SOURCES ui_panels_test.cpp LIBS ui_test_support util)
