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
  libstb-dev rapidjson-dev
  # tests: GoogleTest, local HTTP(S) servers, minisign signatures, a real X display
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl minisign
  xvfb x11-utils xdotool imagemagick
  # benchmarks: the PNG decoder comparison, the download comparison
  libspng-dev curl
  # asset scripts (tools/make_title_picture.sh)
  fonts-urw-base35
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
