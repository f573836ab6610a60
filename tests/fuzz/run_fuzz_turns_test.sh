#!/usr/bin/env bash
# Two runs of the fuzz script on one folder take turns: the second configures the folder only once the first has
# finished with it. Stand-ins for cmake and the fuzz programs log when each configure starts and ends.
# Usage: run_fuzz_turns_test.sh <run_fuzz.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
# "cmake -S <source> -B <build> ...": a configure that takes a moment; "cmake --build <build> ...": the programs.
if [ "$1" = "-S" ]; then
    log=$(dirname "$4")/log
    mkdir -p "$4"
    echo "start" >> "$log"
    sleep 0.5
    echo "end" >> "$log"
else
    for program in fuzz_seeds fuzz_form fuzz_sound fuzz_sequences fuzz_particles fuzz_feds fuzz_extn fuzz_vm \
        fuzz_save fuzz_readers fuzz_rollback fuzz_skeleton fuzz_debug fuzz_vector \
        fuzz_uilayers fuzz_video fuzz_net; do
        printf '#!/bin/sh\n' > "$2/$program"
        chmod +x "$2/$program"
    done
fi
EOF
chmod +x "$work/bin/cmake"
PATH="$work/bin:$PATH" bash "$script" "$work/source" "$work/fuzz" &
first=$!
PATH="$work/bin:$PATH" bash "$script" "$work/source" "$work/fuzz" &
second=$!
wait "$first"
wait "$second"
log=$(tr '\n' ' ' < "$work/log")
if [ "$log" != "start end start end " ]; then
    echo "the two runs configured the folder at once: $log"
    exit 1
fi
echo "the two runs took turns"
