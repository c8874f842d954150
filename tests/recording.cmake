# Recording the link's wire: round trips through the file and the CSV export on
# the in-memory wire, files cut at every byte, disks that fail, a full ring,
# and the reader on bytes that are no recording. The recorder's writer thread
# makes it one of the ThreadSanitizer suites (scripts/test.sh).
nodeward_test(recording_tests
  SOURCES recording_test.cpp
  LIBS nodeward_recording nodeward_core nodeward_sim)
target_compile_definitions(recording_tests PRIVATE NODEWARD_VERSION="${PROJECT_VERSION}"
                                                   NODEWARD_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
