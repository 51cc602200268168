#!/bin/sh
# Fuzzes the ".wav" reader of the sound waves with libFuzzer (clang from Debian).
#
#   bash scripts/fuzz-wav.sh [seconds]      (default 60; 20 is a short run)
#
# Installs clang and libFuzzer when missing, builds the core with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in
# build-fuzz/, then runs the target
# core/sound/fuzz/WavReaderFuzz.cpp on a corpus seeded with small ".wav" files
# made by sox. Crash inputs land in build-fuzz/wav-crashes/: keep each one as
# a case of the table in core/sound/tests/Wave_test.cpp.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_FUZZ_BUILD:-$root/build-fuzz}

extra_packages="sox"
. "$root/scripts/fuzz-core.sh"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -shared-libsan -fno-omit-frame-pointer \
  -I"$root" "$root/core/sound/fuzz/WavReaderFuzz.cpp" \
  -L"$build/bin" -lzephCore -Wl,-rpath,"$build/bin" -Wl,-rpath,"$asan_dir" \
  -o "$build/bin/fuzz_wav"

corpus=$build/wav-corpus
crashes=$build/wav-crashes
mkdir -p "$corpus" "$crashes"
sox -n -r 8000 -c 1 -b 8 "$corpus/mono8.wav" synth 0.01 sine 440
sox -n -r 8000 -c 2 -b 16 --comment "note" "$corpus/stereo16.wav" synth 0.01 sine 440
# The shared sanitizer runtime must be loaded first.
LD_PRELOAD=$asan_lib ASAN_OPTIONS=detect_leaks=0 "$build/bin/fuzz_wav" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -artifact_prefix="$crashes/" "$corpus"
