// libFuzzer target for the enhanced-metafile reader and player: every input
// is parsed and, when its framing holds, drawn into a small bitmap.
// Built and run by scripts/fuzz.sh emf; run over fixed inputs by
// io_emf_fuzz_tests in every build.
#include <cstddef>
#include <cstdint>

#include "plugins/io/EmfCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zephio::CodecError error;
    zephio::EmfFile file;
    if (!zephio::ParseEmf(data, size, file, error))
        return 0;
    zephTypes::DBitmap bitmap;
    if (!bitmap.Create(64, 24, zephTypes::Color32(0xFFFFFFFFu)))
        return 0;
    // Both forms, black and white for odd sizes.
    zephio::PlayEmf(file, bitmap, 60, 20, size % 2 == 0, error);
    return 0;
}
