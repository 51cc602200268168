// The pool and the owners on a fresh pool each (this program owns the
// process's pool: every test shuts it down and starts it again).
#include "host/runtime/HostLog.h"
#include "host/runtime/HostPool.h"
#include "host/runtime/Owner.h"
#include "host/runtime/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace waymark {
namespace {

// Checks block sizes, splitting, merging, refusals and thread use of the pool, and of the owners
// that track blocks on top of it. SetUp restarts the pool before a test body runs and TearDown
// shuts it down, so a test can compare counters with fixed figures. Tests look at one block
// through PoolInspect and at the whole pool through PoolGetCounters. Since that pool is shared by
// the process, these tests must not run side by side within it.
class FreshPool : public ::testing::Test {
protected:
    // Zeros select the default sizes; InitialisedOnceUntilShutdown relies on this when it expects
    // kPoolDefaultChunkSize.
    void SetUp() override { Restart(0, 0); }
    void TearDown() override
    {
        // The process text owner keeps its blocks in an owner context, so it goes before the
        // system underneath it.
        ProcessTextOwnerFree();
        OwnerSystemShutdown();
    }
    // Shuts down first because a running pool keeps its sizes: PoolInit then answers true but
    // changes nothing. The ASSERT leaves only this function, so a test that calls Restart itself
    // would carry on after a failure.
    static void Restart(uint32_t chunkSize, uint32_t threshold)
    {
        ProcessTextOwnerFree();
        OwnerSystemShutdown();
        ASSERT_TRUE(OwnerSystemInit(chunkSize, threshold));
    }
    // EXPECT rather than ASSERT, since gtest's fatal checks cannot be used in a function that
    // returns a value. After a failure the test goes on with whatever p holds.
    static void* Alloc(uint32_t n)
    {
        void* p = nullptr;
        EXPECT_TRUE(PoolAlloc(n, &p)) << n;
        return p;
    }
    static PoolBlockInfo Inspect(const void* p)
    {
        PoolBlockInfo info;
        EXPECT_TRUE(PoolInspect(p, &info));
        return info;
    }
};

TEST_F(FreshPool, AllocationTable)
{
    const struct {
        // In-chunk payloads round up to a multiple of 4 and are at least 4: 0 gives 4, 5 gives 8.
        // A request of 32768 still lies in the chunk. One byte more leaves a 4-byte slot there and
        // puts the data on the heap, where 32769 becomes 32800, the next multiple of 32, and
        // 100000 already is one.
        uint32_t request;
        uint32_t kind;
        uint32_t inChunk;
        uint32_t heap;
    } cases[] = {
        {0, kPoolBlockInPlace, 4, 0},
        {1, kPoolBlockInPlace, 4, 0},
        {5, kPoolBlockInPlace, 8, 0},
        {32768, kPoolBlockInPlace, 32768, 0},
        {32769, kPoolBlockLargeSlot, 4, 32800},
        {100000, kPoolBlockLargeSlot, 4, 100000},
    };
    for (const auto& c : cases) {
        void* p = Alloc(c.request);
        const PoolBlockInfo info = Inspect(p);
        EXPECT_EQ(info.kind, c.kind) << c.request;
        EXPECT_EQ(info.payloadSize, c.inChunk) << c.request;
        EXPECT_EQ(info.heapSize, c.heap) << c.request;
        EXPECT_TRUE(PoolFree(p));
    }
    const PoolCounters counters = PoolGetCounters();
    // The same figure as after a single 4-byte allocation in InitialisedOnceUntilShutdown, so
    // these requests added no chunk.
    EXPECT_EQ(counters.chunks, 2u);
    EXPECT_EQ(counters.liveBlocks, 0);
    EXPECT_EQ(counters.largeBlocks, 0u);
}

TEST_F(FreshPool, SplitsOnlyWithTwentySpareBytes)
{
    // The blocks a and c stay in use so that the freed hole cannot merge with a neighbour and
    // remains exactly 40 bytes.
    void* a = Alloc(100);
    void* hole = Alloc(40);
    void* c = Alloc(100);

    // A free block of 40 bytes between two blocks in use.
    ASSERT_TRUE(PoolFree(hole));
    // Taken after the set-up allocations, so only the two requests below can change the count.
    const int32_t splits = PoolGetCounters().splitBlocks;

    // 24 bytes leave 16 spare: the whole block is handed out.
    EXPECT_EQ(Alloc(24), hole);
    EXPECT_EQ(Inspect(hole).payloadSize, 40u);
    EXPECT_EQ(PoolGetCounters().splitBlocks, splits);
    // Makes the hole a free block of 40 bytes again for the second request.
    ASSERT_TRUE(PoolFree(hole));

    // 20 bytes leave 20 spare: a free block of 4 bytes follows behind a header.
    EXPECT_EQ(Alloc(20), hole);
    EXPECT_EQ(Inspect(hole).payloadSize, 20u);
    EXPECT_EQ(PoolGetCounters().splitBlocks, splits + 1);
    // The remainder's payload starts after the 20 bytes handed out and its own 16-byte header: 40
    // - 20 - 16 = 4, the smallest payload. That is why a split needs 20 spare bytes.
    const PoolBlockInfo rest = Inspect(static_cast<char*>(hole) + 20 + 16);
    EXPECT_EQ(rest.kind, kPoolBlockFree);
    EXPECT_EQ(rest.payloadSize, 4u);

    for (void* p : {a, hole, c})
        EXPECT_TRUE(PoolFree(p));
}

TEST_F(FreshPool, NeighboursFreedInEitherOrderMergeIntoOneBlock)
{
    // Freeing the first block last must join it with the free block after it; freeing it first
    // leaves the second to join the free block before it.
    for (bool firstThenSecond : {true, false}) {
        void* first = Alloc(64);
        void* second = Alloc(128);
        void* keep = Alloc(32); // keeps the pair from merging with the rest of the chunk
        EXPECT_TRUE(PoolFree(firstThenSecond ? first : second));
        EXPECT_TRUE(PoolFree(firstThenSecond ? second : first));
        // In both orders the merged block starts at the first payload. The second block's header
        // becomes payload too: 64 + 16 + 128 = 208.
        const PoolBlockInfo merged = Inspect(first);
        EXPECT_EQ(merged.kind, kPoolBlockFree) << firstThenSecond;
        EXPECT_EQ(merged.payloadSize, 64u + 16u + 128u) << firstThenSecond;
        EXPECT_TRUE(PoolFree(keep));
    }
}

TEST_F(FreshPool, ReusedBlockReadsAsZeros)
{
    // One size on each side of the 32768 threshold, so both in-chunk and heap memory are checked.
    for (uint32_t size : {48u, 40000u}) {
        auto* p = static_cast<unsigned char*>(Alloc(size));
        // Dirties the whole block, so zeros afterwards can only come from the pool clearing it.
        std::memset(p, 0xAB, size);
        ASSERT_TRUE(PoolFree(p));
        auto* again = static_cast<unsigned char*>(Alloc(size));
        // Only the in-chunk block must come back at the same address; for the large one just the
        // contents count.
        if (size <= 32768) {
            EXPECT_EQ(again, p);
        }
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(again[i], 0) << size << " at " << i;
        ASSERT_TRUE(PoolFree(again));
    }
}

TEST_F(FreshPool, ForeignPointersTouchNothing)
{
    auto* p = static_cast<char*>(Alloc(64));
    int onStack = 0;
    const PoolCounters before = PoolGetCounters();
    // An address outside the pool, one inside a payload, and the start of the block's header. None
    // is a payload start, so PoolFree must refuse each one.
    for (void* foreign : {static_cast<void*>(&onStack), static_cast<void*>(p + 4), static_cast<void*>(p - 16)})
        EXPECT_FALSE(PoolFree(foreign));
    const PoolCounters after = PoolGetCounters();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.splitBlocks, before.splitBlocks);
    EXPECT_EQ(Inspect(p).kind, kPoolBlockInPlace);
    EXPECT_TRUE(PoolFree(p));
    // No allocation comes in between, so the block is still free at this point.
    EXPECT_FALSE(PoolFree(p)); // a second free finds a free block
}

TEST_F(FreshPool, FullChunkTableAnswersFalseWithAnErrorLine)
{
    // The threshold of 1000 keeps 900-byte blocks in the chunks. After one of them and its 16-byte
    // header, 1024 - 916 = 108 bytes remain: too few for another 900, enough for 40.
    Restart(1024, 1000);
    // Must exist before the loop, whose last, failing allocation writes the error line.
    HostErrorCapture errors;
    std::vector<void*> blocks;
    void* p = nullptr;
    // Each 900-byte block takes a whole 1 KB chunk.
    while (PoolAlloc(900, &p))
        blocks.push_back(p);
    EXPECT_EQ(blocks.size(), kPoolMaxChunks);
    EXPECT_NE(errors.Text().find("chunk table is full"), std::string::npos) << errors.Text();
    // Smaller blocks still fit the rest of the chunks.
    EXPECT_TRUE(PoolAlloc(40, &p));
    blocks.push_back(p);
    for (void* block : blocks)
        EXPECT_TRUE(PoolFree(block));
}

TEST_F(FreshPool, InitialisedOnceUntilShutdown)
{
    EXPECT_TRUE(PoolInit(1048576, 32768)); // the window framework's request is ignored
    EXPECT_EQ(PoolGetCounters().chunkSize, kPoolDefaultChunkSize);
    OwnerSystemShutdown();
    void* p = nullptr;
    // PoolAlloc does not start the pool by itself, unlike the owner calls below.
    EXPECT_FALSE(PoolAlloc(4, &p));
    // The first owner brings the pool back with its defaults.
    OwnerContext owner;
    OwnerOpen(&owner);
    EXPECT_NE(OwnerAlloc(&owner, 4), nullptr);
    EXPECT_EQ(PoolGetCounters().chunks, 2u);
    OwnerClose(&owner);
}

TEST_F(FreshPool, OwnersReleaseTheirBlocks)
{
    OwnerContext* owner = OwnerNew();
    // Read once the owner exists, so that the later differences count block links only.
    const uint32_t links = OwnerLinksInUse();
    // Unlike PoolAlloc, which gives a 4-byte block for 0, an owner answers null and counts
    // nothing.
    EXPECT_EQ(OwnerAlloc(owner, 0), nullptr);
    void* a = OwnerAlloc(owner, 10);
    // Six bytes take in the terminating zero, which EXPECT_STREQ needs.
    void* b = OwnerAllocCopy(owner, 6, "hello");
    void* c = OwnerAlloc(owner, 50000);
    EXPECT_STREQ(static_cast<char*>(b), "hello");
    EXPECT_EQ(owner->count, 3);
    EXPECT_EQ(OwnerLinksInUse(), links + 3);

    OwnerContext other;
    OwnerOpen(&other);
    EXPECT_FALSE(OwnerRelease(&other, a)); // not its block
    EXPECT_EQ(Inspect(a).kind, kPoolBlockInPlace);
    EXPECT_TRUE(OwnerRelease(owner, b));
    EXPECT_EQ(owner->count, 2);

    // Frees a and c, which are still held, and gives back their links. The context itself stays
    // readable until OwnerDelete.
    OwnerClose(owner);
    EXPECT_EQ(owner->state, kStateClosed);
    EXPECT_EQ(OwnerLinksInUse(), links);
    // Holds while both contexts still exist, so a context is not itself a live pool block.
    EXPECT_EQ(PoolGetCounters().liveBlocks, 0);
    EXPECT_EQ(OwnerAlloc(owner, 4), nullptr); // closed
    OwnerClose(owner);                        // closing again does nothing
    OwnerDelete(owner);
    (void)c;
    OwnerClose(&other);
}

TEST_F(FreshPool, TwoThreadsMakeAndFreeTextsAtOnce)
{
    TextOwner* shared = ProcessTextOwnerCreate();
    const uint32_t links = OwnerLinksInUse();
    // Both threads contend for the shared owner, while each has an owner of its own on the same
    // pool.
    auto work = [shared](int seed) {
        TextOwner* own = TextOwnerNew();
        std::vector<char*> kept;
        for (int i = 0; i < 2000; ++i) {
            const std::string word = "text " + std::to_string(seed) + "/" + std::to_string(i);
            char* a = TextDup(shared, word.c_str());
            char* b = TextConcat(own, a, ";tail");
            if (!a || !b || std::string(b) != word + ";tail")
                ADD_FAILURE() << "wrong text at " << i;
            // Only after TextConcat has read a.
            TextRelease(shared, a);
            if (i % 3 == 0)
                kept.push_back(b);
            else
                TextRelease(own, b);
            // Above the 32768 threshold, so large blocks are made under contention too.
            if (i % 100 == 0)
                kept.push_back(static_cast<char*>(TextAlloc(own, 40000)));
        }
        // Frees what was kept: 667 texts and 20 large blocks per thread. The vector only holds the
        // pointers.
        TextOwnerDelete(own);
    };
    std::thread one(work, 1);
    std::thread two(work, 2);
    one.join();
    two.join();
    // Read after both joins, when no other thread can change the count.
    EXPECT_EQ(shared->context.count, 0);
    EXPECT_EQ(OwnerLinksInUse(), links);
    EXPECT_EQ(PoolGetCounters().liveBlocks, 0);
    EXPECT_EQ(PoolGetCounters().largeBlocks, 0u);
}

} // namespace
} // namespace waymark
