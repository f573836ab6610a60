#!/usr/bin/env bash
# Runs every benchmark program of a build folder in turn, then prints one table of every ratio they wrote
# (ours / peer, medians; below 1 means ours is faster), a line each: "bench  pair  ratio". Fails when a program
# fails, after the table.
set -u
build=${1:?usage: run-benches.sh BUILD_FOLDER}
ratios="$(cd "$build" && pwd)/bench-ratios.tsv"
rm -f "$ratios"
failed=""
for program in "$build"/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    TOVRICK_BENCH_RATIOS="$ratios" "$program" || failed="$failed ${program##*/}"
done
printf '\n%-18s %-72s %s\n' bench pair ratio
[ -f "$ratios" ] && awk -F '\t' '{ printf "%-18s %-72s %s\n", $1, $2, $3 }' "$ratios"
if [ -n "$failed" ]; then
    echo "failed:$failed" >&2
    exit 1
fi
