#!/usr/bin/env bash
# with_xvfb.sh WxHxD program args...: runs the program on a private virtual X server. The server picks a free
# display itself and names it (-displayfd), so runs started together, in this tree or another, never share one;
# choosing a number first and starting the server after races with every other run doing the same.
set -euo pipefail
screen="$1"
shift
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fifo"' EXIT
display=""
read -r -t 30 display <"$fifo" || true
if [ -z "$display" ]; then
  echo "with_xvfb.sh: the virtual X server did not start" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
