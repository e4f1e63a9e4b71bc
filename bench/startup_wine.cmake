# Start-up benchmark of the Windows program under Wine: the cross-built
# vesprin-launcher-offline.exe against the bare window built with the same
# MinGW-w64 toolchain and static libraries (bench/CMakeLists.txt, in a
# Windows build with VESPRIN_BUILD_BENCH=ON), in turn under one warm
# wineserver in a private Xvfb. One command builds both sides and runs it:
#
#   bench/startup_wine.sh [runs]
#
# or, with both builds made:
#
#   <build>/bench/vesprin_bench_startup_wine <Windows build> [runs]
find_package(X11 REQUIRED)
add_executable(vesprin_bench_startup_wine
  "${CMAKE_CURRENT_LIST_DIR}/startup_wine.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/program.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/posix/temp_dir.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/files.cpp")
target_include_directories(vesprin_bench_startup_wine PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(vesprin_bench_startup_wine PRIVATE vesprin_gui X11::X11)
