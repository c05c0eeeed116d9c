#!/usr/bin/env bash
# Installs what is missing, builds Orvi with its tests, and runs every test: unit tests and
# end-to-end tests of the real program on a virtual display, once in an ordinary build and once
# built with AddressSanitizer and UndefinedBehaviorSanitizer; the Windows build's under wine; and
# the fuzzers for a bounded time.
# Every step runs even when one before it failed, so that one fault hides no other; a failed step
# is named when it ends and again at the end, and the run then fails.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)

# Written with && throughout: set -e does not hold inside a step run as a condition.
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DORVI_TESTS=ON "$@" >/dev/null &&
    cmake --build "$dir" -j"$jobs" &&
    # Unit tests run side by side; the end-to-end cases are marked to run alone.
    (cd "$dir" && ctest --output-on-failure --timeout 900 -j"$jobs")
}

# The Debian package, made from the build just tested (stripped as any package is), then read back.
package_tests() {
  local package
  package=$(scripts/package.sh build/test) &&
    ORVI_PACKAGE=$package python3 -m unittest discover -s tests/package -v
}

failed=()
step() {
  local name=$1 status=0
  shift
  echo "==== test.sh: $name" >&2
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "==== test.sh: FAILED (exit $status): $name" >&2
    failed+=("$name")
  fi
}

step "build and tests" run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "the Debian package" package_tests
step "the scripts" python3 -m unittest discover -s tests/scripts -v
# The native Windows build, its unit tests and its end-to-end tests under wine.
step "the Windows build under wine" scripts/windows.sh
step "sanitizer build and tests" \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORVI_SANITIZE=ON
step "fuzzers" scripts/fuzz.sh

if [ ${#failed[@]} -ne 0 ]; then
  echo "==== test.sh: ${#failed[@]} step(s) FAILED:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "==== test.sh: every step passed" >&2
