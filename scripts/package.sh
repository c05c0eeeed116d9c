#!/usr/bin/env bash
# Builds a Release of Orvi into build/package and makes its Debian package there with CPack; the
# package's dependencies are read off the binary by dpkg-shlibdeps. Prints the package's path.
#   scripts/package.sh    then, as root: apt-get install ./build/package/orvi_*.deb
#   scripts/package.sh DIR    packages the build already in DIR as it is (the tests' own build,
#                             so that the test run does not build the program a second time)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  dir=$1
else
  scripts/deps.sh >&2
  dir=build/package
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DORVI_TESTS=OFF >/dev/null
  cmake --build "$dir" -j"$(nproc)" >&2
fi
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB) >&2
ls "$PWD/$dir"/*.deb
