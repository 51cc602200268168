#!/usr/bin/env bash
# run-example.sh <zeph_example>: runs the README's example in a folder of
# its own with a settings file that sets the window's size, and checks its
# picture: that size, the green square in the middle, the black corner.
set -euo pipefail
program=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/zeph-example-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf '[XoOpenGLRenderer]\nWidth=320\nHeight=240\n' >example.ini
"$program"
test -s example.tre
size=$(identify -format '%w %h' example.jpg)
[ "$size" = "320 240" ] || { echo "picture is $size, not 320 240"; exit 1; }
centre=$(convert example.jpg -format '%[fx:int(255*p{160,120}.r)] %[fx:int(255*p{160,120}.g)] %[fx:int(255*p{160,120}.b)]' info:)
corner=$(convert example.jpg -format '%[fx:int(255*p{5,5}.r)] %[fx:int(255*p{5,5}.g)] %[fx:int(255*p{5,5}.b)]' info:)
read -r r g b <<<"$centre"
[ "$r" -lt 40 ] && [ "$g" -gt 215 ] && [ "$b" -lt 40 ] || { echo "centre is $centre, not green"; exit 1; }
read -r r g b <<<"$corner"
[ "$r" -lt 40 ] && [ "$g" -lt 40 ] && [ "$b" -lt 40 ] || { echo "corner is $corner, not black"; exit 1; }
echo "example.jpg: 320 x 240, green square in the middle"
