# Sourced by the fuzz script's tests: $script is the fuzz script under test (their first argument), $work a folder
# removed on exit, and the cmake found on PATH the stand-in of cmake_stub.sh.
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cp "$(dirname "${BASH_SOURCE[0]}")/cmake_stub.sh" "$work/bin/cmake"
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH"
