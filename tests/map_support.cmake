# The map tests' and benchmarks' helpers (local HTTPS tile server, counting texture
# uploader). Included from tests/map.cmake and bench/map.cmake; defined once.
if(TARGET map_test_support OR NOT TARGET slippy_map_tiles)
  return()
endif()

# Debian's interpreter: its ssl module is the one tests/map_tile_server.py is run with in CI.
find_program(NODEWARD_MAP_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT NODEWARD_MAP_PYTHON)
  find_program(NODEWARD_MAP_PYTHON NAMES python3 REQUIRED)
endif()

pkg_check_modules(MAP_TEST_ZLIB REQUIRED IMPORTED_TARGET zlib)
add_library(map_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/map_test_support.cpp)
target_link_libraries(map_test_support PUBLIC slippy_map_tiles
  PRIVATE PkgConfig::SLIPPY_MAP_DEPS PkgConfig::MAP_TEST_ZLIB)
target_compile_definitions(map_test_support PRIVATE
  MAP_PYTHON="${NODEWARD_MAP_PYTHON}"
  MAP_TILE_SERVER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/map_tile_server.py")
