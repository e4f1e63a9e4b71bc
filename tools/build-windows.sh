#!/usr/bin/env bash
# Builds the Windows launcher by cross compiling with MinGW-w64: installs what
# is missing, builds (or takes from the cache) the Windows libraries, then
# the program. tools/build-windows.sh --help says how it is used.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: tools/build-windows.sh [-DNAME=value ...]

Builds the Windows launcher, build-win/vesprin-launcher.exe, with MinGW-w64:
installs the Debian packages it needs (tools/install-deps.sh), builds the
Windows libraries once into a cache outside the checkout
(tools/build-windows-deps.sh), then the program.

Every build starts from the defaults: a setting given with -D holds for that
build only, and a build without it is built with the default again.

Settings (-DNAME=value), with their defaults:
  VESPRIN_VERSION=               the launcher's version, a semantic version
                                 (default: the project's, in CMakeLists.txt)
  VESPRIN_UPDATE_HOST=updates.vesprin.invalid
                                 host[:port] of the update endpoint, asked at
                                 https://HOST/vesprin-test/launcher/latest.json
  VESPRIN_UPDATE_PUBLIC_KEY=...  Base64 of the minisign public-key file that
                                 updates must be signed with (default: the
                                 project's development key, CMakeLists.txt)
  VESPRIN_EXTRA_CA_FILE=         a test CA file the update requests trust
                                 (test builds only; empty in releases)
  VESPRIN_DEV_FALLBACK_DIR=      a developer's folder searched last for
                                 launcher.local.json (empty in releases)
  VESPRIN_MAX_MANIFEST_BYTES=1048576, VESPRIN_MAX_INSTALLER_BYTES=536870912
                                 the largest latest.json and installer read
Any other CMake setting (-DCMAKE_...) is passed on as well.

Environment:
  VESPRIN_WINDOWS_BUILD_DIR  the build folder (default build-win)
  VESPRIN_BUILD_TESTS        ON also builds the Windows test programs
                             (default OFF)
  VESPRIN_DEPS_CACHE         the Windows libraries' cache (default
                             /var/cache/vesprin-launcher, or
                             ~/.cache/vesprin-launcher when not root)
  SOURCE_DATE_EPOCH          the program's link time stamp (default: the
                             time of the checkout's commit), so that a build
                             of one commit is the same byte for byte

Players' releases are built by tools/vesprin-release, which checks what the
program was built with (README: "Publishing a launcher update").
EOF
}

for argument in "$@"; do
  case "$argument" in
    -h | --help) usage; exit 0 ;;
    -D?*) ;;
    *) echo "build-windows: unknown argument $argument (tools/build-windows.sh --help)" >&2; exit 2 ;;
  esac
done

cd "$(dirname "$0")/.."
build=$(realpath -m "${VESPRIN_WINDOWS_BUILD_DIR:-build-win}")
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
tools/install-deps.sh
tools/build-windows-deps.sh "$build/windows-deps.cmake"
# -U first: the launcher's settings of an earlier build leave the cache, so
# that only those given now differ from the defaults.
cmake -U 'VESPRIN_*' -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DVESPRIN_WINDOWS_DEPS="$build/windows-deps.cmake" \
  -DVESPRIN_BUILD_TESTS="${VESPRIN_BUILD_TESTS:-OFF}" -DVESPRIN_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j "$(nproc)" --target vesprin-launcher
echo "Built $build/vesprin-launcher.exe"
