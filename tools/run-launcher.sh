#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPRIN_BUILD_TESTS=OFF -DVESPRIN_BUILD_BENCH=OFF "$@"
cmake --build build -j "$(nproc)" --target vesprin-launcher
exec build/vesprin-launcher
