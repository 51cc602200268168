// Counts read from a chunk: bounded by the bytes the chunk still holds before
// anything is allocated or looped over, and lists of references that stop
// where the data ends (an unsized chunk cannot bound its count).
#pragma once

#include <cstdint>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/stream/XoStream.h"

namespace zeph {

// True when `count` entries of at least `each` bytes, and `extra` bytes after
// them, fit in what is left of the chunk (always, in an unsized chunk);
// otherwise logs "Invalid <what> count (<count>)" against `source`.
inline bool CountFits(XoStream* stream, int32_t count, int64_t each, const char* what, XoBasic* source,
                      int64_t extra = 0)
{
    const int64_t left = stream->GetChunkBytesLeft();
    if (count >= 0 && (left < 0 || int64_t{count} * each + extra <= left))
        return true;
    zeph_Error((std::string("Invalid ") + what + " count (" + std::to_string(count) + ")").c_str(), source);
    return false;
}

// Reads up to `count` references and hands each to `take`, which may get
// null for a reference that resolves to nothing. Stops where the data ends.
template <class Take>
void ReadReferences(XoStream* stream, int32_t count, Take&& take)
{
    for (int32_t i = 0; i < count; ++i) {
        const int64_t at = stream->GetCurrentPosition();
        XoStreamed* object = stream->ReadReference();
        if (stream->GetCurrentPosition() == at)
            break;
        take(object);
    }
}

} // namespace zeph
