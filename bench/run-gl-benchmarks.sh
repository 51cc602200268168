#!/usr/bin/env bash
# run-gl-benchmarks.sh [build dir]: the OpenGL device's benchmark for scenes
# S1 and S2, each with the heap kept and trimmed, on a private Xvfb in the
# benchmark conditions of ../shared/perf.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
for scene in S1 S2; do
  for heap in keep trim; do
    echo "== $scene, heap $heap"
    "$root/plugins/opengl/tests/with-xvfb.sh" "$build/bin/gl_benchmarks" --scene=$scene --heap=$heap \
      --benchmark_counters_tabular=true 2>&1 | grep -E "orbit|first_frame|Benchmark" || true
  done
done
