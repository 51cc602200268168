#!/usr/bin/env bash
# run-viewer.sh [build dir]: runs the viewer with the waymark.xml the build
# put beside it (the bundled sample project). With a display it simply runs.
# Without one it runs on an Xvfb of its own: it answers the message boxes as
# a user would (their texts are printed), waits for the view to draw, opens
# the floor map with its button, saves a picture of its main window to <build dir>/screenshots/waymark.png and asks the
# viewer to quit as the window's close does (SIGTERM). The viewer's whole
# output goes to <build dir>/viewer.log. Exit code: the viewer's, or 1 when
# it did not show its view.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
viewer="$build/bin/waymark"
if [ -n "${DISPLAY:-}" ]; then
  exec "$viewer"
fi

fifo=$(mktemp -u "${TMPDIR:-/tmp}/waymark-xvfb-XXXXXX")
mkfifo -m 600 "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
server=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 vblank_mode=0

# Everything the viewer and its libraries write goes to the log; the
# terminal gets what the viewer says to its user (its own lines and message
# boxes), not Mesa's, ALSA's or the expanded settings paths.
log="$build/viewer.log"
: >"$log"
"$viewer" > >(tee -a "$log" | grep --line-buffered -v -E \
  '^(ATTENTION: default value of option |ALSA lib |AL lib: |\\)' || true) 2>&1 &
pid=$!
shown=0
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || break
  # The viewer's message boxes (its main window is "DlgAppMain").
  for box in $(xdotool search --onlyvisible --class '^waymark$' 2>/dev/null || true); do
    echo "Answering the box \"$(xdotool getwindowname "$box" 2>/dev/null || true)\" with its default button."
    xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
  done
  view=$(xdotool search --onlyvisible --name '^HxWindow$' 2>/dev/null | head -n 1 || true)
  # The view counts as shown once it has drawn a picture: no longer one
  # flat colour.
  if [ -n "$view" ] && awk -v s="$(import -window "$view" -colorspace gray -format '%[fx:standard_deviation]' \
      info: 2>/dev/null || echo 0)" 'BEGIN { exit !(s > 0.01) }'; then
    shown=1
    break
  fi
  sleep 0.5
done

# The floor map opened by its button (48 x 24 at the right edge of the view,
# above the ball's toggle), so that the picture shows the project's plan.
if [ "$shown" = 1 ]; then
  read -r width height < <(xdotool getwindowgeometry "$view" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
  map=""
  for _ in $(seq 1 60); do
    xdotool mousemove --window "$view" $((width - 24)) $((height - 46)) click 1 2>/dev/null || true
    sleep 0.5
    map=$(xdotool search --onlyvisible --name '^FloorMapControl$' 2>/dev/null | head -n 1 || true)
    [ -z "$map" ] || break
  done
  # Drawn once it is no longer one flat colour.
  for _ in $(seq 1 60); do
    [ -n "$map" ] || break
    if awk -v s="$(import -window "$map" -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null ||
        echo 0)" 'BEGIN { exit !(s > 0.01) }'; then
      echo "Opened the floor map with its button."
      break
    fi
    sleep 0.5
  done
fi

mkdir -p "$build/screenshots"
shot="$build/screenshots/waymark.png"
# The main window when it can be found, else the whole screen.
main_window=$(xdotool search --onlyvisible --class '^DlgAppMain$' 2>/dev/null | head -n 1 || true)
import -window "${main_window:-root}" "$shot" 2>/dev/null || import -window root "$shot"
echo "Screenshot: $shot"
[ "$shown" = 1 ] || echo "The viewer did not show its view (see the lines above)." >&2
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
echo "The viewer ended with code $status; its whole output is in $log."
[ "$shown" = 1 ] || exit 1
exit "$status"
