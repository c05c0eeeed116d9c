#!/usr/bin/env bash
# The Windows build under wine beside the Linux build, one command: builds both (the Linux one as
# run.sh does, the Windows one with windows.sh), then prints their first paints, steps and colours
# side by side (bench/wine_side_by_side.py; its arguments are passed on).
# The Linux build before a change beside the build after it: bench/before_after.py.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/install-missing.sh libx11-dev libxext-dev libxtst-dev libxdamage-dev
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVI_TESTS=OFF -DORVI_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" >/dev/null
scripts/windows.sh build >/dev/null
python3 bench/wine_side_by_side.py "$@"
