# Several nodes that fit: the rules that name them, the link that lists them
# and switches among them, and the line under the window's header.
nodeward_test(ports_test
  SOURCES ports_test.cpp
  LIBS nodeward_core nodeward_sim)
# The same with two simulated nodes on mocked USB ttys and real libudev.
nodeward_test(ports_e2e_test UMOCKDEV
  SOURCES ports_e2e_test.cpp
  LIBS nodeward_core nodeward_sim nodeward_testbed)
# The lines under the header, in a headless ImGui (ui_test_support comes from
# ui.cmake, read after this file).
if(TARGET nodeward_ui)
  nodeward_test(ports_panel_test
    SOURCES ports_panel_test.cpp
    LIBS ui_test_support)
endif()
