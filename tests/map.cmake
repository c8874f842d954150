# Map: tile math and view memory; the tile store against a local HTTPS server; the
# map panel in a headless ImGui context; and the panel in a real window under X.

nodeward_test(map_core_test SOURCES map_tile_math_test.cpp map_memory_test.cpp LIBS slippy_map_core)

if(NOT TARGET slippy_map_tiles)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/map_support.cmake)

nodeward_test(map_tile_store_test SOURCES map_tile_store_test.cpp LIBS map_test_support)

if(NOT TARGET nodeward_ui_map)
  return()
endif()
nodeward_test(map_view_test SOURCES map_view_test.cpp
  LIBS map_test_support nodeward_ui_map slippy_map)

# A real GLFW window with GL textures, driven by the shell's ImGui backends: needs
# an X display. Mesa's software driver, loaded and unloaded behind GLFW, leaves
# allocations that LeakSanitizer can only place in an "<unknown module>", and its
# tracer has crashed on the driver's threads. The same code without GL runs with
# leak checks in map_view_test and map_tile_store_test.
nodeward_test(map_window_test DISPLAY SOURCES map_window_test.cpp
  LIBS map_test_support nodeward_ui_map nodeward_imgui_backends
  ENV ASAN_OPTIONS=detect_leaks=0)
