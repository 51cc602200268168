#!/usr/bin/env bash
# guide-pictures.sh [build dir]: makes the user guide's pictures. It builds
# the viewer's test program in the build dir (default build/, configured with
# -DZEPH_TESTS=ON), runs its user-guide test on a private Xvfb (the test
# drives the sample project to each feature, checks by the pixels that the
# feature is on screen and saves a picture of it into
# <build dir>/screenshots/guide), and copies the pictures into docs/images/
# as 128-colour PNGs, with the guideline test's and the two-user test's
# pictures. A picture the tests did not make is not copied.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pictures="$build/screenshots/guide"
images="$root/docs/images"

log="$build/guide-pictures.log"
cmake --build "$build" --target viewer_tests -j"${ZEPH_JOBS:-2}" >"$log" 2>&1 || {
  tail -30 "$log" >&2
  echo "guide-pictures.sh: the build failed; its output is in $log" >&2
  exit 1
}
rm -rf "$pictures" "$build/screenshots/viewer_guideline_panel.png" "$build/screenshots/two_users_ann_sees_bob.png"
(cd "$build/host" &&
  "$root/plugins/opengl/tests/with-xvfb.sh" "$build/bin/viewer_tests" --gtest_brief=1 \
    --gtest_filter='UserGuide.*:ViewerSample.TheGuidelineButton*:TwoUsers.TheReadmeCommands*' >>"$log" 2>&1) || {
  grep -E -A3 '^\[  FAILED|Failure' "$log" | head -20 >&2 || true
  echo "guide-pictures.sh: the test failed; its output is in $log" >&2
  exit 1
}
# Pictures other tests leave in the screenshot folder (whole screens), cut to
# their windows and under the guide's names.
for made in viewer_guideline_panel:guideline:800x600 two_users_ann_sees_bob:two-users:1280x480; do
  IFS=: read -r shot name size <<<"$made"
  if [ -f "$build/screenshots/$shot.png" ]; then
    convert "$build/screenshots/$shot.png" -crop "$size+0+0" +repage "$pictures/$name.png"
  fi
done
shopt -s nullglob
made=("$pictures"/*.png)
if [ ${#made[@]} -eq 0 ]; then
  echo "guide-pictures.sh: the test made no pictures (skipped? see $log)" >&2
  exit 1
fi
mkdir -p "$images"
for picture in "${made[@]}"; do
  # Without time stamps, so that an unchanged picture leaves its file unchanged.
  convert "$picture" +dither -colors 128 -strip -define png:exclude-chunks=date,time \
    "PNG8:$images/$(basename "$picture")"
done
du -ch "$images"/*.png | tail -1 | sed "s|total|in $images|"
