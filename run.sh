#!/usr/bin/env bash
# Installs what is missing, builds Orvi (Release) and opens the picture given, if any.
# Without a display it runs on a virtual one and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DORVI_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" >/dev/null

picture=()
[ $# -gt 0 ] && picture=("$(realpath -m "$1")")

# The viewer needs X11 (Xwayland counts), whatever else the session offers.
if [ -n "${DISPLAY:-}" ]; then
  exec build/release/src/orvi "${picture[@]}"
fi

echo "No display found: running Orvi on a virtual display (Xvfb)."
scripts/xsession.sh start 1920x1080
trap 'scripts/xsession.sh stop' EXIT
export DISPLAY
DISPLAY=$(cat build/xsession/display)
build/release/src/orvi "${picture[@]}" &
viewer=$!
sleep 2
shot="$PWD/build/orvi-screenshot.png"
import -window root "$shot"
kill "$viewer" 2>/dev/null || true
wait "$viewer" 2>/dev/null || true
echo "Screenshot of the viewer: $shot"
