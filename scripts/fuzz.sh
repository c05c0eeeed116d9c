#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and runs
# each for a bounded time: FUZZ_SECONDS (default 30). Any crash, hang, leak or runaway
# allocation fails the run; its input is left in build/fuzz/findings/ — add it to the target's
# folder under fuzz/corpus so that every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVI_SANITIZE=ON -DORVI_TESTS=OFF -DORVI_FUZZ=ON >/dev/null
cmake --build build/fuzz -j"$(nproc)" >/dev/null
mkdir -p build/fuzz/findings
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

fuzz() {
  local target=$1; shift
  local work="build/fuzz/corpus-$target" log="build/fuzz/$target.log"
  mkdir -p "$work"
  if ! "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -malloc_limit_mb=2048 -artifact_prefix="build/fuzz/findings/$target-" \
       "$work" "$@" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz_$target: FOUND A FAULT (input in build/fuzz/findings/)"
    return 1
  fi
  echo "fuzz_$target: $(grep -oE 'Done [0-9]+ runs in [0-9]+ second' "$log"), no finding"
}

lnk_fixtures=../shared/fixtures/lnk
[ -d "$lnk_fixtures" ] || lnk_fixtures=
fuzz shortcut fuzz/corpus/shortcut ${lnk_fixtures:+"$lnk_fixtures"}
fuzz ini fuzz/corpus/ini
# Small pictures go through the decoders many times a second; large ones would only be slower.
fuzz picture -max_len=65536 fuzz/corpus/picture
fuzz channel -max_len=4096 fuzz/corpus/channel
