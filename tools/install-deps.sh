#!/usr/bin/env bash
# Installs, from Debian's packages, everything the launcher and its tests need
# that this machine does not have yet. Every package is listed once, here.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake make pkg-config python3
  # the program's libraries
  libimgui-dev libglfw3-dev libgl-dev libegl-dev libgl1-mesa-dri
  libcurl4-openssl-dev ca-certificates libsodium-dev
  libfontconfig-dev fontconfig fonts-dejavu-core
  # the built-in font: DejaVu Sans (above) cut down by pyftsubset (fonttools,
  # over python3-fonttools) when the program is built
  fonttools python3-fonttools
  libstb-dev rapidjson-dev
  # tests: GoogleTest, local HTTP(S) servers, minisign signatures, a real X display
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl minisign
  xvfb x11-utils xdotool imagemagick libx11-dev
  # benchmarks: the PNG decoder comparison, the download comparison
  libspng-dev curl
  # asset scripts (tools/make_title_picture.sh); the fonts tests' fallback font
  fonts-urw-base35
  # the format check (tools/run-format-check.sh): Debian 12's clang-format, 14
  clang-format
  # hardening: libFuzzer targets (clang), sanitizer runtimes come with g++
  clang-16 libfuzzer-16-dev libclang-rt-16-dev
  # the Windows build: MinGW-w64 cross compiler, Debian source packages of the
  # libraries it links, Wine to run its tests
  g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev wine wine64
  # the launcher's installers (installer/): the installer program, the
  # Windows Installer package, their Authenticode signatures
  nsis wixl osslsigncode
  # the release tool: the package's summary information made reproducible
  python3-olefile
  # (libsodium's Debian source has no generated configure script)
  autoconf automake libtool
)

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# The Windows build compiles some libraries from Debian's own source packages
# (tools/build-windows-deps.sh): add the deb-src twin of the binary entries
# when no source entry exists yet.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    echo "Adding deb-src entries for Debian's source packages" >&2
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo[@]}" tee /etc/apt/sources.list.d/vesprin-deb-src.sources >/dev/null
    "${sudo[@]}" apt-get update -qq
  elif grep -qsE '^deb ' /etc/apt/sources.list; then
    echo "Adding deb-src entries for Debian's source packages" >&2
    sed -nE 's/^deb /deb-src /p' /etc/apt/sources.list |
      "${sudo[@]}" tee /etc/apt/sources.list.d/vesprin-deb-src.list >/dev/null
    "${sudo[@]}" apt-get update -qq
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
