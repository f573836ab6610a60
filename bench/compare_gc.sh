#!/usr/bin/env bash
# Sets the collector's throughput on short-lived structs (bench_gc) against Lua 5.4 making and dropping the same
# number of small tables (bench_gc.lua), and prints the ratio. Usage: bench/compare_gc.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build}"
cmake --build "$build" --target bench_gc >/dev/null
lua="$(command -v lua5.4)" || { echo "lua5.4 is not installed (scripts/install-deps.sh)" >&2; exit 1; }

# structs_per_cpu_sec of one run (processor time, as Lua's os.clock measures), from the benchmark's CSV.
engine_rate() {
  "$build/bench_gc" --benchmark_filter="thread:$1/paced:0" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^name,/ { for (i = 1; i <= NF; i++) if ($i == "\"structs_per_cpu_sec\"") c = i; next }
             c && /^"BM_/ { print $c }'
}

best_lua=0
for _ in 1 2 3; do
  rate="$("$lua" "$here/bench_gc.lua")"
  best_lua=$(awk -v a="$rate" -v b="$best_lua" 'BEGIN { print (a > b ? a : b) }')
done
for thread in 0 1; do
  rate="$(engine_rate "$thread")"
  awk -v e="$rate" -v l="$best_lua" -v t="$thread" 'BEGIN {
    printf "collector thread %s: %.2f M structs/s, Lua 5.4 %.2f M tables/s, ratio %.2f\n", (t ? "on " : "off"), e / 1e6, l / 1e6, e / l }'
done
