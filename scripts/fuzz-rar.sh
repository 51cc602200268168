#!/bin/sh
# Fuzzes the RAR package plug-in's readers (package listing and opening, the
# entry stream, the RAR 5 encryption probe, the decryption of encrypted
# archives with the default package password) with libFuzzer (clang from
# Debian).
#
#   bash scripts/fuzz-rar.sh [seconds]      (default 60; 20 is a short run)
#
# Installs clang and libFuzzer when missing, builds the core with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in
# build-fuzz/, then runs the target plugins/unrar/fuzz/RarFuzz.cpp on a
# corpus of archives written by the tests' own writer
# (plugins/unrar/tests/RarWriter.h) in both formats. Crash inputs land in
# build-fuzz/rar-crashes/: keep each one as a case of the replay test in
# plugins/unrar/fuzz/tests.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_FUZZ_BUILD:-$root/build-fuzz}

. "$root/scripts/fuzz-core.sh"
unrar="$root/plugins/unrar"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -shared-libsan -fno-omit-frame-pointer \
  -I"$root" "$unrar/fuzz/RarFuzz.cpp" "$unrar/RarCrypt.cpp" "$unrar/RarNames.cpp" "$unrar/RarReader.cpp" \
  "$unrar/UnrarStream.cpp" "$unrar/XoRarPackage.cpp" "$unrar/XoRarBitmapImport.cpp" \
  "$unrar/XoTreeRARStreamImport.cpp" "$unrar/ZephUnrar.cpp" "$root/support/Utf.cpp" "$root/support/Assert.cpp" \
  "$root/support/Thread.cpp" $(pkg-config --cflags --libs libarchive libcrypto zlib) \
  -L"$build/bin" -lzephCore -Wl,-rpath,"$build/bin" -Wl,-rpath,"$asan_dir" \
  -o "$build/bin/fuzz_rar"

# Seeds: the tests' archives in both formats.
corpus=$build/rar-corpus
crashes=$build/rar-crashes
mkdir -p "$corpus" "$crashes"
clang++ -std=c++20 -I"$root" -x c++ -o "$build/bin/rar_seeds" - -lcrypto <<'SEEDS'
#include <fstream>
#include <string>
#include "plugins/unrar/tests/RarWriter.h"
int main(int, char** argv)
{
    using namespace rartest;
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(std::string(argv[1]) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    for (Format format : {Format::Rar4, Format::Rar5}) {
        const std::string tag = format == Format::Rar4 ? "rar4-" : "rar5-";
        write(tag + "entries.rar", RarWriter::Write(format, {{"a.jpg", "JPEG"}, {"models", "", true},
                                                             {"models/house.tre", std::string(3000, 'h')},
                                                             {"link", "", false, false, "/tmp"},
                                                             {"locked.tre", "secret", false, true}}));
        // Encrypted with the default package password, with few rounds of
        // the key derivation (the target allows no more than 2^4).
        Options locked;
        locked.kdf_log = 2;
        write(tag + "locked.rar", RarWriter::Write(format, {{"open.txt", "plain"},
                                                           {"x.tre", std::string(700, 'x'), false, true}}, locked));
        locked.encrypted_headers = true;
        write(tag + "headers.rar", RarWriter::Write(format, {{"x.tre", "x"}, {"models", "", true},
                                                            {"models/y.tre", std::string(300, 'y')}}, locked));
    }
}
SEEDS
"$build/bin/rar_seeds" "$corpus"

# The shared sanitizer runtime must be loaded first. The core's own
# operator new takes its memory from malloc, which the runtime's operator
# delete would call a mismatch.
LD_PRELOAD=$asan_lib ASAN_OPTIONS=detect_leaks=1:alloc_dealloc_mismatch=0 "$build/bin/fuzz_rar" -max_total_time="$seconds" -max_len=16384 \
  -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$crashes/" "$corpus"
