#!/usr/bin/env bash
# Benchmarks, one command: the in-process figures (Google Benchmark), then the real programs on
# a virtual display: Orvi beside feh, gpicview and qimgv, and beside libjpeg-turbo's djpeg and
# libheif's heif-convert. The peers read HEIC and AVIF through imlib2 (feh), heif-gdk-pixbuf
# (gpicview) and kimageformat-plugins (qimgv).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/install-missing.sh feh gpicview qimgv heif-gdk-pixbuf kimageformat-plugins libheif-examples libx11-dev libxext-dev libxtst-dev libxdamage-dev
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVI_TESTS=OFF -DORVI_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" >/dev/null
build/bench/bench/orvi_bench --benchmark_counters_tabular=true
python3 bench/side_by_side.py build/bench
