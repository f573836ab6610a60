#!/usr/bin/env bash
# A fuzz program that fails, in either lane of the fuzz script, fails the script, and its lane runs nothing after it
# (the stand-in cmake's programs log which ran; the one named by FAILING fails).
# Usage: run_fuzz_fails_test.sh <run_fuzz.sh>
set -euo pipefail
source "$(dirname "$0")/stub_setup.sh"
# One failing program in each lane, and the programs that must not run after it in that lane.
for case in "fuzz_sound fuzz_rollback" "fuzz_vector fuzz_debug"; do
    set -- $case
    rm -rf "$work/fuzz"
    if FAILING=$1 bash "$script" "$work/source" "$work/fuzz" > /dev/null 2>&1; then
        echo "the run passed although $1 failed"
        exit 1
    fi
    if grep -qx "$2" "$work/fuzz/ran"; then
        echo "$2 ran after $1 failed in its lane"
        exit 1
    fi
done
echo "a failing fuzz program fails the run in either lane"
