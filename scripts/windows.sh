#!/usr/bin/env bash
# Builds the native Windows executable (build/win32/orvi.exe) with mingw-w64 and runs its unit
# tests under wine, then its end-to-end tests: orvi.exe under wine on a virtual display of its
# own, driven by real mouse events (tests/e2e_win32; the shortcut writer and the drag source they
# use are Linux tools of the test build in build/test, built here, as is the Linux
# viewer the parity case compares the window with).
#   windows.sh            install what is missing, configure, build, test
#   windows.sh build      no tests
# Wine keeps its own Windows installation in a prefix; this one lives under build/, made once.
# The picture libraries are linked in statically, built once by mingw-libs.sh into a cache outside
# the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine loads the X extensions it draws and takes the mouse with at run time, and its own fonts
# are only recommended: named here, as the packages are installed without recommendations. The
# tests run wine on Xvfb, started by tests/win32/on_virtual_display.py and the e2e harness.
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest cmake
  ninja-build pkg-config fonts-wine libxrandr2 libxi6 libxcursor1 libxrender1 libxfixes3
  libxinerama1 libxcomposite1 xvfb python3)


# Wine needs no display for console programs; its messages go away, text is UTF-8.
wine_environment() {
  export LANG=C.UTF-8
  export WINEPREFIX="$PWD/build/wine-prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    DISPLAY= wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi
}

scripts/install-missing.sh "${packages[@]}"
mingw_deps=$(scripts/mingw-libs.sh)
cmake -S . -B build/win32 -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DORVI_MINGW_DEPS="$mingw_deps" \
  -DCMAKE_BUILD_TYPE=Release
cmake --build build/win32 -j2
[ "${1:-}" = build ] && exit 0

wine_environment
ctest --test-dir build/win32 --output-on-failure -L win32 -j2

# The Linux viewer is built as it stands, so that the parity cases compare this tree's two builds.
[ -f build/test/CMakeCache.txt ] || cmake -S . -B build/test -DORVI_TESTS=ON >/dev/null
cmake --build build/test -j2 --target make_shortcut drag_source orvi orvi-decode
(cd tests/e2e_win32 &&
  ORVI_EXE="$PWD/../../build/win32/orvi.exe" ORVI_WINEPREFIX="$WINEPREFIX" \
  ORVI_MAKE_SHORTCUT="$PWD/../../build/test/tests/make_shortcut" \
  ORVI_DRAG_SOURCE="$PWD/../../build/test/tests/drag_source" \
  ORVI_LINUX_EXE="$PWD/../../build/test/src/orvi" \
  PYTHONDONTWRITEBYTECODE=1 python3 -m unittest discover -v -s . -p 'e2e_win32*.py')
