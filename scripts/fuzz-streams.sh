#!/bin/sh
# Fuzzes the object-stream readers with libFuzzer (clang from Debian).
#
#   bash scripts/fuzz-streams.sh [seconds]      (default 60; 20 is a short run)
#
# Installs clang and libFuzzer when missing, builds the core with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in
# build-fuzz/, then runs the target
# core/stream/fuzz/StreamReaderFuzz.cpp on a corpus seeded with the stream
# fixtures. Crash inputs land in build-fuzz/crashes/: keep each one as a
# fixture in core/stream/tests/data/ with a test that reads it.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_FUZZ_BUILD:-$root/build-fuzz}

. "$root/scripts/fuzz-core.sh"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -shared-libsan -fno-omit-frame-pointer \
  -I"$root" "$root/core/stream/fuzz/StreamReaderFuzz.cpp" \
  -L"$build/bin" -lzephCore -Wl,-rpath,"$build/bin" -Wl,-rpath,"$asan_dir" \
  -o "$build/bin/fuzz_streams"

mkdir -p "$build/corpus" "$build/crashes"
cp "$root"/core/stream/tests/data/*.tre "$build/corpus/"
# The shared sanitizer runtime must be loaded first. Leaks are not what this
# looks for: objects may keep each other alive in cycles the file describes.
# Standard output is closed (-close_fd_mask=1): console front ends that an
# input creates print the toolkit's log there; libFuzzer reports on standard
# error.
LD_PRELOAD=$asan_lib ASAN_OPTIONS=detect_leaks=0 "$build/bin/fuzz_streams" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -close_fd_mask=1 -artifact_prefix="$build/crashes/" "$build/corpus"
