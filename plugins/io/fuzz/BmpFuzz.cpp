// libFuzzer target for the BMP reader (files and "res://" resources alike).
// Built and run by scripts/fuzz.sh bmp.
#include <cstddef>
#include <cstdint>

#include "plugins/io/BmpCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zephio::CodecError error;
    auto bitmap = zephio::DecodeBmp(data, size, error);
    if (bitmap) {
        // Touch every pixel: a row table past the pixels would show here.
        uint32_t sum = 0;
        for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap->GetWidth(); ++x)
                sum += bitmap->GetPixel(x, y);
        static volatile uint32_t sink;
        sink = sum;
    }
    return 0;
}
