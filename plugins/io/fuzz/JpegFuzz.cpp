// libFuzzer target for the JPEG reader: the library's error jumps and the
// size check before the image is allocated. Built and run by
// scripts/fuzz.sh jpeg.
#include <cstddef>
#include <cstdint>

#include "plugins/io/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zephio::CodecError error;
    auto bitmap = zephio::DecodeJpegMemory(data, size, error);
    if (bitmap) {
        uint32_t sum = 0;
        for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
            sum += bitmap->GetPixel(bitmap->GetWidth() - 1, y);
        static volatile uint32_t sink;
        sink = sum;
    }
    return 0;
}
