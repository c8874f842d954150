# Map: tile math and view memory; the tile store against a local HTTPS server; the
# map panel in a headless ImGui context; and the panel in a real window under X.

nodeward_test(map_core_test SOURCES map_tile_math_test.cpp map_memory_test.cpp LIBS slippy_map_core)

if(NOT TARGET slippy_map)
  return()
endif()

# Debian's interpreter: its ssl module is the one tests/map_tile_server.py is run with in CI.
find_program(NODEWARD_MAP_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT NODEWARD_MAP_PYTHON)
  find_program(NODEWARD_MAP_PYTHON NAMES python3 REQUIRED)
endif()

if(NOT TARGET map_test_support)
  add_library(map_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/map_test_support.cpp)
  target_link_libraries(map_test_support PUBLIC slippy_map PRIVATE PkgConfig::SLIPPY_MAP_DEPS)
  target_compile_definitions(map_test_support PRIVATE
    MAP_PYTHON="${NODEWARD_MAP_PYTHON}"
    MAP_TILE_SERVER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/map_tile_server.py")
endif()

nodeward_test(map_tile_store_test SOURCES map_tile_store_test.cpp LIBS map_test_support)
nodeward_test(map_view_test
  SOURCES map_view_test.cpp ${PROJECT_SOURCE_DIR}/src/ui/ui_map.cpp
  LIBS map_test_support)

# A real GLFW window with GL textures: needs an X display.
find_package(OpenGL)
pkg_check_modules(MAP_DEMO_GLFW IMPORTED_TARGET glfw3)
if(MAP_DEMO_GLFW_FOUND AND TARGET OpenGL::GL)
  set(imgui_backends /usr/share/doc/libimgui-dev/examples/backends)
  nodeward_test(map_window_test DISPLAY LABELS display
    SOURCES map_window_test.cpp ${PROJECT_SOURCE_DIR}/src/ui/ui_map.cpp
            ${imgui_backends}/imgui_impl_glfw.cpp ${imgui_backends}/imgui_impl_opengl3.cpp
    LIBS map_test_support PkgConfig::MAP_DEMO_GLFW OpenGL::GL ${CMAKE_DL_LIBS})
  target_include_directories(map_window_test PRIVATE /usr/include/imgui/backends)
  # The backends are ImGui's code, not ours: keep our warning flags off them.
  set_source_files_properties(${imgui_backends}/imgui_impl_glfw.cpp
    ${imgui_backends}/imgui_impl_opengl3.cpp PROPERTIES COMPILE_OPTIONS "-w")
endif()
