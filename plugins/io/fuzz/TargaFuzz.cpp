// libFuzzer target for the Targa reader, options and shrinking included.
// Built and run by scripts/fuzz.sh tga.
#include <cstddef>
#include <cstdint>

#include "plugins/io/TargaCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zephio::TargaImage image;
    zephio::CodecError error;
    if (zephio::DecodeTarga(data, size, image, error)) {
        uint32_t sum = 0;
        for (int32_t y = 0; y < image.bitmap->GetHeight(); ++y)
            for (int32_t x = 0; x < image.bitmap->GetWidth(); ++x)
                sum += image.bitmap->GetPixel(x, y);
        static volatile uint32_t sink;
        sink = sum;
    }
    return 0;
}
