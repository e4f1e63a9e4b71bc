#!/usr/bin/env bash
# Builds the Windows launcher, build-win/vesprin-launcher.exe, by cross
# compiling with MinGW-w64: installs what is missing, builds (or takes from
# the cache) the Windows libraries, then the program. Extra arguments go to
# CMake, e.g. -DVESPRIN_UPDATE_HOST=... -DVESPRIN_UPDATE_PUBLIC_KEY=...
#
#   tools/build-windows.sh [-DNAME=value ...]
#
# VESPRIN_WINDOWS_BUILD_DIR names another build folder; VESPRIN_BUILD_TESTS
# (ON/OFF, default OFF here) adds the Windows test programs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${VESPRIN_WINDOWS_BUILD_DIR:-build-win}")
tools/install-deps.sh
tools/build-windows-deps.sh "$build/windows-deps.cmake"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DVESPRIN_WINDOWS_DEPS="$build/windows-deps.cmake" \
  -DVESPRIN_BUILD_TESTS="${VESPRIN_BUILD_TESTS:-OFF}" -DVESPRIN_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j "$(nproc)" --target vesprin-launcher
echo "Built $build/vesprin-launcher.exe"
