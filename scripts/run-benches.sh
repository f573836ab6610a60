#!/usr/bin/env bash
# Runs every benchmark program of a build folder in turn, then prints one table of every ratio they wrote
# (ours / peer, medians; below 1 means ours is faster), a line each: "bench  pair  real  cpu", the ratio of real
# times and that of processor times ("-" where a pair has no processor time). Fails when a program fails, after
# the table.
set -u
build=${1:?usage: run-benches.sh BUILD_FOLDER}
ratios="$(cd "$build" && pwd)/bench-ratios.tsv"
rm -f "$ratios"
failed=""
for program in "$build"/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    TOVRICK_BENCH_RATIOS="$ratios" "$program" || failed="$failed ${program##*/}"
done
printf '\n%-18s %-72s %6s %6s\n' bench pair real cpu
[ -f "$ratios" ] && awk -F '\t' '{ printf "%-18s %-72s %6s %6s\n", $1, $2, $3, ($4 == "" ? "-" : $4) }' "$ratios"
if [ -n "$failed" ]; then
    echo "failed:$failed" >&2
    exit 1
fi
