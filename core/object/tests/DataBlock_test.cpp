// Data blocks: locking, sizing, cloning, failed allocations and the
// "Network DataBlock" chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/ZephErrors.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoDataBlock.h"
#include "core/stream/MemoryStream.h"
#include "ByteStream.h"

using namespace objtest;

namespace {
// While positive, each nothrow array allocation fails and counts it down.
int g_failing_allocations = 0;
} // namespace

// The blocks allocate with nothrow new[]; replacing it lets a test make the
// heap refuse.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // Each refusal uses up one count, so a test that sets 1 fails exactly the next such allocation
    // and the ones after it succeed.
    if (g_failing_allocations > 0) {
        --g_failing_allocations;
        return nullptr;
    }
    try {
        // Forwarding to the throwing form keeps the memory fit for the ordinary delete[]. Its
        // exception has to become null here, because this form must not throw.
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Takes its own lock and gives it back, so it also works on a block the test already holds locked.
// A null from Lock was not counted and must not be matched by an Unlock.
Bytes Contents(XoDataBlock& block)
{
    auto* data = static_cast<const unsigned char*>(block.Lock());
    if (!data)
        return {};
    Bytes bytes(data, data + block.GetSize());
    block.Unlock();
    return bytes;
}

void Fill(XoDataBlock& block, const Bytes& bytes)
{
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(block.Allocate(static_cast<int32_t>(bytes.size())));
    // Allocating 0 bytes has freed the block, so Lock would give null and there is nothing to copy
    // to.
    if (bytes.empty())
        return;
    std::memcpy(block.Lock(), bytes.data(), bytes.size());
    block.Unlock();
}


TEST(XoSimpleDataBlock, LockingGuardsEveryChange)
{
    XoSimpleDataBlock block;
    EXPECT_EQ(block.Lock(), nullptr); // empty: not counted
    EXPECT_EQ(block.Unlock(), 0u);
    EXPECT_EQ(block.GetSize(), 0);

    Fill(block, {1, 2, 3});
    void* data = block.Lock();
    ASSERT_NE(data, nullptr);
    // Locks nest and return the same address. Until the count is back at 0, no call may move,
    // resize or free the bytes.
    EXPECT_EQ(block.Lock(), data);
    EXPECT_FALSE(block.Allocate(8));
    EXPECT_FALSE(block.Resize(8));
    EXPECT_FALSE(block.Free());
    EXPECT_FALSE(block.Allocate(0)); // a size below 1 is a Free, refused too
    EXPECT_FALSE(block.Resize(-1));
    EXPECT_EQ(Contents(block), (Bytes{1, 2, 3}));
    // Unlock returns the locks that remain: two were taken, so it gives 1, then 0. One call too
    // many stays at 0 instead of wrapping round.
    EXPECT_EQ(block.Unlock(), 1u);
    EXPECT_EQ(block.Unlock(), 0u);
    EXPECT_EQ(block.Unlock(), 0u);

    EXPECT_TRUE(block.Allocate(8));
    EXPECT_EQ(block.GetSize(), 8);
    EXPECT_TRUE(block.Resize(0));
    EXPECT_EQ(block.GetSize(), 0);
    EXPECT_EQ(block.Lock(), nullptr);
    EXPECT_TRUE(block.Free());
}

TEST(XoSimpleDataBlock, ResizeKeepsTheLeadingBytes)
{
    const struct {
        Bytes before;
        int32_t size;
        // How many leading bytes must survive: the smaller of the old and new size. Growing 4
        // bytes to 10 keeps 4, and the other 6 are not checked, since their values are not
        // promised.
        size_t kept;
    } cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 4},
        {{0, 1, 2, 3}, 10, 4},
        {{}, 5, 0},
        {{7, 7}, 2, 2},
    };
    for (const auto& t : cases) {
        XoSimpleDataBlock block;
        Fill(block, t.before);
        ASSERT_TRUE(block.Resize(t.size));
        ASSERT_EQ(block.GetSize(), t.size);
        const Bytes after = Contents(block);
        EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(t.kept)),
                  Bytes(t.before.begin(), t.before.begin() + static_cast<std::ptrdiff_t>(t.kept)));
    }
}

TEST(XoSimpleDataBlock, CloneCopiesTheBytes)
{
    XoSimpleDataBlock source;
    Fill(source, {5, 6, 7});
    StrongPtr<XoDataBlock> copy = source.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCD(), &XoSimpleDataBlock::_CD);
    EXPECT_EQ(Contents(*copy), (Bytes{5, 6, 7}));
    // Both blocks are locked while the addresses are compared, and each lock is given back below.
    EXPECT_NE(copy->Lock(), source.Lock());
    copy->Unlock();
    EXPECT_EQ(source.Unlock(), 0u); // the clone left the source unlocked

    XoSimpleDataBlock empty;
    StrongPtr<XoDataBlock> empty_copy = empty.Clone();
    // Cloning an empty block gives an empty block. Null is kept for a clone that failed, as the
    // next test shows.
    ASSERT_NE(empty_copy, nullptr);
    EXPECT_EQ(empty_copy->GetSize(), 0);
}

TEST(XoSimpleDataBlock, AFailedAllocationIsReportedAndChangesNothing)
{
    XoSimpleDataBlock block;
    Fill(block, {1, 2, 3});

    g_failing_allocations = 1;
    EXPECT_FALSE(block.Allocate(16));
    // A count of 0 shows that the refusal really took place, so the old contents survived a failed
    // allocation and not a skipped one.
    EXPECT_EQ(g_failing_allocations, 0);
    EXPECT_EQ(Contents(block), (Bytes{1, 2, 3}));

    // Growing needs new memory too; when that is refused, the old bytes and size must still be
    // there.
    g_failing_allocations = 1;
    EXPECT_FALSE(block.Resize(16));
    EXPECT_EQ(Contents(block), (Bytes{1, 2, 3}));

    g_failing_allocations = 1;
    // The copy's memory is refused, so the result is null and not an empty block that could pass
    // for a good copy.
    EXPECT_EQ(block.Clone(), nullptr);
    EXPECT_EQ(block.Unlock(), 0u);
    EXPECT_EQ(g_failing_allocations, 0);
}

TEST(XoDataBlock, ChunkPayloadAndDescription)
{
    XoSimpleDataBlock block;
    Fill(block, {0xA1, 0xB2, 0xC3});
    ByteStream out;
    EXPECT_TRUE(block.WriteToStream(&out, 2));
    // The chunk holds its id, its length and the payload. The length is 7: four bytes for the
    // block size and three of data.
    EXPECT_EQ(out.data, Le32(0x01F1F73A) + Le32(7) + Le32(3) + Bytes({0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(out.descriptions, std::vector<std::string>{"Network DataBlock"});
    EXPECT_EQ(block.Unlock(), 0u);

    ByteStream without_flag;
    // 0x25 is 32 + 4 + 1, so the bit with value 2 that asks for the object's own data is clear.
    // Writing nothing still counts as success.
    EXPECT_TRUE(block.WriteToStream(&without_flag, 0x25));
    EXPECT_TRUE(without_flag.data.empty());

    XoSimpleDataBlock empty;
    ByteStream none;
    EXPECT_TRUE(empty.WriteToStream(&none, 2));
    EXPECT_TRUE(none.data.empty());
}

TEST(XoDataBlock, ReadingTheChunk)
{
    const Bytes old = {9, 9, 9};
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Two full pieces and 5 bytes more, so the reader needs a third, partial read.
    Bytes large(static_cast<size_t>(XoDataBlock::kStreamedPiece) * 2 + 5);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<unsigned char>(i * 7);
    const auto large_size = static_cast<int32_t>(large.size());
    const struct {
        const char* name;
        Bytes payload;
        bool locked;
        int failing_allocations;
        Bytes expected;
        // Counts the size word too: ten bytes of data consume 4 + 10 = 14. A block that cannot
        // take its data still consumes it, so that the stream stays in step; the extra 0xEE in
        // some rows must stay unread.
        int64_t consumed;
        const char* error; // null: the block reports nothing
    } cases[] = {
        {"ten bytes", Le32(10) + ten, false, 0, ten, 14, nullptr},
        {"size 0 frees", Le32(0), false, 0, {}, 4, nullptr},
        {"negative size frees", Le32(-7), false, 0, {}, 4, nullptr},
        {"locked block skips the bytes", Le32(2) + Bytes{1, 2} + Bytes{0xEE}, true, 0, old, 6, nullptr},
        {"locked block, size 0", Le32(0), true, 0, old, 4, nullptr},
        {"no memory skips the bytes", Le32(2) + Bytes{1, 2}, false, 1, old, 6, nullptr},
        {"short data keeps nothing", Le32(5) + Bytes{1, 2}, false, 0, {}, 6, nullptr},
        // Without a chunk size to check against, large blocks are read in
        // pieces before they are allocated: a large size with few bytes
        // behind it never gets its allocation.
        {"large block", Le32(large_size) + large + Bytes{0xEE}, false, 0, large, 4 + large_size, nullptr},
        {"large size, short data", Le32(0x7FFFFFFF) + Bytes{1, 2, 3}, false, 0, {}, 7, nullptr},
        {"large block, locked", Le32(large_size) + large, true, 0, old, 4 + large_size, nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        XoSimpleDataBlock block;
        // The old contents tell the two outcomes apart: a locked block or refused memory keeps
        // them, while short data leaves the block empty.
        Fill(block, old);
        if (t.locked)
            block.Lock();
        ByteStream in(t.payload);
        const int32_t errors = zeph::zeph_GetErrorsCount();
        // Set only after Fill, which needs an allocation of its own, and cleared right after the
        // read so that no refusal reaches the checks or the next row.
        g_failing_allocations = t.failing_allocations;
        EXPECT_TRUE(block.ProcessChunk(&in, XoDataBlock::kDataBlockChunk));
        g_failing_allocations = 0;
        if (t.error) {
            const errorstruct_t* last = zeph::zeph_GetErrorNo(zeph::zeph_GetErrorsCount() - 1);
            ASSERT_NE(last, nullptr);
            EXPECT_STREQ(last->text, t.error);
        } else {
            EXPECT_EQ(zeph::zeph_GetErrorsCount(), errors);
        }
        EXPECT_EQ(in.pos, t.consumed);
        // Holds for a claimed size of 0x7FFFFFFF as well: no single read may ask for more than one
        // piece.
        EXPECT_LE(in.largest_read, XoDataBlock::kStreamedPiece);
        if (t.locked) {
            EXPECT_EQ(block.Unlock(), 0u);
        }
        EXPECT_EQ(Contents(block), t.expected);
        EXPECT_EQ(block.GetSize(), static_cast<int32_t>(t.expected.size()));
    }

    XoSimpleDataBlock block;
    ByteStream in(Le32(1));
    // A foreign chunk id is turned down before any byte is read, so another level can still
    // process the payload.
    EXPECT_FALSE(block.ProcessChunk(&in, XoDataBlock::kDataBlockChunk + 1));
    EXPECT_EQ(in.pos, 0);
}

// Through the real memory stream: the data record of one object.
Bytes WriteToMemory(XoStreamed* object)
{
    // Larger than any record these tests write. After closing, the stream position is the length
    // actually used, and the buffer is cut to it.
    Bytes buffer(4096);
    MemoryStream out;
    EXPECT_TRUE(out.CreateStream(buffer.data(), static_cast<uint32_t>(buffer.size())));
    EXPECT_TRUE(out.WriteObjectData(object));
    EXPECT_TRUE(out.CloseStream());
    buffer.resize(static_cast<size_t>(out.GetCurrentPosition()));
    return buffer;
}

TEST(XoDataBlock, RoundTripThroughAMemoryStream)
{
    const Bytes ten = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    StrongPtr<XoSimpleDataBlock> source = new XoSimpleDataBlock;
    Fill(*source, ten);
    const Bytes written = WriteToMemory(source);
    const Bytes chunk = Le32(0x01F1F73A) + Le32(14) + Le32(10) + ten;
    // The record has framing of its own around the chunk, so the chunk is searched for instead of
    // being expected at a fixed offset.
    EXPECT_NE(std::search(written.begin(), written.end(), chunk.begin(), chunk.end()), written.end());

    StrongPtr<XoSimpleDataBlock> target = new XoSimpleDataBlock;
    MemoryStream in;
    EXPECT_TRUE(in.ReadSendDataTo(written.data(), static_cast<uint32_t>(written.size()), target));
    EXPECT_EQ(Contents(*target), ten);

    // An empty block writes no chunk: its data record is 14 bytes shorter,
    // and reading it leaves the target as it was.
    StrongPtr<XoSimpleDataBlock> empty = new XoSimpleDataBlock;
    const Bytes nothing = WriteToMemory(empty);
    // The records differ by the whole chunk: 8 bytes of id and length and 14 of payload, 22 in
    // all.
    EXPECT_EQ(nothing.size() + chunk.size(), written.size());
    MemoryStream again;
    EXPECT_TRUE(again.ReadSendDataTo(nothing.data(), static_cast<uint32_t>(nothing.size()), target));
    EXPECT_EQ(Contents(*target), ten);
}

// A chunk payload made up as it is read: the size, then `size` bytes whose
// value follows from their offset. Nothing but the block being read takes
// memory.
class MadeUpChunk : public ByteStream {
public:
    // The base stream stores only the four bytes of the size word; everything after them is
    // computed on demand.
    explicit MadeUpChunk(int32_t size) : ByteStream(Le32(size)), size_(size) {}
    // Each 4 KiB page of the payload has its own value.
    static unsigned char At(int64_t offset) { return static_cast<unsigned char>(offset >> 12); }
    int32_t ReadBlock(void* buffer, int32_t count) override
    {
        // The size word comes from the stored bytes. One call does not run on from it into the
        // payload, so the size must be read by itself.
        if (pos < 4)
            return ByteStream::ReadBlock(buffer, count);
        // Worked out in 64 bits, as 4 plus a size near the 32-bit limit would overflow an int32_t.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, 4 + int64_t{size_} - pos));
        auto* out = static_cast<unsigned char*>(buffer);
        for (int64_t done = 0; done < n;) {
            const int64_t offset = pos - 4 + done;
            // Fills up to the end of the current page at most: from offset 4000 the run is 96
            // bytes, and the next one starts on page 1 with a new value.
            const int64_t run = std::min<int64_t>(n - done, 4096 - (offset & 4095));
            std::memset(out + done, At(offset), static_cast<size_t>(run));
            done += run;
        }
        pos += n;
        return static_cast<int32_t>(n);
    }
    // Once the size word is read this equals the size exactly, so the reader can see that the
    // claimed size fits its chunk.
    int64_t GetChunkBytesLeft() const override { return 4 + int64_t{size_} - pos; }

private:
    int32_t size_;
};

TEST(XoDataBlock, BlocksOverTwoHundredFiftySixMegabytesReadBack)
{
    // 268435472 bytes, 16 more than 256 MiB, so the block ends just past that border.
    const int32_t size = (256 << 20) + 16;
    MadeUpChunk in(size);
    XoSimpleDataBlock block;
    const int32_t errors = zeph::zeph_GetErrorsCount();
    EXPECT_TRUE(block.ProcessChunk(&in, XoDataBlock::kDataBlockChunk));
    EXPECT_EQ(zeph::zeph_GetErrorsCount(), errors);
    ASSERT_EQ(block.GetSize(), size);
    EXPECT_EQ(in.pos, 4 + int64_t{size});
    const auto* bytes = static_cast<const unsigned char*>(block.Lock());
    // Samples both sides of the first page border, where the value goes from 0 to 1, the first
    // byte past 256 MiB, and the last byte.
    for (const int64_t at : {int64_t{0}, int64_t{4095}, int64_t{4096}, int64_t{1} << 28, int64_t{size} - 1})
        EXPECT_EQ(bytes[at], MadeUpChunk::At(at)) << at;
    block.Unlock();
}

TEST(XoDataBlock, ASizeBeyondItsChunkIsRefusedBeforeAllocating)
{
    const Bytes ten = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    StrongPtr<XoSimpleDataBlock> source = new XoSimpleDataBlock;
    Fill(*source, ten);
    Bytes written = WriteToMemory(source);
    const Bytes chunk = Le32(0x01F1F73A) + Le32(14) + Le32(10);
    auto at = std::search(written.begin(), written.end(), chunk.begin(), chunk.end());
    ASSERT_NE(at, written.end());
    const Bytes lie = Le32(1000000);
    // The block size follows the chunk's id and length, 8 bytes in. Only this word is changed, so
    // the chunk of 14 bytes claims a million bytes of data where 10 can follow.
    std::copy(lie.begin(), lie.end(), at + 8); // the chunk still holds 14 bytes

    StrongPtr<XoSimpleDataBlock> target = new XoSimpleDataBlock;
    Fill(*target, {7});
    MemoryStream in;
    in.ReadSendDataTo(written.data(), static_cast<uint32_t>(written.size()), target);
    // The refusal comes before the old block is given up, so the target keeps its single byte.
    EXPECT_EQ(Contents(*target), Bytes{7});
    bool reported = false;
    // Goes through the whole log, since the report need not be its last entry.
    for (int32_t i = 0; i < zeph::zeph_GetErrorsCount(); ++i)
        if (const errorstruct_t* e = zeph::zeph_GetErrorNo(i))
            reported = reported || std::string(e->text) == "Invalid data block size (1000000)";
    EXPECT_TRUE(reported);
}

} // namespace
