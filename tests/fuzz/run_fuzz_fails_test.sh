#!/usr/bin/env bash
# A fuzz program that fails, in either lane of the fuzz script, fails the script, and its lane runs nothing after it.
# Stand-ins for cmake and the fuzz programs record which programs ran; one of them fails.
# Usage: run_fuzz_fails_test.sh <run_fuzz.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
# "cmake -S ...": nothing to configure; "cmake --build <build> ...": programs that log their run, FAILING exits 1.
[ "$1" = "-S" ] && { mkdir -p "$4"; exit 0; }
for program in fuzz_seeds fuzz_form fuzz_sound fuzz_sequences fuzz_particles fuzz_feds fuzz_extn fuzz_vm fuzz_save \
    fuzz_readers fuzz_rollback fuzz_skeleton fuzz_debug fuzz_vector fuzz_uilayers fuzz_video fuzz_net; do
    printf '#!/bin/sh\necho %s >> "%s/ran"\n[ "%s" != "$FAILING" ]\n' "$program" "$2" "$program" > "$2/$program"
    chmod +x "$2/$program"
done
STUB
chmod +x "$work/bin/cmake"
# One failing program in each lane, and the programs that must not run after it in that lane.
for case in "fuzz_sound fuzz_rollback" "fuzz_vector fuzz_debug"; do
    set -- $case
    rm -rf "$work/fuzz"
    if FAILING=$1 PATH="$work/bin:$PATH" bash "$script" "$work/source" "$work/fuzz" > /dev/null 2>&1; then
        echo "the run passed although $1 failed"
        exit 1
    fi
    if grep -qx "$2" "$work/fuzz/ran"; then
        echo "$2 ran after $1 failed in its lane"
        exit 1
    fi
done
echo "a failing fuzz program fails the run in either lane"
