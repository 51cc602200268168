#!/usr/bin/env bash
# check-zephinfo.sh <zephinfo>: the program as a user runs it, without a
# display: it answers --help, refuses an unknown argument, loads the
# plug-ins beside it (the OpenGL device before the image plug-in, the order
# that once left a leak report under AddressSanitizer) and stops cleanly.
set -euo pipefail
program=$1
unset DISPLAY
"$program" --help | head -n 1 | grep -q '^usage: zephinfo \[--help\]$'
status=0
"$program" --bogus >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "unknown argument: exit $status, not 2"; exit 1; }
out=$("$program")
grep -q '^zeph core 559 started (559 is the core' <<<"$out"
for line in 'RT_GL.plug  *RT_GL  *3 classes' 'zephIO.plug  *zephIO' 'Audex.plug  *Audex  *2 classes' \
            'XoOpenGLRenderer  *XoRenderTarget  *2000  *RT_GL ' 'XoJpegExport  *XoBitmapExport  *2000  *zephIO ' \
            'XoGroup  *XoEntity  *2000  *core ' '^The zeph core stopped cleanly'; do
  grep -q -- "$line" <<<"$out" || { echo "missing: $line"; echo "$out"; exit 1; }
done
echo "zephinfo: help, plug-ins and a clean stop"
