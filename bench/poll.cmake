add_executable(bench_poll poll_bench.cpp allocations.cpp)
target_link_libraries(bench_poll PRIVATE nodeward_core nodeward_state nodeward_sim benchmark::benchmark)
