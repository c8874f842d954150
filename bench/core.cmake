add_executable(bench_core core_bench.cpp)
target_link_libraries(bench_core PRIVATE usb_messages benchmark::benchmark benchmark::benchmark_main)
