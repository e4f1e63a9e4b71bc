#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the native suite, the same suite under sanitizers, the fuzz targets for a
# bounded time, and the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build-tests -j "$(nproc)"
(cd build-tests && ctest --output-on-failure -j "$(nproc)" --timeout 600)
tools/run-sanitizer-tests.sh
tools/run-fuzz.sh
tools/run-windows-tests.sh
