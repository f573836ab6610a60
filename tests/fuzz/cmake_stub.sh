#!/usr/bin/env bash
# A stand-in for cmake in the fuzz script's tests, which builds nothing.
# "cmake -S <source> -B <build> ...": logs the configure's start and end in "log" beside the build folder, taking
# STUB_CONFIGURE_SECONDS between them. "cmake --build <build> --target <programs>": fuzz programs that log their
# runs in <build>/ran, the one named by FAILING failing.
if [ "$1" = "-S" ]; then
    log=$(dirname "$4")/log
    mkdir -p "$4"
    echo start >> "$log"
    sleep "${STUB_CONFIGURE_SECONDS:-0}"
    echo end >> "$log"
    exit 0
fi
build=$2
shift 3
for program in "$@"; do
    printf '#!/bin/sh\necho %s >> "%s/ran"\n[ "%s" != "$FAILING" ]\n' "$program" "$build" "$program" > "$build/$program"
    chmod +x "$build/$program"
done
