#!/bin/bash
# Two viewers on the sample project with our session server on a loopback
# port, both drawn by the OpenGL device (run under with-xvfb.sh). A walks a
# path and writes its place as it goes; B writes where its copy of A is
# meanwhile. Then A takes its picture beside the door and picks it; B,
# hearing the pick, looks at A, links to A's view and goes to A. The checks:
#   - B's copy of A follows A's walk within 0.5 m (both transcripts);
#   - B's picture shows A's body in A's blue coat with the name tag above it
#     (A's log-on name; neither viewer types a name);
#   - B's picture while linked is A's picture;
#   - B lands where A stands, and hears A's pick of the door.
#   two_viewers.sh <hxscript> <session_server> <sample folder> <screenshots>
set -u
HXSCRIPT=$1 SERVER=$2 SAMPLE=$3 SHOTS=$4
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
SERVER_PID= A_PID=
trap 'kill $SERVER_PID $A_PID 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
PORT=$((20000 + $$ % 20000))
fail() { echo "TRIAL FAILED: $*"; exit 1; }

"$SERVER" --port "$PORT" < /dev/null > "$WORK/server.txt" 2>&1 &
SERVER_PID=$!
# Polled for up to a minute: a loaded machine under the sanitizers is slow.
for _ in $(seq 600); do
    grep -q 'listening' "$WORK/server.txt" && break
    kill -0 $SERVER_PID 2>/dev/null || break
    sleep 0.1
done
grep -q 'listening' "$WORK/server.txt" || { cat "$WORK/server.txt"; fail "the session server did not start"; }

# A waits for B in its script and stays until B is done.
"$HXSCRIPT" --gl --project "$SAMPLE" --shots "$SHOTS" --set PuppetSelected=1 --logon "A@127.0.0.1:$PORT" \
    --linger 120 "$HERE/a.hxscript" > "$WORK/a.txt" 2>&1 &
A_PID=$!
"$HXSCRIPT" --gl --project "$SAMPLE" --shots "$SHOTS" --logon "B@127.0.0.1:$PORT" "$HERE/b.hxscript" \
    > "$WORK/b.txt" 2>&1
B_CODE=$?
kill -TERM $A_PID 2>/dev/null
wait $A_PID
A_CODE=$?
A_PID=

echo "---- A"; cat "$WORK/a.txt"
echo "---- B"; cat "$WORK/b.txt"
echo "---- server"; cat "$WORK/server.txt"
[ $A_CODE -eq 0 ] && [ $B_CODE -eq 0 ] || fail "exit codes A=$A_CODE B=$B_CODE"

# B's copy of A against A's walk. Both write the machine's steady clock. A
# remote copy is shown behind A by the time its records take, which grows on
# a loaded machine, so each of B's samples is held against the path A had
# walked by then (its places up to that moment, joined by straight lines),
# not against one moment of it. How many samples fall into the walk depends
# on how fast the machine draws; what counts is that every one is within the
# bound, and that B's copy got well away from where A started (farther than
# twice the bound), so that a copy left behind cannot pass.
read -r SAMPLES AWAY WORST WHERE <<< "$(awk '
    FNR == NR && $1 == "TRACE" && $2 == "self" { n++; at[n] = $3; ax[n] = $4; az[n] = $5; next }
    FNR != NR && $1 == "TRACE" && $2 == "A" && $4 != "none" && n > 1 {
        if ($3 < at[1] || $3 > at[n]) next
        best = -1
        for (i = 1; i < n && at[i] <= $3; i++) {
            dx = ax[i + 1] - ax[i]; dz = az[i + 1] - az[i]; l = dx * dx + dz * dz
            f = l > 0 ? (($4 - ax[i]) * dx + ($5 - az[i]) * dz) / l : 0
            f = f < 0 ? 0 : (f > 1 ? 1 : f)
            d = sqrt(($4 - ax[i] - f * dx) ^ 2 + ($5 - az[i] - f * dz) ^ 2)
            if (best < 0 || d < best) best = d
        }
        if (best < 0) best = sqrt(($4 - ax[1]) ^ 2 + ($5 - az[1]) ^ 2)
        m++
        gone = sqrt(($4 - ax[1]) ^ 2 + ($5 - az[1]) ^ 2); if (gone > away) away = gone
        if (best > worst) { worst = best; where = sprintf("B has %.2f,%.2f at %.0f ms", $4, $5, $3) }
    }
    END { printf "%d %.3f %.3f %s\n", m, away, worst, where }' "$WORK/a.txt" "$WORK/b.txt")"
echo "B's copy of A along A's walk: $SAMPLES samples, up to $AWAY m from A's start," \
     "at most $WORST m from the path A had walked by then ($WHERE)"
awk -v d="$AWAY" 'BEGIN { exit !(d > 1.0) }' ||
    fail "B's copy of A got only $AWAY m from A's start while A walked ($SAMPLES samples)"
awk -v d="$WORST" 'BEGIN { exit !(d <= 0.5) }' || fail "B's copy of A strayed $WORST m from A's walk ($WHERE)"

xyz() { grep -o 'XYZ="[^"]*"' "$1" | tail -1 | tr -d 'XYZ="' ; }
A_AT=$(xyz "$WORK/a.txt") B_AT=$(xyz "$WORK/b.txt")
echo "A stopped at $A_AT; B went to $B_AT"
[ -n "$A_AT" ] && [ -n "$B_AT" ] || fail "no places"
awk -v a="$A_AT" -v b="$B_AT" 'BEGIN { split(a, p, ","); split(b, q, ",");
    d = sqrt((p[1] - q[1]) ^ 2 + (p[3] - q[3]) ^ 2); printf "distance %.3f m\n", d; exit !(d <= 0.5) }' ||
    fail "B is not where A is"
grep -q 'TEXT SELECT ON 0x[0-9A-F]\{8\} Door' "$WORK/b.txt" || fail "B did not hear A's pick"
grep -q 'PUPPET LINKED' "$WORK/b.txt" || fail "B did not link"

# B's picture of A: A wears the skinned body (its coat "red-coat.tga"), blue
# after A's texture set; above the coat, centred on it, the name tag: a pale
# yellow label with dark letters.
SEES="$SHOTS/two_viewers_b_sees_a.png"
read -r BODY TAG <<< "$(convert "$SEES" -depth 8 txt:- | awk -F'[,:() ]+' '
    NR > 1 { x = $1; y = $2; r = $3; g = $4; b = $5
        if (b > r + 60 && b > g + 60) { nb++; if (!bx0 || x < bx0) bx0 = x; if (x > bx1) bx1 = x
            if (!by0 || y < by0) by0 = y }
        if (r >= 245 && g >= 245 && b >= 215 && b <= 235) { nt++; if (!tx0 || x < tx0) tx0 = x; if (x > tx1) tx1 = x
            if (!ty0 || y < ty0) ty0 = y; if (y > ty1) ty1 = y }
        if (r < 90 && g < 90 && b < 90) dark[x "," y] = 1 }
    END { for (k in dark) { split(k, p, ","); if (p[1] > tx0 && p[1] < tx1 && p[2] > ty0 && p[2] < ty1) nd++ }
        printf "%d:%d:%d:%d %d:%d:%d:%d:%d:%d\n", nb, bx0, bx1, by0, nt, tx0, tx1, ty0, ty1, nd }')"
IFS=: read -r NB BX0 BX1 BY0 <<< "$BODY"
IFS=: read -r NT TX0 TX1 TY0 TY1 ND <<< "$TAG"
echo "A's blue coat on B's screen: $NB pixels, x $BX0..$BX1 from y $BY0;" \
     "the name tag: $NT pixels, x $TX0..$TX1, y $TY0..$TY1, $ND dark (letters)"
[ "$NB" -ge 2000 ] || fail "A's blue coat is not on B's screen"
[ "$NT" -ge 100 ] && [ "$ND" -ge 10 ] || fail "no name tag with letters on B's screen"
[ $((TX1 - TX0)) -le 200 ] && [ $((TY1 - TY0)) -le 40 ] || fail "the name tag is not one small label"
CENTRE_OFF=$(( (TX0 + TX1) / 2 - (BX0 + BX1) / 2 ))
[ ${CENTRE_OFF#-} -le 30 ] || fail "the name tag is ${CENTRE_OFF} px off the middle of A's body"
[ "$TY1" -lt "$BY0" ] && [ $((BY0 - TY1)) -le 200 ] || fail "the name tag is not just above A's body"

# Linked, B sees what A sees: B's picture against A's picture taken at the
# same place (pixels differing by more than 10%); from B's own place the
# pictures differ.
differing() { compare -metric AE -fuzz 10% "$SHOTS/two_viewers_a_view.png" "$SHOTS/$1.png" null: 2>&1; }
LINKED=$(differing two_viewers_b_linked) APART=$(differing two_viewers_b_sees_a)
echo "pixels differing from A's picture: $LINKED linked, $APART from B's own place (of 480000)"
[ "$LINKED" -le 24000 ] 2>/dev/null || fail "B's picture linked to A is not A's picture ($LINKED pixels differ)"
[ "$APART" -ge 96000 ] 2>/dev/null || fail "B's own picture is A's too: the comparison tells nothing"
echo "TRIAL PASSED"
