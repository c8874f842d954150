# The link: its rules on an in-memory wire (fast, no tty), its worker thread on
# a pty, and the whole poll cycle against simulated nodes on mocked USB ttys.
nodeward_test(link_tests
  SOURCES link_engine_test.cpp link_worker_test.cpp diagnostics_test.cpp tick_state_test.cpp
  LIBS nodeward_core nodeward_sim)
nodeward_test(poll_tests
  SOURCES poll_link_test.cpp
  LIBS nodeward_core nodeward_sim nodeward_testbed
  UMOCKDEV)
# The link through a seeded soak of faults (also run long by hand, see the file).
nodeward_test(link_soak_test
  SOURCES link_soak_test.cpp
  LIBS nodeward_core nodeward_sim)
