#!/usr/bin/env bash
# The Windows program's start-up under Wine against the bare window
# (bench/startup_wine.cmake): builds the Windows side (the offline launcher
# and the bare window, in VESPRIN_WINDOWS_BUILD_DIR, default build-win) and
# the native benchmark (VESPRIN_BENCH_BUILD_DIR, default build-bench), then
# runs it with the given number of pairs (default 7).
#
#   bench/startup_wine.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
windows=$(realpath -m "${VESPRIN_WINDOWS_BUILD_DIR:-build-win}")
native=$(realpath -m "${VESPRIN_BENCH_BUILD_DIR:-build-bench}")
jobs=${VESPRIN_BUILD_JOBS:-$(nproc)}

VESPRIN_WINDOWS_BUILD_DIR=$windows tools/build-windows.sh -DVESPRIN_BUILD_BENCH=ON
cmake --build "$windows" -j "$jobs" --target vesprin-launcher-offline vesprin_bench_bare_window
# A new native build needs no test suite; one made before keeps its
# settings, with the benchmarks on.
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPRIN_BUILD_TESTS=OFF -DVESPRIN_BUILD_BENCH=ON >/dev/null
else
  cmake -S . -B "$native" -DVESPRIN_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$native" -j "$jobs" --target vesprin_bench_startup_wine
exec "$native/bench/vesprin_bench_startup_wine" "$windows" "$@"
