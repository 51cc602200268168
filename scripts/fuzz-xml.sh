#!/bin/sh
# Fuzzes the framework's XML reader (the context-menu files) with libFuzzer
# (clang from Debian).
#
#   bash scripts/fuzz-xml.sh [seconds]      (default 60; 20 is a short run)
#
# Installs clang and libFuzzer when missing, builds the core with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in
# build-fuzz/, then runs the target framework/xml/fuzz/XMLReaderFuzz.cpp on
# a corpus seeded with the reader tests' context-menu file and a few small
# documents, with the reader's tokens as a dictionary. Crash inputs land in
# build-fuzz/xml-crashes/: keep each one as a case of the table in
# framework/xml/tests/XMLFile_test.cpp.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_FUZZ_BUILD:-$root/build-fuzz}

. "$root/scripts/fuzz-core.sh"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -shared-libsan -fno-omit-frame-pointer \
  -I"$root" "$root/framework/xml/fuzz/XMLReaderFuzz.cpp" "$root/framework/xml/XMLFile.cpp" \
  "$root/platform/PathResolve.cpp" \
  -L"$build/bin" -lzephCore -Wl,-rpath,"$build/bin" -Wl,-rpath,"$asan_dir" \
  -o "$build/bin/fuzz_xml"

corpus=$build/xml-corpus
crashes=$build/xml-crashes
mkdir -p "$corpus" "$crashes"
cp "$root/framework/xml/tests/data/menu.xml" "$corpus/"
printf '<a x="1" y=\047z\047 flag><!-- c --><?p q?><b/>text</A>' > "$corpus/small.xml"
printf '<?xml version="1.0"?>\r\n<!--x--><a><a><a></a></a></a>' > "$corpus/nested.xml"
dict=$build/xml.dict
printf '%s\n' '"<"' '">"' '"</"' '"/>"' '"<?"' '"?>"' '"<!--"' '"-->"' '"="' '"\x22"' "\"'\"" > "$dict"
# The shared sanitizer runtime must be loaded first.
LD_PRELOAD=$asan_lib ASAN_OPTIONS=detect_leaks=1 "$build/bin/fuzz_xml" -max_total_time="$seconds" -max_len=4096 \
  -timeout=10 -dict="$dict" -artifact_prefix="$crashes/" "$corpus"
