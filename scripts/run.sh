#!/usr/bin/env bash
# Sets the machine up, builds the viewer and everything it loads, and runs it
# on the bundled sample project (without a display on an Xvfb of its own,
# saving a picture of it: see run-viewer.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" --run
echo "Building waymark and its plug-ins in build/ ..."
mkdir -p "$root/build"
log="$root/build/build.log"
# The viewer, what it loads by name, and the sample project (its models,
# textures and sounds are written by mksample at build time).
targets="waymark HxCore zephUtils zephIO RT_GL Audex HxProject HxFeatures sample_project zephinfo session_server zephNet zephRSA"
ZEPH_TARGETS="$targets" bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_TESTS=OFF \
  >"$log" 2>&1 || { tail -n 40 "$log"; echo "Build failed; the whole output is in build/build.log." >&2; exit 1; }
exec bash "$root/scripts/run-viewer.sh" "$root/build"
