// libFuzzer target for the frame reader that the network device and the
// session server run over every byte a peer sends: the input arrives in two
// pieces (split where its first byte says), each frame taken is checked as
// the device's peer would use it. Built and run by scripts/fuzz-session.sh
// frames; run over fixed inputs by net_frame_fuzz_tests in every build.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/types/LittleEndian.h"
#include "plugins/net/NetFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zephnet;
    if (size > 4 * kMaxFrame)
        return 0;
    const size_t split = size ? data[0] % (size + 1) : 0;
    FrameReader reader;
    Frame frame;
    std::string fault;
    const auto drain = [&] {
        for (;;) {
            const auto result = reader.Next(frame, fault);
            if (result != FrameReader::Result::kFrame)
                return;
            if (frame.kind == kFrameWelcome || frame.kind == kFrameJoin)
                zephTypes::GetU32LE(frame.bytes.data());
            else if (frame.kind == kFrameRefused)
                FrameText(frame);
        }
    };
    reader.Append(data, split);
    drain();
    reader.Append(data + split, size - split);
    drain();
    return 0;
}
