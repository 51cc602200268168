#!/usr/bin/env bash
# build.sh <build dir> [cmake options...]: configures and builds the tree.
# ZEPH_JOBS sets the number of parallel compile jobs (default: every core);
# ZEPH_TARGETS, when set, names the only targets to build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$root" -B "$dir" "$@" >/dev/null
targets=()
for t in ${ZEPH_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j"${ZEPH_JOBS:-$(nproc)}" "${targets[@]}"
