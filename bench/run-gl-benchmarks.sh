#!/usr/bin/env bash
# run-gl-benchmarks.sh [build dir]: the OpenGL device's benchmark for scenes
# S1 and S2, each with the heap kept and trimmed, beside the plain GLX
# program it is measured against, each on a private Xvfb in the benchmark
# conditions of ../shared/perf.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
xvfb="$root/plugins/opengl/tests/with-xvfb.sh"
for scene in S1 S2; do
  "$xvfb" "$build/bin/gl_ceiling" --scene=$scene 2>/dev/null
  for heap in keep trim; do
    echo "$scene, heap $heap:"
    "$xvfb" "$build/bin/gl_benchmarks" --scene=$scene --heap=$heap 2>&1 | grep -E "manual_time_median" || true
  done
done
