# The window's frame costs, headless; the link states run on umockdev's mocked ports
# (the program restarts itself under umockdev-wrapper).
if(TARGET nodeward_ui AND TARGET nodeward_testbed)
  add_executable(bench_ui ui_bench.cpp)
  target_link_libraries(bench_ui PRIVATE nodeward_ui nodeward_window slippy_map_tiles nodeward_testbed
                                         benchmark::benchmark)
endif()
