add_executable(bench_recording recording_bench.cpp allocations.cpp)
target_link_libraries(bench_recording PRIVATE nodeward_recording nodeward_core nodeward_sim
                                              benchmark::benchmark)
