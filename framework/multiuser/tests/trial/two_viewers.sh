#!/bin/bash
# Two viewers on the sample project with our session server on a loopback
# port: A (no window) walks ahead and stays; B (drawn by the OpenGL device,
# run under with-xvfb.sh) logs on after A, sees A's avatar, goes to A and
# links to A's view; B hears A's pick of the door. B's place after "GOTOPUPPET A" must be within 0.5 m
# of where A says it stopped.
#   two_viewers.sh <hxscript> <session_server> <sample folder> <screenshots>
set -u
HXSCRIPT=$1 SERVER=$2 SAMPLE=$3 SHOTS=$4
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'kill $SERVER_PID $A_PID 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
PORT=$((20000 + $$ % 20000))

"$SERVER" --port "$PORT" < /dev/null > "$WORK/server.txt" 2>&1 &
SERVER_PID=$!
sleep 0.5

"$HXSCRIPT" --project "$SAMPLE" --set PuppetSelected=1 --logon "A@127.0.0.1:$PORT" --wait 8 --linger 30 "$HERE/a.hxscript" > "$WORK/a.txt" 2>&1 &
A_PID=$!
# B logs on while A waits its 8 s (its start with a window takes some), and looks once A has walked (A's script
# runs at once after its wait) and changed its coat.
sleep 1.5

"$HXSCRIPT" --gl --project "$SAMPLE" --shots "$SHOTS" --logon "B@127.0.0.1:$PORT" --wait 8 "$HERE/b.hxscript" > "$WORK/b.txt" 2>&1
B_CODE=$?
kill -TERM $A_PID 2>/dev/null
wait $A_PID
A_CODE=$?

echo "---- A"; cat "$WORK/a.txt"
echo "---- B"; cat "$WORK/b.txt"
echo "---- server"; cat "$WORK/server.txt"
[ $A_CODE -eq 0 ] && [ $B_CODE -eq 0 ] || { echo "TRIAL FAILED: exit codes A=$A_CODE B=$B_CODE"; exit 1; }

xyz() { grep -o 'XYZ="[^"]*"' "$1" | tail -1 | tr -d 'XYZ="' ; }
A_AT=$(xyz "$WORK/a.txt") B_AT=$(xyz "$WORK/b.txt")
echo "A stopped at $A_AT; B went to $B_AT"
[ -n "$A_AT" ] && [ -n "$B_AT" ] || { echo "TRIAL FAILED: no places"; exit 1; }
awk -v a="$A_AT" -v b="$B_AT" 'BEGIN { split(a, p, ","); split(b, q, ",");
    d = sqrt((p[1] - q[1]) ^ 2 + (p[3] - q[3]) ^ 2); printf "distance %.3f m\n", d; exit !(d <= 0.5) }' ||
    { echo "TRIAL FAILED: B is not where A is"; exit 1; }
grep -q 'TEXT SELECT ON 0x[0-9A-F]\{8\} Door' "$WORK/b.txt" || { echo "TRIAL FAILED: B did not hear A's pick"; exit 1; }
grep -q 'PUPPET LINKED' "$WORK/b.txt" || { echo "TRIAL FAILED: B did not link"; exit 1; }
# A wears the skinned body (its coat "red-coat.tga"); its coat, in the
# middle of B's first picture, is blue (A's texture set), not red: one of a
# few points on it (an arm may swing over one).
BLUE=0
for AT in 400x400 355x450 380x420; do
    PIXEL=$(convert "$SHOTS/two_viewers_b_sees_a.png" -crop "1x1+${AT%x*}+${AT#*x}" -depth 8 txt:- |
            grep -o '#[0-9A-F]\{6\}')
    R=$((16#${PIXEL:1:2})) B=$((16#${PIXEL:5:2}))
    echo "A's coat on B's screen at $AT: $PIXEL"
    G=$((16#${PIXEL:3:2}))
    [ "$B" -gt $((R + 60)) ] && [ "$B" -gt $((G + 60)) ] && BLUE=1
done
[ $BLUE -eq 1 ] || { echo "TRIAL FAILED: A's coat is not blue on B's screen"; exit 1; }
echo "TRIAL PASSED"
