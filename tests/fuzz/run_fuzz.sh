#!/usr/bin/env bash
# Builds the fuzz targets with clang in a folder of their own, writes the seed corpus with the data-file
# writer and runs the container fuzzer on it, then the saved-game reader, the rollback state reader, the readers of
# files from outside in a running game (sound files among them, on to the mixer), the video frames' decoding, what the
# network layer reads from peers and the HTTP response heads its clients read. Every input runs under a memory and a
# time limit, so that a blow-up fails as a crash does. Inputs that crash are kept in the folder too.
# Usage: run_fuzz.sh [--needs-processors N] <source folder> <build folder> [libFuzzer options...]
set -euo pipefail
# The second build and the runs cost some 2 500 processor-seconds: on fewer than N processors the run is skipped
# (exit code 77, which CTest reports as a skipped test), since beside the main build and the playthrough it would
# take the test command past its half hour there. `make fuzz` runs it on any machine.
if [ "${1:-}" = "--needs-processors" ]; then
  needed=$2
  shift 2
  processors=$(nproc)
  if [ "$processors" -lt "$needed" ]; then
    echo "fuzzing skipped: it needs $needed processors, this machine gives it $processors (make fuzz runs it anyway)"
    exit 77
  fi
fi
src=$1
build=$2
shift 2
# One run at a time in a folder: a second one (another CTest run, `make fuzz`) waits for the first rather than
# configuring and building the same folder at once.
mkdir -p "$build"
exec 9>"$build/.run_fuzz.lock"
flock 9
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOVRICK_FUZZ=ON >/dev/null
# The compiler's messages are kept out of the test's output unless the build fails, when they are its cause.
targets=(fuzz_form fuzz_sound fuzz_sequences fuzz_particles fuzz_feds fuzz_extn fuzz_vm fuzz_seeds fuzz_save
  fuzz_readers fuzz_rollback fuzz_skeleton fuzz_debug fuzz_vector fuzz_uilayers fuzz_video fuzz_net fuzz_audio
  fuzz_http)
if ! cmake --build "$build" --target "${targets[@]}" >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi
limits=(-rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/")
rm -rf "$build/corpus" "$build/corpus_readers" "$build/corpus_vector" "$build/corpus_audio" "$build/corpus_http"
mkdir -p "$build/corpus" "$build/corpus_readers" "$build/corpus_vector" "$build/corpus_audio" "$build/corpus_http"
"$build/fuzz_seeds" "$build/corpus" "$build/corpus_readers" "$build/corpus_vector" "$build/corpus_audio" \
  "$build/corpus_http"
# The runs go in two lanes of their own folders, so that a processor the other tests have left idle takes half of
# them. Each lane's output follows when both are done; either lane's failure fails the run.
lane_a() {
  # Standard output carries the loader's messages for every input: closed to keep the run fast.
  "$build/fuzz_form" -close_fd_mask=1 "${limits[@]}" "$@" "$build/corpus"
  # The audio group files' reader, on the same corpus (the check refuses what is no group file).
  "$build/fuzz_sound" "${limits[@]}" -runs=100000 "$build/corpus"
  # The bytecode verification and the interpreter running what passes it: a corpus of its own, which the program
  # seeds with small programs, beside the same corpus (any bytes are a block). Standard output carries what the
  # blocks print.
  rm -rf "$build/corpus_vm"
  mkdir -p "$build/corpus_vm"
  "$build/fuzz_vm" -close_fd_mask=1 "${limits[@]}" -runs=100000 "$build/corpus_vm" "$build/corpus"
  # The sequence and curve readers, on the same corpus (the data files that hold SEQN or ACRV chunks).
  "$build/fuzz_sequences" -close_fd_mask=1 "${limits[@]}" -runs=100000 "$build/corpus"
  # The particle chunks' readers and the systems made from what they read, on the same corpus.
  "$build/fuzz_particles" -close_fd_mask=1 "${limits[@]}" -runs=100000 "$build/corpus"
  # The filter and effect definitions' reader, on the same corpus (the data files that hold a FEDS chunk; any other
  # input is taken as the chunk alone, its offsets into itself).
  "$build/fuzz_feds" -close_fd_mask=1 "${limits[@]}" -runs=100000 "$build/corpus"
  # The UI layers' chunk reader, on the same corpus (the data files that hold a UILR chunk; any other input is taken as
  # the chunk alone), with what it accepts bound and laid out in a running game (slower per input: fewer runs).
  "$build/fuzz_uilayers" -close_fd_mask=1 "${limits[@]}" -runs=20000 "$build/corpus"
  # The extension packages' reader, on the same corpus (the data files that hold an EXTN chunk; any other input is
  # taken as the chunk alone). Inputs up to 64 KB: lists of thousands of positions fit, as a hostile file's do.
  "$build/fuzz_extn" -close_fd_mask=1 "${limits[@]}" -max_len=65536 -runs=100000 "$build/corpus"
  # The saved-game reader edits a save the running game takes of itself: it needs no corpus of its own. What a load
  # lets go of is the collector's until its next collection, which the per-input leak check would take for leaks.
  rm -rf "$build/corpus_save"
  mkdir -p "$build/corpus_save"
  "$build/fuzz_save" -close_fd_mask=1 "${limits[@]}" -detect_leaks=0 -runs=1500 "$build/corpus_save"
  # The rollback state reader edits a state the running game takes of itself, as the saves' reader does.
  rm -rf "$build/corpus_rollback"
  mkdir -p "$build/corpus_rollback"
  "$build/fuzz_rollback" -close_fd_mask=1 "${limits[@]}" -detect_leaks=0 -runs=1500 "$build/corpus_rollback"
}
lane_b() {
  # The readers of files from outside: images, fonts, CSV, ini, the structures' texts, JSON, zip archives, WAV and Ogg,
  # input recordings, compressed and base64 buffers and secure maps.
  # What they make is the collector's until its next collection, as the saves' is.
  "$build/fuzz_readers" -close_fd_mask=1 "${limits[@]}" -detect_leaks=0 -runs=70000 "$build/corpus_readers"
  # The sound files' readers through the sound built-ins (streams, the sounds of an audio group file) and the mixer
  # playing what they accept. What a stream's voice leaves goes at its later frames, which the per-input leak check
  # would take for leaks.
  "$build/fuzz_audio" -close_fd_mask=1 "${limits[@]}" -detect_leaks=0 -runs=20000 "$build/corpus_audio"
  # The skeletal kit's atlas and skeleton readers, seeded with a small skeleton of every attachment kind (atlas text,
  # NUL, skeleton JSON) from the sources; what the run finds goes to the first folder.
  rm -rf "$build/corpus_skeleton"
  mkdir -p "$build/corpus_skeleton"
  "$build/fuzz_skeleton" "${limits[@]}" -runs=100000 "$build/corpus_skeleton" "$src/tests/fuzz/skeleton_seeds"
  # The vector shape reader (".zzs" files and the vector blocks of sprites), seeded with blocks of every format version
  # and kind of fill and bitmap; what reads is drawn.
  "$build/fuzz_vector" -close_fd_mask=1 "${limits[@]}" -runs=100000 "$build/corpus_vector"
  # The remote debugger's packet handling, seeded with one packet of each command; what the run finds goes to the
  # first folder.
  rm -rf "$build/corpus_debug"
  mkdir -p "$build/corpus_debug"
  "$build/fuzz_debug" -close_fd_mask=1 "${limits[@]}" -runs=100000 "$build/corpus_debug" "$src/tests/fuzz/debug_seeds"
  # Video frames past the container, each input a file the decoders open (slower per input: fewer runs); the target
  # writes its seeds into the empty folder.
  rm -rf "$build/corpus_video"
  mkdir -p "$build/corpus_video"
  "$build/fuzz_video" "${limits[@]}" -runs=2000 "$build/corpus_video"
  # What the network layer reads from peers, seeded with one well-formed exchange for each of its readers; what the
  # run finds goes to the first folder.
  rm -rf "$build/corpus_net"
  mkdir -p "$build/corpus_net"
  "$build/fuzz_net" -close_fd_mask=1 "${limits[@]}" -runs=100000 "$build/corpus_net" "$src/tests/fuzz/net_seeds"
  # The HTTP response heads that http_get and the WebSocket client read, from a loopback server of the target's own
  # (a real transfer each: fewer runs). A request's result comes at a later frame, as the streams' voices go.
  "$build/fuzz_http" -close_fd_mask=1 "${limits[@]}" -detect_leaks=0 -runs=5000 "$build/corpus_http"
}
# Each lane runs in a job of its own, where a failing run ends the lane (errexit holds there).
lane_a "$@" > "$build/lane_a.log" 2>&1 &
lane_a_pid=$!
lane_b > "$build/lane_b.log" 2>&1 &
lane_b_pid=$!
trap 'kill "$lane_a_pid" "$lane_b_pid" 2>/dev/null || true' EXIT
status=0
wait "$lane_a_pid" || status=$?
wait "$lane_b_pid" || status=$?
trap - EXIT
cat "$build/lane_a.log" "$build/lane_b.log"
exit "$status"
