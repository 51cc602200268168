#!/usr/bin/env bash
# Sets the machine up, builds the main program and the plug-ins it lists
# (and only what they need) and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
echo "Building zephinfo and the plug-ins in build/ ..."
mkdir -p "$root/build"
log="$root/build/build.log"
ZEPH_TARGETS="zephinfo RT_GL zephIO Audex" bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_TESTS=OFF \
  >"$log" 2>&1 || { tail -n 40 "$log"; echo "Build failed; the whole output is in build/build.log." >&2; exit 1; }
exec "$root/build/bin/zephinfo" "$@"
