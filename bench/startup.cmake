# Start-up benchmark: time from process start to the first presented frame,
# resident memory at that moment, and frames drawn while idle, of the
# launcher against a bare GLFW + Dear ImGui + OpenGL window built from the
# same libraries. Both run under a private Xvfb; a preloaded probe counts
# their glfwSwapBuffers calls, so neither program carries any hook.
#
#   cmake --build <build> --target vesprin_bench_startup
#   <build>/bench/vesprin_bench_startup [runs]

add_executable(vesprin_bench_bare_window "${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp")
target_link_libraries(vesprin_bench_bare_window PRIVATE vesprin_imgui_backends)

add_library(vesprin_bench_swap_probe MODULE "${CMAKE_CURRENT_LIST_DIR}/swap_probe.cpp")
target_link_libraries(vesprin_bench_swap_probe PRIVATE ${CMAKE_DL_LIBS})

# The tests' Xvfb helper and what it needs, compiled in: the benchmark is
# built without the test suite too.
add_executable(vesprin_bench_startup
  "${CMAKE_CURRENT_LIST_DIR}/startup.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/program.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/posix/temp_dir.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/files.cpp")
target_include_directories(vesprin_bench_startup PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(vesprin_bench_startup PRIVATE vesprin_gui)
target_compile_definitions(vesprin_bench_startup PRIVATE
  VESPRIN_BENCH_BARE_WINDOW="$<TARGET_FILE:vesprin_bench_bare_window>"
  VESPRIN_BENCH_SWAP_PROBE="$<TARGET_FILE:vesprin_bench_swap_probe>"
  VESPRIN_BENCH_LAUNCHER="$<TARGET_FILE:vesprin-launcher-offline>")
add_dependencies(vesprin_bench_startup
  vesprin_bench_bare_window vesprin_bench_swap_probe vesprin-launcher-offline)
