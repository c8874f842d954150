# The window's frame costs, headless; the link states run on umockdev's mocked ports
# (the program restarts itself under umockdev-wrapper). A frame while an hour's
# recording replays at ×16 runs in the same program, beside the live panel's.
if(TARGET nodeward_ui AND TARGET nodeward_testbed)
  add_executable(bench_ui ui_bench.cpp)
  target_link_libraries(bench_ui PRIVATE nodeward_ui nodeward_window slippy_map_tiles nodeward_testbed
                                         nodeward_sim benchmark::benchmark)
endif()

# The window process's resident memory live and replaying an hour's recording,
# each case in a process of its own.
if(TARGET nodeward_ui)
  add_executable(bench_replay_memory replay_memory.cpp)
  target_link_libraries(bench_replay_memory PRIVATE nodeward_ui nodeward_window slippy_map_tiles
                                                    nodeward_sim)
endif()

# The floor under the window's memory (bench/window_memory.sh): one textured quad
# in a window like nodeward's, drawn by ImGui's own OpenGL 3 backend.
if(TARGET nodeward_imgui_backends)
  add_executable(bench_minimal_window minimal_window.cpp)
  target_link_libraries(bench_minimal_window PRIVATE nodeward_imgui_backends)
endif()
