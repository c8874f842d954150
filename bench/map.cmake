# Map: PNG decoding of one tile, and filling the GNSS panel's 900 × 300 view from a
# local HTTPS tile server.
if(NOT TARGET slippy_map_tiles)
  return()
endif()
include(${PROJECT_SOURCE_DIR}/tests/map_support.cmake)

add_executable(map_bench map_bench.cpp)
target_link_libraries(map_bench PRIVATE map_test_support benchmark::benchmark
                                        benchmark::benchmark_main)
