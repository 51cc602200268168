/*
 * Serves blocks from a table of equally sized chunks, all held in one Pool behind one lock.
 * PoolAlloc takes the first free block that fits, adds a chunk when there is none, and splits off
 * what is left over; PoolFree finds the block by its address and merges it with free neighbours. A
 * large block has three parts that must agree: its heap memory, its entry in the large table, and
 * a chunk slot holding that entry's index. PoolInit has to succeed before blocks can be had, and
 * PoolShutdown ends the life of every block.
 */
#include "host/runtime/HostPool.h"

#include "host/runtime/HostLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace waymark {
namespace {

// Ends a chain in both directions, and stands for "no chunk found" in PoolAlloc.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kMinChunkSize = 64;
// A free block is split only when this many bytes remain beyond the request.
constexpr uint32_t kSplitSpare = 20;

// Blocks lie without gaps: except for the closing header, next equals the block's own offset + 16
// + size. Splitting and merging must keep this true, along with the previous offset of the block
// that follows.
struct Header {
    uint32_t previous;
    uint32_t next;
    uint32_t kind;
    uint32_t size;
};

// A null memory marks an unused entry, whose index then waits in freeLarge.
struct LargeBlock {
    uint8_t* memory = nullptr;
    uint32_t size = 0;
    uint32_t chunk = 0;
    uint32_t offset = 0;
};

struct Pool {
    std::recursive_mutex lock;
    bool initialised = false;
    uint32_t chunkSize = kPoolDefaultChunkSize;
    uint32_t threshold = kPoolDefaultThreshold;
    uint8_t** chunks = nullptr; // table of kPoolMaxChunks entries
    uint32_t chunkCount = 0;
    // Entries are reused but never erased one by one, because the slots in the chunks refer to
    // them by index.
    std::vector<LargeBlock> large;
    std::vector<uint32_t> freeLarge;
    uint32_t largeCount = 0;
    int32_t liveBlocks = 0;
    // Splits made less merges done.
    int32_t splitBlocks = 0;
};

// Lives until exit: blocks may be given back during static destruction.
Pool& ThePool()
{
    static Pool* pool = new Pool;
    return *pool;
}

Header* At(uint8_t* chunk, uint32_t offset)
{
    return reinterpret_cast<Header*>(chunk + offset);
}

uint8_t* PayloadOf(uint8_t* chunk, uint32_t offset)
{
    return chunk + offset + kHeaderSize;
}

uint32_t ReadSlot(uint8_t* chunk, uint32_t offset)
{
    uint32_t index;
    std::memcpy(&index, PayloadOf(chunk, offset), sizeof index);
    return index;
}

bool MakeChunk(Pool& pool)
{
    if (pool.chunkCount >= kPoolMaxChunks) {
        HostErrorLine("host pool: the chunk table is full (" + std::to_string(kPoolMaxChunks) + " chunks)");
        return false;
    }
    // calloc gives the zero fill that PoolAlloc relies on when it hands out a block without
    // clearing it.
    auto* chunk = static_cast<uint8_t*>(std::calloc(1, pool.chunkSize));
    if (!chunk) {
        HostErrorLine("host pool: the heap refused a chunk of " + std::to_string(pool.chunkSize) + " bytes");
        return false;
    }
    // With the default 262144 bytes the closing header sits at 262128, and the one free block has
    // a payload of 262112.
    const uint32_t closing = pool.chunkSize - kHeaderSize;
    *At(chunk, 0) = {kNone, closing, kPoolBlockFree, pool.chunkSize - 2 * kHeaderSize};
    // The closing header is never handed out and never merged.
    *At(chunk, closing) = {0, kNone, kPoolBlockInPlace, 0};
    pool.chunks[pool.chunkCount++] = chunk;
    return true;
}

bool Contains(const Pool& pool, uint32_t chunk, const void* p)
{
    // Compared as integers, since p may belong to an unrelated allocation.
    auto start = reinterpret_cast<uintptr_t>(pool.chunks[chunk]);
    auto at = reinterpret_cast<uintptr_t>(p);
    return at >= start && at < start + pool.chunkSize;
}

// The header whose payload starts at p, in the chunk that holds p.
bool FindInChunks(Pool& pool, const void* p, uint32_t* chunkIndex, uint32_t* offset)
{
    for (uint32_t c = 0; c < pool.chunkCount; ++c) {
        if (!Contains(pool, c, p))
            continue;
        uint8_t* chunk = pool.chunks[c];
        // Walking the chain, instead of reading the 16 bytes before p as a header, means that a
        // pointer into the middle of a payload matches nothing. The cost grows with the number of
        // blocks in the chunk.
        for (uint32_t off = 0; off != kNone; off = At(chunk, off)->next) {
            if (PayloadOf(chunk, off) == p) {
                *chunkIndex = c;
                *offset = off;
                return true;
            }
        }
        return false;
    }
    return false;
}

// The table entry of the large heap block at p.
bool FindLarge(Pool& pool, const void* p, uint32_t* index)
{
    for (uint32_t i = 0; i < pool.large.size(); ++i) {
        if (pool.large[i].memory && pool.large[i].memory == p) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Marks the block free and merges it with free neighbours. Free payloads
// are kept zero-filled, so only the bytes that were in use and the headers
// that disappear need clearing.
void ReleaseBlock(Pool& pool, uint8_t* chunk, uint32_t offset)
{
    Header* h = At(chunk, offset);
    h->kind = kPoolBlockFree;
    std::memset(PayloadOf(chunk, offset), 0, h->size);

    // The following block is merged first, so that the merge with the previous one takes in all
    // three. With payloads of 8, 12 and 16 where the middle one is released, the first step gives
    // 12 + 16 + 16 = 44 and the second 8 + 16 + 44 = 68.
    if (h->next != kNone) {
        Header* next = At(chunk, h->next);
        if (next->kind == kPoolBlockFree) {
            const uint32_t nextOffset = h->next;
            h->size += kHeaderSize + next->size;
            h->next = next->next;
            if (h->next != kNone)
                At(chunk, h->next)->previous = offset;
            std::memset(chunk + nextOffset, 0, kHeaderSize);
            --pool.splitBlocks;
        }
    }
    if (h->previous != kNone) {
        Header* previous = At(chunk, h->previous);
        if (previous->kind == kPoolBlockFree) {
            previous->size += kHeaderSize + h->size;
            previous->next = h->next;
            if (h->next != kNone)
                At(chunk, h->next)->previous = h->previous;
            // This header now lies inside a free payload, which has to read as zeros.
            std::memset(h, 0, kHeaderSize);
            --pool.splitBlocks;
        }
    }
}

} // namespace

bool PoolInit(uint32_t chunkSize, uint32_t threshold)
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.lock);
    if (pool.initialised)
        return true;
    // Rounded down to a multiple of 4, which keeps the closing header aligned, and raised to at
    // least 64: 1001 becomes 1000, and 10 becomes 64.
    if (chunkSize > 0)
        pool.chunkSize = std::max(chunkSize & ~3u, kMinChunkSize);
    if (threshold > 0)
        pool.threshold = threshold;
    pool.chunks = static_cast<uint8_t**>(std::calloc(kPoolMaxChunks, sizeof(uint8_t*)));
    if (!pool.chunks) {
        HostErrorLine("host pool: the heap refused the chunk table");
        return false;
    }
    pool.chunkCount = 0;
    pool.liveBlocks = 0;
    pool.splitBlocks = 0;
    // The second chunk may fail after the first was made, so the cleanup goes by chunkCount.
    if (!MakeChunk(pool) || !MakeChunk(pool)) {
        for (uint32_t c = 0; c < pool.chunkCount; ++c)
            std::free(pool.chunks[c]);
        std::free(pool.chunks);
        pool.chunks = nullptr;
        pool.chunkCount = 0;
        return false;
    }
    pool.initialised = true;
    return true;
}

bool PoolIsInitialised()
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.lock);
    return pool.initialised;
}

bool PoolAlloc(uint32_t n, void** out)
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.lock);
    if (!pool.initialised || !out)
        return false;

    const bool large = n > pool.threshold;
    // Sizes are rounded up to a multiple of 4 with a minimum of 4: 0 takes 4 bytes and 5 takes 8.
    // A block of exactly the threshold still stays in the chunk.
    const uint32_t need = large ? 4 : (std::max<uint32_t>(n, 4) + 3) & ~3u;
    if (need > pool.chunkSize - 2 * kHeaderSize) {
        HostErrorLine("host pool: a block of " + std::to_string(n) + " bytes does not fit a chunk");
        return false;
    }

    // The heap memory is fetched before any header changes, so a refusal leaves the chains as they
    // were.
    uint8_t* heap = nullptr;
    uint32_t heapSize = 0;
    if (large) {
        // Rounded up to a multiple of 32 (32769 becomes 32800), in 64 bits because the sum could
        // wrap near the 32-bit limit.
        const uint64_t rounded = (uint64_t{n} + 31) & ~uint64_t{31};
        heap = rounded <= 0xFFFFFFFFu ? static_cast<uint8_t*>(std::calloc(1, rounded)) : nullptr;
        if (!heap) {
            HostErrorLine("host pool: the heap refused a block of " + std::to_string(rounded) + " bytes");
            return false;
        }
        heapSize = static_cast<uint32_t>(rounded);
    }

    // First fit: chunks in table order, blocks in address order.
    uint32_t chunkIndex = kNone;
    uint32_t offset = 0;
    for (uint32_t c = 0; c < pool.chunkCount && chunkIndex == kNone; ++c) {
        uint8_t* chunk = pool.chunks[c];
        for (uint32_t off = 0; off != kNone; off = At(chunk, off)->next) {
            const Header* h = At(chunk, off);
            if (h->kind == kPoolBlockFree && h->size >= need) {
                chunkIndex = c;
                offset = off;
                break;
            }
        }
    }
    // A fresh chunk is one free block at offset 0. If it cannot be made, the heap memory fetched
    // above must be given back; for a small block that pointer is null, which free ignores.
    if (chunkIndex == kNone) {
        if (!MakeChunk(pool)) {
            std::free(heap);
            return false;
        }
        chunkIndex = pool.chunkCount - 1;
        offset = 0;
    }

    uint32_t largeIndex = 0;
    if (large) {
        if (!pool.freeLarge.empty()) {
            largeIndex = pool.freeLarge.back();
            pool.freeLarge.pop_back();
        } else {
            largeIndex = static_cast<uint32_t>(pool.large.size());
            pool.large.emplace_back();
        }
        pool.large[largeIndex] = {heap, heapSize, chunkIndex, offset};
        ++pool.largeCount;
    }

    uint8_t* chunk = pool.chunks[chunkIndex];
    Header* h = At(chunk, offset);
    // The spare 20 bytes are a 16-byte header and the smallest payload of 4. Taking 100 from a
    // free block of 262112 at offset 0 puts the new header at 116 with a payload of 261996. With
    // less to spare, the block keeps its full size and the caller gets a little more than asked
    // for.
    if (h->size - need >= kSplitSpare) {
        const uint32_t splitOffset = offset + kHeaderSize + need;
        *At(chunk, splitOffset) = {offset, h->next, kPoolBlockFree, h->size - need - kHeaderSize};
        if (h->next != kNone)
            At(chunk, h->next)->previous = splitOffset;
        h->next = splitOffset;
        h->size = need;
        ++pool.splitBlocks;
    }
    ++pool.liveBlocks;
    if (large) {
        h->kind = kPoolBlockLargeSlot;
        std::memcpy(PayloadOf(chunk, offset), &largeIndex, sizeof largeIndex);
        *out = heap;
    } else {
        h->kind = kPoolBlockInPlace;
        *out = PayloadOf(chunk, offset);
    }
    return true;
}

bool PoolFree(void* p)
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.lock);
    if (!pool.initialised || !p)
        return false;

    uint32_t chunkIndex = 0;
    uint32_t offset = 0;
    if (FindInChunks(pool, p, &chunkIndex, &offset)) {
        // Refuses a block that is already free, and the address of a large block's slot, which was
        // never handed out.
        if (At(pool.chunks[chunkIndex], offset)->kind != kPoolBlockInPlace)
            return false;
        ReleaseBlock(pool, pool.chunks[chunkIndex], offset);
        --pool.liveBlocks;
        return true;
    }

    uint32_t index = 0;
    if (!FindLarge(pool, p, &index))
        return false;
    LargeBlock& block = pool.large[index];
    uint8_t* chunk = pool.chunks[block.chunk];
    // The slot and the table entry must name each other before either is released.
    if (At(chunk, block.offset)->kind != kPoolBlockLargeSlot || ReadSlot(chunk, block.offset) != index)
        return false;
    ReleaseBlock(pool, chunk, block.offset);
    std::free(block.memory);
    // Clearing the entry keeps FindLarge from matching the old address, which the heap may hand
    // out again. The index may be reused only from here on.
    block = {};
    pool.freeLarge.push_back(index);
    --pool.largeCount;
    --pool.liveBlocks;
    return true;
}

void PoolShutdown()
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.lock);
    if (!pool.initialised)
        return;
    for (LargeBlock& block : pool.large)
        std::free(block.memory);
    pool.large.clear();
    pool.freeLarge.clear();
    pool.largeCount = 0;
    for (uint32_t c = 0; c < pool.chunkCount; ++c)
        std::free(pool.chunks[c]);
    std::free(pool.chunks);
    pool.chunks = nullptr;
    pool.chunkCount = 0;
    pool.liveBlocks = 0;
    pool.splitBlocks = 0;
    // PoolInit leaves a setting alone when it is given 0, so the defaults have to be put back
    // here.
    pool.chunkSize = kPoolDefaultChunkSize;
    pool.threshold = kPoolDefaultThreshold;
    pool.initialised = false;
}

bool PoolInspect(const void* p, PoolBlockInfo* info)
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.lock);
    if (!pool.initialised || !p || !info)
        return false;
    uint32_t chunkIndex = 0;
    uint32_t offset = 0;
    // Free blocks and slots are found as well, so the kind tells the caller what is at p.
    if (FindInChunks(pool, p, &chunkIndex, &offset)) {
        const Header* h = At(pool.chunks[chunkIndex], offset);
        *info = {h->kind, h->size, 0, chunkIndex, offset};
        return true;
    }
    uint32_t index = 0;
    if (!FindLarge(pool, p, &index))
        return false;
    const LargeBlock& block = pool.large[index];
    const Header* h = At(pool.chunks[block.chunk], block.offset);
    *info = {h->kind, h->size, block.size, block.chunk, block.offset};
    return true;
}

PoolCounters PoolGetCounters()
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.lock);
    // The values are matched to the fields of PoolCounters by order alone.
    return {pool.chunkSize, pool.threshold, pool.chunkCount, pool.largeCount, pool.liveBlocks, pool.splitBlocks};
}

} // namespace waymark
