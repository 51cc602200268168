// Asks the processor to bring a block of memory into its cache ahead of its
// use: walks over thousands of scene entities or draw records are bound by
// memory, not by the work done on each. No effect on what the program does.
#pragma once

#include <cstddef>

namespace zephTypes {

// Every 64-byte cache line of [at, at + bytes).
inline void PrefetchBytes(const void* at, size_t bytes)
{
    const char* first = static_cast<const char*>(at);
    if (!first || bytes == 0)
        return;
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(first + offset);
    __builtin_prefetch(first + bytes - 1);
}

} // namespace zephTypes
