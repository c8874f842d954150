# The poll cycle: timing, exchanges, saves, reconnects, against simulated nodes.
nodeward_test(poll_tests
  SOURCES poll_timing_test.cpp poll_link_test.cpp
  LIBS nodeward_core nodeward_sim nodeward_testbed
  UMOCKDEV)
