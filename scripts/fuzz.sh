#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, writes their seed corpora, and runs every
# target over its corpus and then for a bounded time. Inputs that find
# something new are kept in build/fuzz/fuzz/corpus/<target> for later runs;
# a failing input is saved as build/fuzz/fuzz/artifacts/<target>-crash-...
# and can be replayed with build/fuzz/fuzz/fuzz_<target> <file>.
#
# Usage: scripts/fuzz.sh [seconds per target, default 15] [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift $(($# > 0 ? 1 : 0))
jobs=${JOBS:-$(nproc)}
build=build/fuzz
out=$build/fuzz

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONA_FUZZ=ON -DSONA_SANITIZE=ON \
  -DSONA_TESTS=OFF -DSONA_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" --target sona_fuzz -j"$jobs" >/dev/null

rm -rf "$out/seeds"
"$out/sona_fuzz_corpus" "$out/seeds"
mkdir -p "$out/artifacts"

printf '%-16s %12s %14s %8s\n' target executions "coverage" corpus
while read -r target; do
  [[ -z "$target" ]] && continue
  mkdir -p "$out/corpus/$target" "$out/seeds/$target"
  log=$out/$target.log
  if ! "$out/fuzz_$target" "$out/corpus/$target" "$out/seeds/$target" \
      -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $target failed; log: $log"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  [[ -n "$runs" ]] || runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')  # -fork mode
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  total=$(grep -o '([0-9]* inline 8-bit counters)' "$log" | head -n 1 | tr -dc '0-9')
  printf '%-16s %12s %14s %8s\n' "$target" "$runs" "${edges:-0}/${total:-?} edges" \
    "$(ls "$out/corpus/$target" | wc -l)"
done <"$out/targets.txt"
