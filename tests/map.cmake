# Map: tile math and view memory; the tile store against a local HTTPS server; the
# map panel in a headless ImGui context; and the panel in a real window under X.

nodeward_test(map_core_test SOURCES map_tile_math_test.cpp map_memory_test.cpp LIBS slippy_map_core)

if(NOT TARGET slippy_map)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/map_support.cmake)

nodeward_test(map_tile_store_test SOURCES map_tile_store_test.cpp LIBS map_test_support)
nodeward_test(map_view_test
  SOURCES map_view_test.cpp ${PROJECT_SOURCE_DIR}/src/ui/ui_map.cpp
  LIBS map_test_support)

# A real GLFW window with GL textures: needs an X display.
find_package(OpenGL)
pkg_check_modules(MAP_DEMO_GLFW IMPORTED_TARGET glfw3)
if(MAP_DEMO_GLFW_FOUND AND TARGET OpenGL::GL)
  set(imgui_backends /usr/share/doc/libimgui-dev/examples/backends)
  nodeward_test(map_window_test DISPLAY
    SOURCES map_window_test.cpp ${PROJECT_SOURCE_DIR}/src/ui/ui_map.cpp
            ${imgui_backends}/imgui_impl_glfw.cpp ${imgui_backends}/imgui_impl_opengl3.cpp
    LIBS map_test_support PkgConfig::MAP_DEMO_GLFW OpenGL::GL ${CMAKE_DL_LIBS}
    # Mesa's software driver, loaded and unloaded behind GLFW, leaves allocations that
    # LeakSanitizer can only place in an "<unknown module>", and its tracer has crashed
    # on the driver's threads. The same code without GL runs with leak checks in
    # map_view_test and map_tile_store_test.
    ENV ASAN_OPTIONS=detect_leaks=0)
  target_include_directories(map_window_test PRIVATE /usr/include/imgui/backends)
  # The backends are ImGui's code, not ours: no warnings, and no sanitizers (its GL
  # loader indexes one past its function table by design).
  set_source_files_properties(${imgui_backends}/imgui_impl_glfw.cpp
    ${imgui_backends}/imgui_impl_opengl3.cpp PROPERTIES COMPILE_OPTIONS "-w;-fno-sanitize=all")
endif()
