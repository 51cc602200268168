#!/usr/bin/env bash
# with-xvfb.sh <program> [arguments...]: runs the program on a private Xvfb
# server. The server picks a free display itself (-displayfd), so several
# tests can start servers at once; it is stopped when the program ends.
# -noreset: by default the server resets whenever its last client leaves,
# and a program connecting meanwhile (the next viewer of a test, after the
# last one quit) may be refused: "cannot open the display".
set -euo pipefail
fifo=$(mktemp -u "${TMPDIR:-/tmp}/zeph-xvfb-XXXXXX")
mkfifo -m 600 "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
server=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
export DISPLAY=":$display"
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe vblank_mode=0
"$@"
