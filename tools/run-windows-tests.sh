#!/usr/bin/env bash
# The Windows build's tests: cross builds the launcher and the Windows test
# programs (tools/build-windows.sh with the tests), checks that the program
# needs no DLL beside it, runs the test programs under Wine, then drives the
# real Windows programs under Wine from Linux (tests/wine): the launcher's
# window in an Xvfb display, JUGAR, and the update path over Schannel
# against local HTTPS servers, proxies and revocation lists on 127.0.0.1.
#
#   tools/run-windows-tests.sh
#
# VESPRIN_WINDOWS_BUILD_DIR (default build-win) is the cross build;
# VESPRIN_NATIVE_BUILD_DIR (default build-tests, the native build of
# tools/run-tests.sh) builds the Linux side of the Wine tests.
set -euo pipefail
source "$(dirname "$0")/lib/stages.sh"
build=$(realpath -m "${VESPRIN_WINDOWS_BUILD_DIR:-build-win}")
native=$(realpath -m "${VESPRIN_NATIVE_BUILD_DIR:-build-tests}")

step "building the Windows libraries, the launcher and the test programs"
VESPRIN_WINDOWS_BUILD_DIR=$build VESPRIN_BUILD_TESTS=ON tools/build-windows.sh
cmake --build "$build" -j "$(nproc)"

step "checking the DLLs that vesprin-launcher.exe imports"
# Only Windows' own DLLs: no compiler runtime or library DLL is shipped.
# Those of the update check and the install alone (the certificate store,
# the random source, the proxy settings) are loaded when first called, not
# at start (cmake/windows_deps.cmake), so they are not among them either.
system_dlls=(advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll
  ole32.dll opengl32.dll secur32.dll shell32.dll user32.dll winmm.dll ws2_32.dll)
headers=$(x86_64-w64-mingw32-objdump -p "$build/vesprin-launcher.exe")
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
echo "vesprin-launcher.exe imports:" $imports
for dll in $imports; do
  if [[ " ${system_dlls[*]} " != *" ${dll,,} "* ]]; then
    die 1 "vesprin-launcher.exe imports $dll at start, which is not among the Windows DLLs it may load then"
  fi
done
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || die 1 "vesprin-launcher.exe is not a GUI-subsystem program"

# Wine in the build tree's own prefix, quiet, headless for the test programs;
# the installers' shortcuts make no menu entries on the Linux desktop.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "creating the Wine prefix"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || die 1 "wineboot made no prefix"
fi

# Wine has no Segoe UI, the Windows font the launcher draws its texts with;
# a font with the same glyphs (Spanish letters, "…") takes its file name.
# Nor Segoe UI Symbol, the first fallback for characters Segoe UI lacks: a
# font that has some of those the copy above lacks (the fonts tests' U+2329)
# takes its name.
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$WINEPREFIX/drive_c/windows/Fonts/segoeui.ttf"
cp /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf "$WINEPREFIX/drive_c/windows/Fonts/seguisym.ttf"

# One wineserver for the whole stage, kept running (-p) and serving the
# prefix before ctest starts programs in parallel, so that none of them
# races another to start one or finds it shutting down; the stage's end
# (the trap above) stops it.
wineserver -p
wine cmd.exe /c exit >/dev/null 2>&1 || true

step "running the Windows test programs under Wine"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

step "the Windows launcher under Wine, driven from Linux: window, JUGAR, updates"
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$native" -j "$(nproc)" --target vesprin_wine_tests
VESPRIN_WINDOWS_LAUNCHER="$build/vesprin-launcher.exe" VESPRIN_WINE_RUN="$build/wine-run" \
  VESPRIN_WINE_E2E_DIR="$build/wine-e2e" "$native/tests/vesprin_wine_tests"
step "done"
