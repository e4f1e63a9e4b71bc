#!/usr/bin/env bash
# Builds, with MinGW-w64, the static Windows libraries that Debian ships no
# MinGW package of: Dear ImGui, GLFW, libsodium, libcurl (Schannel: Windows'
# own TLS and trust store) and GoogleTest for the Windows test programs.
#
#   tools/build-windows-deps.sh OUTPUT.cmake
#
# Each library comes from Debian's source package of the version installed
# for the native build (apt-get source, or /usr/src for GoogleTest) and is
# cached outside the clone in
#   ${VESPRIN_DEPS_CACHE:-/var/cache/vesprin-launcher}/mingw-w64/<name>-<version>-<recipe>/
# (~/.cache/vesprin-launcher when not root), where <recipe> is a hash of the
# build steps, the toolchain file and the compiler version: a later run with
# the same inputs skips the build. OUTPUT.cmake receives one
# set(VESPRIN_WINDOWS_DEP_<NAME> <folder>) per library, for the cross build.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTPUT.cmake" >&2; exit 2; }
output=$(realpath -m "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
toolchain="$source_dir/cmake/mingw-w64.cmake"

triplet=x86_64-w64-mingw32
export CC=$triplet-gcc-posix CXX=$triplet-g++-posix
export AR=$triplet-gcc-ar-posix RANLIB=$triplet-gcc-ranlib-posix
jobs=$(nproc)

if [ -n "${VESPRIN_DEPS_CACHE:-}" ]; then
  cache_root=$VESPRIN_DEPS_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache_root=/var/cache/vesprin-launcher
else
  cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/vesprin-launcher
fi
cache=$cache_root/mingw-w64
mkdir -p "$cache"

# One build of the cache at a time; a second caller waits and then finds
# the results.
exec 9>"$cache/.lock"
flock 9

work=$(mktemp -d "$cache/.work-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Version of the Debian source package behind an installed binary package.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null ||
    { echo "build-windows-deps: package $1 is not installed (tools/install-deps.sh)" >&2; exit 1; }
}

# Unpacks Debian's source package $1 at version $2 into $work/$1 (patches
# applied) and enters it.
debian_source() {
  local dir="$work/$1-download"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source --download-only -qq "$1=$2" >/dev/null 2>"$dir/apt.log") ||
    { cat "$dir/apt.log" >&2
      echo "build-windows-deps: apt-get source $1=$2 failed (is the deb-src entry there? tools/install-deps.sh adds it)" >&2
      exit 1; }
  dpkg-source --no-check -x "$dir/$1_${2#*:}.dsc" "$work/$1" >/dev/null
  cd "$work/$1"
}

build_imgui() {
  debian_source imgui "$1"
  # The bundled stb_truetype and stb_rect_pack implementations are compiled
  # in, as upstream does (Debian's own build takes them from libstb). The
  # demo window is left out: the launcher never shows it.
  local sources=(imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp)
  printf '%s\n' "${sources[@]}" |
    xargs -P "$jobs" -I{} "$CXX" -O2 -std=c++17 -w -I. -c {} -o {}.o
  mkdir -p "$2/lib" "$2/include" "$2/backends"
  "$AR" rcs "$2/lib/libimgui.a" "${sources[@]/%/.o}"
  cp imgui.h imconfig.h imgui_internal.h imstb_rectpack.h imstb_textedit.h imstb_truetype.h "$2/include/"
  cp backends/imgui_impl_glfw.* backends/imgui_impl_opengl3.* backends/imgui_impl_opengl3_loader.h "$2/backends/"
}

build_glfw() {
  debian_source glfw3 "$1"
  cmake -S . -B build -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DGLFW_BUILD_EXAMPLES=OFF \
    -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DCMAKE_INSTALL_PREFIX="$2" >/dev/null
  cmake --build build -j "$jobs" >/dev/null
  cmake --install build >/dev/null
}

build_libsodium() {
  debian_source libsodium "$1"
  autoreconf -fi >/dev/null 2>&1
  ./configure --host=$triplet --prefix="$2" --disable-shared --enable-static \
    --disable-dependency-tracking --disable-pie --disable-ssp CFLAGS="-O2" >/dev/null
  make -j "$jobs" >/dev/null
  make install >/dev/null
}

build_curl() {
  debian_source curl "$1"
  # http and https only; TLS and certificate checks by Schannel against the
  # system store, so no CA bundle of ours. Wide-character Windows calls, so
  # that file names given in UTF-8 (a CA file) keep non-ASCII characters.
  # Its source names (__FILE__) without the work folder, which is drawn at
  # random: the launcher's program is the same from any machine's cache.
  cmake -S . -B build -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$PWD/=" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$2" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON \
    -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNICODE=ON >/dev/null
  cmake --build build -j "$jobs" >/dev/null
  cmake --install build >/dev/null
}

build_googletest() {
  cmake -S /usr/src/googletest -B "$work/googletest" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$2" >/dev/null
  cmake --build "$work/googletest" -j "$jobs" >/dev/null
  cmake --install "$work/googletest" >/dev/null
}

compiler_id=$("$CXX" --version | head -n1)
toolchain_hash=$(sha256sum "$toolchain" | cut -c1-64)
common_recipe="$(declare -f debian_source) $compiler_id $toolchain_hash"

# name, binary package giving the source version, recipe, CMake variable.
deps=(
  "imgui libimgui-dev build_imgui IMGUI"
  "glfw3 libglfw3-dev build_glfw GLFW"
  "libsodium libsodium-dev build_libsodium SODIUM"
  "curl libcurl4-openssl-dev build_curl CURL"
  "googletest googletest build_googletest GTEST"
)

lines=()
for dep in "${deps[@]}"; do
  read -r name package recipe_name var <<<"$dep"
  version=$(source_version "$package")
  recipe=$(printf '%s\n%s\n' "$(declare -f "$recipe_name")" "$common_recipe" | sha256sum | cut -c1-12)
  dir="$cache/$name-${version//[:~]/_}-$recipe"
  if [ ! -f "$dir/.complete" ]; then
    echo "build-windows-deps: building $name $version for Windows" >&2
    start=$SECONDS
    rm -rf "$dir.tmp"
    mkdir -p "$dir.tmp"
    (cd "$work" && "$recipe_name" "$version" "$dir.tmp")
    # The installed paths refer to $dir.tmp in pkg-config and CMake files;
    # only headers and archives are used, through $dir.
    touch "$dir.tmp/.complete"
    rm -rf "$dir"
    mv "$dir.tmp" "$dir"
    echo "build-windows-deps: $name built in $((SECONDS - start)) s" >&2
  fi
  # Other versions and recipes of this library are of no further use.
  for stale in "$cache/$name"-*; do
    [ "$stale" = "$dir" ] || rm -rf "$stale"
  done
  lines+=("set(VESPRIN_WINDOWS_DEP_$var \"$dir\")")
done

mkdir -p "$(dirname "$output")"
{
  echo "# Written by tools/build-windows-deps.sh: the cached Windows libraries."
  printf '%s\n' "${lines[@]}"
} >"$output.tmp"
mv "$output.tmp" "$output"
