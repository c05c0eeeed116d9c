#!/usr/bin/env bash
# Installs what is missing, builds Orvi with its tests, and runs every test: unit tests and
# end-to-end tests of the real program on a virtual display, once in an ordinary build and once
# built with AddressSanitizer and UndefinedBehaviorSanitizer; the Windows build's under wine; and
# the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DORVI_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  # Unit tests run side by side; the end-to-end cases are marked to run alone.
  (cd "$dir" && ctest --output-on-failure --timeout 900 -j"$jobs")
}

run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The Debian package, made from the build just tested (stripped as any package is), then read back.
package=$(scripts/package.sh build/test)
ORVI_PACKAGE=$package python3 -m unittest discover -s tests/package -v
# The native Windows build, its unit tests and its end-to-end tests under wine.
scripts/windows.sh
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORVI_SANITIZE=ON
scripts/fuzz.sh
