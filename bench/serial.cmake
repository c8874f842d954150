pkg_check_modules(SERIAL_BENCH_UDEV REQUIRED IMPORTED_TARGET libudev)
add_executable(bench_serial serial_bench.cpp)
target_link_libraries(bench_serial PRIVATE serialport nodeward_sim PkgConfig::SERIAL_BENCH_UDEV
  benchmark::benchmark benchmark::benchmark_main)
