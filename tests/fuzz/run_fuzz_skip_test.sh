#!/usr/bin/env bash
# The fuzz script skips its run (exit code 77) on fewer processors than it is told it needs, before it configures or
# builds anything; with enough it runs. A stand-in for cmake records that it was called.
# Usage: run_fuzz_skip_test.sh <run_fuzz.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
# "cmake -S ...": records the configure; "cmake --build <build> ...": fuzz programs that do nothing.
[ "$1" = "-S" ] && { mkdir -p "$4"; echo configured >> "$4/called"; exit 0; }
for program in fuzz_seeds fuzz_form fuzz_sound fuzz_sequences fuzz_particles fuzz_feds fuzz_extn fuzz_vm fuzz_save \
    fuzz_readers fuzz_rollback fuzz_skeleton fuzz_debug fuzz_vector fuzz_uilayers fuzz_video fuzz_net; do
    printf '#!/bin/sh\n' > "$2/$program"
    chmod +x "$2/$program"
done
STUB
chmod +x "$work/bin/cmake"
status=0
PATH="$work/bin:$PATH" taskset -c 0 bash "$script" --needs-processors 2 "$work/source" "$work/few" > "$work/out" ||
    status=$?
if [ "$status" -ne 77 ]; then
    echo "on one processor with two needed the script ended with $status, not 77"
    exit 1
fi
if [ -e "$work/few/called" ]; then
    echo "the skipped run configured its build folder"
    exit 1
fi
grep -q "fuzzing skipped: it needs 2 processors, this machine gives it 1" "$work/out" || { cat "$work/out"; exit 1; }
if ! PATH="$work/bin:$PATH" taskset -c 0 bash "$script" --needs-processors 1 "$work/source" "$work/enough" \
    > /dev/null 2>&1; then
    echo "on one processor with one needed the run failed"
    exit 1
fi
[ -e "$work/enough/called" ] || { echo "the run with enough processors did not configure"; exit 1; }
echo "the run is skipped on too few processors and runs on enough"
