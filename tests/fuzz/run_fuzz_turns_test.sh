#!/usr/bin/env bash
# Two runs of the fuzz script on one folder take turns: the second configures the folder only once the first has
# finished with it (the stand-in cmake logs when each configure starts and ends).
# Usage: run_fuzz_turns_test.sh <run_fuzz.sh>
set -euo pipefail
source "$(dirname "$0")/stub_setup.sh"
export STUB_CONFIGURE_SECONDS=0.5
bash "$script" "$work/source" "$work/fuzz" > /dev/null &
first=$!
bash "$script" "$work/source" "$work/fuzz" > /dev/null &
second=$!
wait "$first"
wait "$second"
log=$(tr '\n' ' ' < "$work/log")
if [ "$log" != "start end start end " ]; then
    echo "the two runs configured the folder at once: $log"
    exit 1
fi
echo "the two runs took turns"
