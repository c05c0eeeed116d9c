#!/usr/bin/env bash
# Builds the picture libraries of the Windows build (zlib, libpng, libjpeg-turbo, Little CMS,
# libexif) as static mingw-w64 libraries from Debian's own source packages, with Debian's
# patches, so that orvi.exe needs no DLL beside it. They are built once per set of source
# versions (and version of this script) into a prefix outside the tree:
#   ${ORVI_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvi/mingw}/<stamp>
# and a later run with the same versions does nothing. The prefix is the last line of stdout
# (everything else goes to stderr):   prefix=$(scripts/mingw-libs.sh)
set -euo pipefail
toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
exec 3>&1 1>&2

triple=x86_64-w64-mingw32
sources=(zlib libpng1.6 libjpeg-turbo lcms2 libexif)
# libexif comes without a configure script: autoreconf makes it, with autopoint for its gettext
# macros, as Debian's own build does.
packages=(dpkg-dev nasm cmake ninja-build make autoconf automake libtool autopoint
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
# This script's own entry, beside the machine's sources.
eval "$(apt-config shell apt_parts Dir::Etc::sourceparts/d)"
deb_src_file=${apt_parts:-/etc/apt/sources.list.d/}orvi-src.sources


# Source indexes are only needed here, so the first time the machine's deb entries are added
# again as deb-src (scripts/deb-src-entries.sh, either layout of apt's sources). The file is
# this script's own: whatever an earlier run left there is written anew, complete or not at all.
source_uris() {
  if ! apt-get source --print-uris "${sources[@]}" 2>/dev/null; then
    write_deb_src
    apt-get source --print-uris "${sources[@]}"
  fi
}

# write_deb_src [--main-only]: the deb-src entries, moved into place only once written in full and
# read by apt; on any failure none is left behind.
write_deb_src() {
  local staged
  # A name with a leading dot, which apt passes over while it is being written.
  staged=$(mktemp "$(dirname "$deb_src_file")/.orvi-src.XXXXXX")
  if ! "$(dirname "$0")/deb-src-entries.sh" "$@" >"$staged" || [ ! -s "$staged" ]; then
    rm -f "$staged" "$deb_src_file"
    echo "mingw-libs.sh: no deb entry found in apt's sources to take deb-src entries from" >&2
    exit 1
  fi
  chmod 644 "$staged"
  mv -f "$staged" "$deb_src_file"
  if ! apt-get update >&2; then
    rm -f "$deb_src_file"
    apt-get update >&2 || true
    echo "mingw-libs.sh: apt cannot read the deb-src entries; $deb_src_file taken out again" >&2
    exit 1
  fi
}

# One name per source package and version, e.g. zlib_1.2.13.dfsg-1.
source_versions() {
  source_uris | sed -n "s/^'[^']*' \([^ ]*\)\.dsc .*/\1/p"
}

download_sources() {
  (cd "$1" && apt-get source -q -o APT::Sandbox::User=root "${sources[@]}")
}

source_dir() {
  local dirs=("$work/$1"-*/)
  echo "${dirs[0]%/}"
}

cmake_library() {
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build-mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DORVI_MINGW_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" "$@"
  cmake --build "$dir/build-mingw"
  cmake --install "$dir/build-mingw"
}

autotools_library() {
  local dir=$1
  shift
  (cd "$dir" &&
    ./configure --host=$triple --prefix="$prefix" --disable-shared --enable-static \
      CC=$triple-gcc-posix CFLAGS=-O2 "$@" &&
    make -j"$(nproc)" &&
    make install)
}

# zlib's own configure, as Debian's tarball has no win32 makefiles and its CMake build always
# makes the DLL too.
build_zlib() {
  (cd "$(source_dir zlib)" &&
    CHOST=$triple CC=$triple-gcc-posix CFLAGS=-O2 ./configure --static --prefix="$prefix" &&
    make -j"$(nproc)" libz.a &&
    make install)
}

build_libpng() {
  cmake_library "$(source_dir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
}

# REQUIRE_SIMD: without nasm the build would quietly fall back to the slow C code. Its own
# build raises the release -O2 to -O3 for the codec's hot loops, and that is kept.
build_libjpeg_turbo() {
  cmake_library "$(source_dir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
}

build_lcms2() {
  autotools_library "$(source_dir lcms2)" --without-jpeg --without-tiff --without-zlib
}

build_libexif() {
  local dir
  dir=$(source_dir libexif)
  (cd "$dir" && autoreconf -fi)
  autotools_library "$dir" --disable-nls --disable-docs
}

# The versions the deb-src entries offer, and the prefix they are built into.
resolve() {
  mapfile -t versions < <(source_versions)
  if [ ${#versions[@]} -ne ${#sources[@]} ]; then
    echo "mingw-libs.sh: no source versions for ${sources[*]}" >&2
    exit 1
  fi
  # The script is part of the stamp: a change to how the libraries are built builds them again.
  stamp=$( (printf '%s\n' "${versions[@]}"; cat "$0") | sha256sum | cut -c1-16)
  prefix=$cache/$stamp
}

# A mirror may carry the suites' sources but not the security archive's: then the entry this
# script wrote is narrowed to the suites, and their versions are built.
download_or_narrow() {
  download_sources "$work" && return
  [ -e "$deb_src_file" ] && grep -q security "$deb_src_file" || return 1
  echo "mingw-libs.sh: the security archive's sources cannot be had; building the suites' own" >&2
  write_deb_src --main-only
  resolve
  rm -rf "${work:?}"/*
  [ -e "$prefix/sources.txt" ] || download_sources "$work"
}

build_all() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  download_or_narrow
  [ -e "$prefix/sources.txt" ] && return
  rm -rf "$prefix"
  build_zlib
  build_libpng
  build_libjpeg_turbo
  build_lcms2
  build_libexif
  printf '%s\n' "${versions[@]}" >"$prefix/sources.txt"
}

"$(dirname "$0")/install-missing.sh" "${packages[@]}"
cache=${ORVI_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvi/mingw}
resolve
# sources.txt is written last: a prefix without it is a build that did not finish.
if [ ! -e "$prefix/sources.txt" ]; then
  mkdir -p "$cache"
  exec 9>"$cache/.lock"
  flock 9
  [ -e "$prefix/sources.txt" ] || build_all
fi
echo "$prefix" >&3
