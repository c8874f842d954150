# nodeward-cli: no window in it, its manual page and completion installed, and
# the program end to end as a child of a test that owns mocked USB ports and
# simulated nodes (under umockdev-wrapper, as the child is too).
if(NOT TARGET nodeward-cli)
  return()
endif()

# The package's install rules come with the window.
if(NODEWARD_GUI)
  add_test(NAME cli_package
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_package.sh ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:nodeward-cli>)
  set_tests_properties(cli_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS "install")
endif()

# `watch` and the recording's export write the same rows: no USB, the link on
# the in-memory wire.
nodeward_test(rows_tests
  SOURCES rows_test.cpp
  LIBS nodeward_cli nodeward_recording nodeward_sim)

# The exit statuses: one table, each command's --help, the manual and the README.
nodeward_test(cli_docs_tests
  SOURCES cli_docs_test.cpp
  LIBS nodeward_cli)
target_compile_definitions(cli_docs_tests PRIVATE NODEWARD_CLI_BIN="$<TARGET_FILE:nodeward-cli>"
                                                  NODEWARD_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(cli_docs_tests nodeward-cli)

if(NOT NODEWARD_UMOCKDEV_FOUND)
  return()
endif()
find_package(nlohmann_json CONFIG REQUIRED)
nodeward_test(cli_tests UMOCKDEV
  SOURCES cli_test.cpp
  LIBS nodeward_sim nodeward_testbed nodeward_settings nodeward_recording
       nlohmann_json::nlohmann_json)
target_compile_definitions(cli_tests PRIVATE NODEWARD_CLI_BIN="$<TARGET_FILE:nodeward-cli>"
                                             NODEWARD_VERSION="${PROJECT_VERSION}")
add_dependencies(cli_tests nodeward-cli)
