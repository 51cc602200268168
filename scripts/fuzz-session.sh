#!/bin/sh
# Fuzzes what a session member reads off the network with libFuzzer (clang
# from Debian).
#
#   bash scripts/fuzz-session.sh packets|frames [seconds]   (default 60; 20 is a short run)
#
# packets: the bounds check and the readers of the session packets
#   (framework/session/fuzz/PacketFuzz.cpp), seeded with the golden packets of
#   framework/session/tests/GoldenPackets.h, plain and inside an encrypted one;
# frames: the frame reader of the network device and the session server
#   (plugins/net/fuzz/FrameFuzz.cpp), seeded with a join, a welcome and data
#   frames carrying the golden packets.
# Installs clang and libFuzzer when missing, builds the core with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in
# build-fuzz/ (shared with the other fuzz scripts). Crash inputs land in
# build-fuzz/crashes/session-<target>/: keep each one as a case of the hostile
# table in framework/session/tests/SessionPackets_test.cpp (packets) or
# plugins/net/tests/Frames_test.cpp (frames).
set -eu
target=${1:-}
seconds=${2:-60}
case "$target" in
  packets|frames) ;;
  *) echo "usage: $0 packets|frames [seconds]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_FUZZ_BUILD:-$root/build-fuzz}

. "$root/scripts/fuzz-core.sh"
session="$root/framework/session"
net="$root/plugins/net"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -shared-libsan -fno-omit-frame-pointer -I$root"
links="-L$build/bin -lzephCore -Wl,-rpath,$build/bin -Wl,-rpath,$asan_dir"
sources="$session/SessionPackets.cpp $session/PacketBounds.cpp"
case "$target" in
  packets) clang++ $flags "$session/fuzz/PacketFuzz.cpp" $sources $links -o "$build/bin/fuzz_session_packets" ;;
  frames) clang++ $flags "$net/fuzz/FrameFuzz.cpp" "$net/NetFrames.cpp" $links -o "$build/bin/fuzz_session_frames" ;;
esac

# Seeds: the golden packets, written by a small program built beside.
corpus="$build/corpus-session-$target"
crashes="$build/crashes/session-$target"
mkdir -p "$corpus" "$crashes"
clang++ -std=c++20 -I"$root" -x c++ -o "$build/bin/session_seeds" - $sources $links -fsanitize=address,undefined -shared-libsan <<'SEEDS'
#include <fstream>
#include <string>
#include "framework/session/tests/GoldenPackets.h"
#include "core/types/LittleEndian.h"
int main(int, char** argv)
{
    const std::string dir = argv[1];
    const bool frames = std::string(argv[2]) == "frames";
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // A frame: u32 length (head included), u32 kind, u32 member id, bytes.
    const auto frame = [](uint32_t kind, uint32_t member, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> f(12 + bytes.size());
        zephTypes::PutU32LE(f.data(), static_cast<uint32_t>(f.size()));
        zephTypes::PutU32LE(f.data() + 4, kind);
        zephTypes::PutU32LE(f.data() + 8, member);
        std::copy(bytes.begin(), bytes.end(), f.begin() + 12);
        return f;
    };
    int n = 0;
    for (const auto& packet : sessiontest::GoldenPackets()) {
        const std::string name = std::to_string(n++);
        if (frames) {
            write(name + ".frame", frame(1, 2, packet.bytes));
        } else {
            write(name + ".packet", packet.bytes);
            write(name + ".inner", hxsession::BuildEncrypted(packet.bytes.data(), packet.bytes.size()));
        }
    }
    if (frames) {
        write("join.frame", frame(2, 0, {0x9C, 0x4A, 0x2E, 0x3A}));
        write("welcome.frame", frame(3, 2, {1, 0, 0, 0}));
        write("left.frame", frame(5, 3, {}));
        write("refused.frame", frame(6, 0, {'f', 'u', 'l', 'l', 0}));
    }
}
SEEDS
LD_PRELOAD=$asan_lib ASAN_OPTIONS=detect_leaks=0 "$build/bin/session_seeds" "$corpus" "$target"

# The shared sanitizer runtime must be loaded first.
LD_PRELOAD=$asan_lib ASAN_OPTIONS=detect_leaks=1 "$build/bin/fuzz_session_$target" -max_total_time="$seconds" \
  -max_len=70000 -timeout=10 -artifact_prefix="$crashes/" "$corpus"
