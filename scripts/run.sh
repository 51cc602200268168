#!/usr/bin/env bash
# Sets the machine up, builds the viewer and everything it loads, and runs it
# on the bundled sample project (without a display on an Xvfb of its own,
# saving a picture of it: see run-viewer.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
echo "Building waymark and its plug-ins in build/ ..."
mkdir -p "$root/build"
log="$root/build/build.log"
targets="waymark HxCore zephUtils zephIO RT_GL Audex zephinfo"
# The sample's generated models, when the tree has their generator.
if [ -d "$root/tools/mksample" ]; then targets="$targets mksample"; fi
ZEPH_TARGETS="$targets" bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_TESTS=OFF \
  >"$log" 2>&1 || { tail -n 40 "$log"; echo "Build failed; the whole output is in build/build.log." >&2; exit 1; }
if [ -x "$root/build/bin/mksample" ]; then
  "$root/build/bin/mksample" "$root/build/sample" >>"$log" 2>&1
fi
exec bash "$root/scripts/run-viewer.sh" "$root/build"
