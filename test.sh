#!/usr/bin/env bash
# Installs what is missing, builds Orvi with its tests, and runs every test: unit tests and
# end-to-end tests of the real program on a virtual display.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-}
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVI_TESTS=ON >/dev/null
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure --timeout 900
