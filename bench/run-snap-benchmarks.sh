#!/usr/bin/env bash
# run-snap-benchmarks.sh [build dir]: the snapshot benchmark ("SNAPDIALOG 0"
# with a scripted file name, and "SNAPTOTEMP") on scene S1 in an 800x600
# window, on a private Xvfb in the benchmark conditions of ../shared/perf.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/plugins/opengl/tests/with-xvfb.sh" "$build/bin/snap_benchmarks" 2>&1 |
  grep -E "^(SNAP|Run on|scene)|manual_time_(median|mean|stddev|max)" || true
