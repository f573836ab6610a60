#!/usr/bin/env bash
# The fuzz script skips its run (exit code 77) on fewer processors than it is told it needs, before it configures or
# builds anything; with enough it runs.
# Usage: run_fuzz_skip_test.sh <run_fuzz.sh>
set -euo pipefail
source "$(dirname "$0")/stub_setup.sh"
status=0
taskset -c 0 bash "$script" --needs-processors 2 "$work/source" "$work/few" > "$work/out" || status=$?
if [ "$status" -ne 77 ]; then
    echo "on one processor with two needed the script ended with $status, not 77"
    exit 1
fi
if [ -e "$work/log" ]; then
    echo "the skipped run configured its build folder"
    exit 1
fi
grep -q "fuzzing skipped: it needs 2 processors, this machine gives it 1" "$work/out" || { cat "$work/out"; exit 1; }
if ! taskset -c 0 bash "$script" --needs-processors 1 "$work/source" "$work/enough" > /dev/null 2>&1; then
    echo "on one processor with one needed the run failed"
    exit 1
fi
[ -e "$work/enough/ran" ] || { echo "the run with enough processors ran no fuzz program"; exit 1; }
echo "the run is skipped on too few processors and runs on enough"
