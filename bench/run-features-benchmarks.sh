#!/usr/bin/env bash
# run-features-benchmarks.sh [build dir]: the 3D map's frame over the sample
# project and the top viewer's section of S2 in an 800x600 window, on a
# private Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/plugins/opengl/tests/with-xvfb.sh" "$build/bin/features_benchmarks" "${@:2}"
