# nodeward-cli from exec to exit against a simulated node on a mocked port
# (run under umockdev-wrapper).
if(NOT TARGET nodeward-cli OR NOT TARGET nodeward_testbed)
  return()
endif()
add_executable(bench_cli cli_bench.cpp)
target_link_libraries(bench_cli PRIVATE nodeward_testbed nodeward_settings benchmark::benchmark)
target_compile_definitions(bench_cli PRIVATE NODEWARD_CLI_BIN="$<TARGET_FILE:nodeward-cli>")
add_dependencies(bench_cli nodeward-cli)
