// HostPool: the host's process-wide pooled block allocator. Small blocks are
// carved out of large zero-filled chunks (first fit, split and merged in
// place); a block above the threshold goes to the heap and keeps only a
// 4-byte slot in a chunk. Every block handed out is zero-filled.
//
// A chunk is a chain of blocks, each a 16-byte header of four 32-bit fields
// (previous header, next header, kind, payload size) followed by its
// payload; previous and next are offsets within the chunk. A large block's
// slot holds a 32-bit index into the pool's table of large blocks.
//
// Payloads are 4-byte aligned: records kept in pool blocks that hold
// pointers are declared inside `#pragma pack(push, 4)`, and their members
// are read by value (a reference bound to one, as push_back or gtest's
// EXPECT_EQ take them, would be misaligned).
#pragma once

#include <cstdint>

namespace waymark {

inline constexpr uint32_t kPoolDefaultChunkSize = 262144;
inline constexpr uint32_t kPoolDefaultThreshold = 32768;
inline constexpr uint32_t kPoolMaxChunks = 1024;

// Block kinds, as kept in a header.
enum : uint32_t {
    kPoolBlockFree = 0,
    kPoolBlockInPlace = 1,
    kPoolBlockLargeSlot = 2,
};

// Sets the chunk size and the large-block threshold (0 keeps a default) and
// makes the first two chunks. Does nothing when the pool is initialised
// already. False when the first chunks cannot be made.
bool PoolInit(uint32_t chunkSize, uint32_t threshold);
bool PoolIsInitialised();

// A zero-filled block of n bytes in *out. False (and *out untouched) when
// the pool is not initialised, or, with an error line, when the chunk table
// is full or the heap refuses a block.
bool PoolAlloc(uint32_t n, void** out);

// Gives a block back. False, touching nothing, for a pointer the pool did
// not hand out.
bool PoolFree(void* p);

// Frees every large block, every chunk and the table; the pool is
// uninitialised again (and takes new settings at the next PoolInit).
void PoolShutdown();

// What the pool knows of the block whose payload (or large heap block)
// starts at p, for diagnostics and tests.
struct PoolBlockInfo {
    uint32_t kind = 0;        // kPoolBlock*
    uint32_t payloadSize = 0; // bytes of the in-chunk payload (4 for a large slot)
    uint32_t heapSize = 0;    // size of the large heap block, 0 for others
    uint32_t chunk = 0;       // index in the chunk table
    uint32_t offset = 0;      // offset of the header within the chunk
};
bool PoolInspect(const void* p, PoolBlockInfo* info);

struct PoolCounters {
    uint32_t chunkSize = 0;
    uint32_t threshold = 0;
    uint32_t chunks = 0;
    uint32_t largeBlocks = 0;
    int32_t liveBlocks = 0;
    int32_t splitBlocks = 0;
};
PoolCounters PoolGetCounters();

} // namespace waymark
