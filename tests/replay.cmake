# Replaying a recording: round trips through the real link and recorder on the
# in-memory wire (played, sought and stepped), the link's rules as pure
# functions, damaged recordings and the reader's fuzz corpus. The replay has
# no threads of its own (the recorder that makes its input is a
# ThreadSanitizer suite of its own).
nodeward_test(replay_tests
  SOURCES replay_test.cpp
  LIBS nodeward_replay nodeward_sim)
target_compile_definitions(replay_tests PRIVATE NODEWARD_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
