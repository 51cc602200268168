// Objects through real streams: custom properties and extra data, memory
// streams and cloning, restore points.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "StreamTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/XoExtraData.h"
#include "core/object/XoNamed.h"
#include "core/stream/FileStream.h"
#include "core/stream/MemoryStream.h"

using namespace streamtest;

// Sends objects through file streams, memory streams and CloneByStream, and checks what comes
// back. The two classes defined first write one chunk of their own after their base's and, on
// reading, hand foreign chunk ids to the base. MakeConfigured builds a named object with
// properties and two extra data items, and ExpectConfigured checks a copy of it, so the file and
// the clone tests hold the same object to the same rules. Reading creates objects by class id, so
// a class has to be registered before a stream that holds it is read.
ZEPH_CLASS_DESC(StreamTestExtra)
class StreamTestExtra : public XoExtraData {
    ZEPH_DECLARE_CLASS(StreamTestExtra)

    bool WriteToStream(XoStream* stream, uint32_t flags) override
    {
        // The base writes first and under its own chunk ids, such as the link to the next item,
        // which the chain test builds by hand under XoExtraData::_ID.
        XoExtraData::WriteToStream(stream, flags);
        // The payload counts as own data: written without this flag, an item reads back with
        // payload 0, the member's initial value.
        if (flags & ZEPH_LOD_OWN_DATA) {
            stream->StartChunk(_ID, "Test extra");
            stream->WriteInt(payload);
            stream->EndChunk();
        }
        return true;
    }
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override
    {
        // Foreign ids must reach the base, or the successor link would be lost and a chain of two
        // items would read back as one.
        if (chunk_id != _ID)
            return XoExtraData::ProcessChunk(stream, chunk_id);
        payload = stream->ReadInt();
        return true;
    }

    int32_t payload = 0;
};
ZEPH_IMPLEMENT_CLASS(StreamTestExtra, XoExtraData, "Stream test extra data", "zeph tests")

// Keeps bulk data after a restore point, to be reloaded from its file.
ZEPH_CLASS_DESC(StreamRestorable)
class StreamRestorable : public StreamTestNode {
    ZEPH_DECLARE_CLASS(StreamRestorable)
    static constexpr uint32_t kBulkChunk = _ID + 1;

    bool WriteToStream(XoStream* stream, uint32_t flags) override
    {
        StreamTestNode::WriteToStream(stream, flags);
        if (flags & ZEPH_LOD_OWN_DATA) {
            // The order matters: the point is set after the node's chunks and directly before the
            // bulk chunk, so a reload from there meets the bulk value and not the value, text or
            // children written earlier.
            SetRestorePoint(stream);
            stream->StartChunk(kBulkChunk, "Bulk");
            stream->WriteInt(bulk);
            stream->EndChunk();
        }
        return true;
    }
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override
    {
        if (chunk_id != kBulkChunk)
            return StreamTestNode::ProcessChunk(stream, chunk_id);
        // Runs for the first reading and again for RestoreFileData, so it has to overwrite the
        // member and must not add to it.
        bulk = stream->ReadInt();
        return true;
    }

    int32_t bulk = 0;
};
ZEPH_IMPLEMENT_CLASS(StreamRestorable, StreamTestNode, "Stream test restorable", "zeph tests")

namespace {

void Register(ClassDesc* cd)
{
    // Compares with the descriptor itself and not just with null, so a second call for the same
    // class does nothing. Tests can therefore register what they need in any order, alone or
    // together.
    if (zeph_FindClassDesc(cd->GetID()) != cd)
        zeph_RegisterClass(cd);
}

// Builds the object that ExpectConfigured knows by heart: a change to a name, a property or a
// payload here has to be made there too.
StrongPtr<XoNamed> MakeConfigured()
{
    Register(&StreamTestExtra::_CD);
    Register(&XoNamed::_CD);
    StrongPtr<XoNamed> owner = new XoNamed("lamp");
    owner->SetProperty("Color", "dark red");
    owner->SetProperty("Count", 3);
    auto* first = new StreamTestExtra;
    first->payload = 11;
    auto* second = new StreamTestExtra;
    second->payload = 22;
    // The order of the two calls is part of the check: 11 is added first and is expected at the
    // head of the chain, with 22 behind it.
    owner->AddExtraData(first);
    owner->AddExtraData(second);
    return owner;
}

// An ASSERT that fails in here leaves this helper but not the calling test, so callers do it last
// or go on with objects that do not depend on it. A null from a failed zeph_cast is caught by the
// first line.
void ExpectConfigured(XoNamed* copy)
{
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetCD(), &XoNamed::_CD);
    EXPECT_STREQ(copy->GetOwnName(), "lamp");
    ASSERT_TRUE(copy->GetPropertyByName("Color"));
    EXPECT_STREQ(copy->GetPropertyByName("Color")->ToString().c_str(), "dark red");
    ASSERT_TRUE(copy->GetPropertyByName("Count"));
    // Count was set as the integer 3 and is compared as text, which makes one form of check do for
    // both properties.
    EXPECT_STREQ(copy->GetPropertyByName("Count")->ToString().c_str(), "3");
    auto* first = zeph_cast<StreamTestExtra>(copy->GetExtraData());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, 11);
    auto* second = zeph_cast<StreamTestExtra>(first->GetNext());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->payload, 22);
    // The chain must end after two items; a link written twice or an item added again would show
    // here.
    EXPECT_EQ(second->GetNext(), nullptr);
}

} // namespace

TEST(ObjectStreaming, CustomPropertiesAndExtraDataTravelWithTheObject)
{
    StrongPtr<XoNamed> owner = MakeConfigured();
    TempDir dir;
    const std::string path = dir.File("configured.tre");
    XoStreamed* list[] = {owner.get()};
    FileStream out;
    ASSERT_TRUE(out.Write(path.c_str(), list, 1));
    // Drops what the writing may have logged, so the empty log at the end speaks for the reading
    // alone.
    Log().Clear();
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    ExpectConfigured(zeph_cast<XoNamed>(in.GetObjectNo(0)));
    EXPECT_TRUE(Log().log.empty());
}

TEST(ObjectStreaming, ExtraDataChainsFromFilesNeitherLoopNorTakeOtherClasses)
{
    Register(&StreamTestExtra::_CD);
    Register(&XoNamed::_CD);
    const uint32_t extra = StreamTestExtra::_ID;
    // Builds the chunk in which an item names its successor by stream id: link(2) means that
    // object 2 follows.
    auto link = [](int32_t id) { return Bytes().Chunk(XoExtraData::_ID, Bytes().I32(id)); };
    TempDir dir;
    const std::string path = dir.File("extra.tre");

    // An item that is its own successor, and two items that would follow
    // each other (the second link comes in a data chunk).
    Bytes self;
    self.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, extra).Raw(link(1).data()));
    Bytes pair;
    pair.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, extra).Raw(link(0).data()));
    pair.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(2, extra).Raw(link(1).data()));
    // A reference resolves only to an object read earlier, so object 1 cannot name object 2 in its
    // own chunk. The data chunk for object 1 comes after both: object 2 already points to 1, and 1
    // -> 2 would now close the ring.
    pair.Chunk(CHUNK_DATA, Bytes().I32(1).U32(extra).Raw(link(2).data()));
    for (const Bytes* body : {&self, &pair}) {
        WriteFile(path, body->Stream());
        Log().Clear();
        FileStream in;
        ASSERT_TRUE(in.Read(path.c_str()));
        auto* first = zeph_cast<XoExtraData>(in.GetObjectNo(0));
        ASSERT_TRUE(first);
        // Checked by hand, at most two links deep, before the search by class below is allowed to
        // follow the chain.
        ASSERT_NE(first->GetNext(), first);
        if (first->GetNext()) {
            ASSERT_NE(first->GetNext()->GetNext(), first);
        }
        // No item is an XoNamed, so the answer must be null, and the call has to come back at all.
        EXPECT_EQ(first->GetNext(XoNamed::_ID), nullptr);
        EXPECT_TRUE(Log().Logged("Extra data chain leads back to itself"));
    }

    // References to objects of another class are dropped: an interface's
    // head and an item's successor can only be extra data.
    Bytes other;
    other.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, StreamTestNode::_ID));
    // The head of the extra data chain names object 1, a plain node. Object 3 below names the same
    // node as its successor, so both places where a wrong class could slip in are covered.
    other.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(2, XoNamed::_ID).Chunk(XoInterface::kExtraDataChunk, Bytes().I32(1)));
    other.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(3, extra).Raw(link(1).data()));
    WriteFile(path, other.Stream());
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    // Stream ids count from 1 and GetObjectNo from 0, so object 2 is entry 1 and object 3 is entry
    // 2.
    auto* named = zeph_cast<XoNamed>(in.GetObjectNo(1));
    auto* item = zeph_cast<XoExtraData>(in.GetObjectNo(2));
    ASSERT_TRUE(named && item);
    EXPECT_EQ(named->GetExtraData(), nullptr);
    EXPECT_EQ(item->GetNext(), nullptr);
}

TEST(ObjectStreaming, CloneByStreamMakesAnEqualObjectWithOneReference)
{
    StrongPtr<XoNamed> owner = MakeConfigured();
    StrongPtr<XoStreamed> copy = owner->CloneByStream(0);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), static_cast<XoStreamed*>(owner.get()));
    // The one reference is the one held by copy: the reading inside the clone must have let go of
    // its own, or the object would never be freed.
    EXPECT_EQ(copy->GetRefCount(), 1);
    ExpectConfigured(zeph_cast<XoNamed>(copy.get()));

    // A graph clones whole.
    StrongPtr<StreamTestNode> root = new StreamTestNode;
    root->value = 1;
    root->AddChild(2)->text = "two";
    StrongPtr<XoStreamed> tree = root->CloneByStream(0);
    auto* clone = zeph_cast<StreamTestNode>(tree.get());
    ASSERT_TRUE(clone);
    ASSERT_EQ(clone->children.Count(), 1);
    EXPECT_STREQ(clone->children[0]->text.c_str(), "two");
    // The parent must be the new root; a pointer to the old one would mean that the reference was
    // carried over and not resolved in the copy.
    EXPECT_EQ(clone->children[0]->parent, clone);

    // An object of a class that cannot be created again gives none.
    StrongPtr<StreamUnregistered> stranger = new StreamUnregistered;
    // Writing such an object works, but reading skips its class as unregistered, which leaves
    // nothing to return.
    EXPECT_FALSE(stranger->CloneByStream(0));
}

TEST(ObjectStreaming, MemoryStreamsMeasureExactlyAndRefuseWhatDoesNotFit)
{
    StrongPtr<StreamTestNode> node = new StreamTestNode;
    node->value = 7;
    node->text = "a text long enough to make this object some hundred bytes";
    MemoryStream measure;
    ASSERT_TRUE(measure.CreateDummyStream());
    ASSERT_TRUE(measure.WriteObject(node));
    ASSERT_TRUE(measure.CloseStream());
    // Taken after CloseStream, so whatever closing adds is part of the size the real buffer needs.
    const int64_t size = measure.GetCurrentPosition();
    ASSERT_GT(size, 100);

    // One byte less than measured is the tightest case that must fail.
    std::vector<uint8_t> small(static_cast<size_t>(size - 1));
    MemoryStream tight;
    ASSERT_TRUE(tight.CreateStream(small.data(), static_cast<uint32_t>(small.size())));
    // The lack of room may show while writing or not before closing. Either is accepted, but both
    // calls succeeding is not.
    const bool wrote = tight.WriteObject(node);
    EXPECT_FALSE(wrote && tight.CloseStream());

    std::vector<uint8_t> exact(static_cast<size_t>(size));
    MemoryStream fits;
    ASSERT_TRUE(fits.CreateStream(exact.data(), static_cast<uint32_t>(exact.size())));
    ASSERT_TRUE(fits.WriteObject(node));
    ASSERT_TRUE(fits.CloseStream());
    EXPECT_EQ(fits.GetCurrentPosition(), size);

    // Without a size the header bounds the reading: what follows is not read.
    exact.resize(exact.size() + 16, 0xEE);
    MemoryStream in;
    ASSERT_TRUE(in.Read(exact.data()));
    ASSERT_EQ(in.GetObjectCount(), 1);
    EXPECT_EQ(zeph_cast<StreamTestNode>(in.GetObjectNo(0))->value, 7);
}

TEST(ObjectStreaming, MemoryReadingNeverPassesTheGivenMemory)
{
    StrongPtr<StreamTestNode> node = new StreamTestNode;
    node->text = "payload";
    MemoryStream measure;
    ASSERT_TRUE(measure.CreateDummyStream());
    measure.WriteObject(node);
    measure.CloseStream();
    const auto size = static_cast<size_t>(measure.GetCurrentPosition());
    std::vector<uint8_t> whole(size);
    MemoryStream writer;
    ASSERT_TRUE(writer.CreateStream(whole.data(), static_cast<uint32_t>(size)));
    writer.WriteObject(node);
    ASSERT_TRUE(writer.CloseStream());

    // Each cut copy lives in memory of exactly its size: a read past it is
    // a fault the address sanitizer reports.
    for (size_t k = 8; k < size; ++k) {
        SCOPED_TRACE(k);
        std::unique_ptr<uint8_t[]> cut(new uint8_t[k]);
        std::memcpy(cut.get(), whole.data(), k);
        Log().Clear();
        MemoryStream in;
        // A cut stream still counts as read; the log message is what tells that it was truncated.
        EXPECT_TRUE(in.Read(cut.get(), static_cast<uint32_t>(k)));
        EXPECT_TRUE(Log().Logged("Stream is truncated: zeph://memory"));
    }
    // A header without size gives no bound: such memory is refused.
    std::vector<uint8_t> unsized = whole;
    // Bytes 0 to 3 are the header chunk's id and 4 to 7 its size. Four times 0xFF makes the size
    // -1, the mark of the unsized layout.
    unsized[4] = unsized[5] = unsized[6] = unsized[7] = 0xFF;
    MemoryStream in;
    EXPECT_FALSE(in.Read(unsized.data()));
    // The same bytes are accepted once the caller gives their length, since the bound then comes
    // from there.
    EXPECT_TRUE(in.Read(unsized.data(), static_cast<uint32_t>(unsized.size())));
}

TEST(ObjectStreaming, RestorePointsReloadFromFilesOnly)
{
    Register(&StreamRestorable::_CD);
    StrongPtr<StreamRestorable> saved = new StreamRestorable;
    saved->value = 5;
    saved->bulk = 4242;
    TempDir dir;
    const std::string path = dir.File("restore.tre");
    XoStreamed* list[] = {saved.get()};
    FileStream out;
    ASSERT_TRUE(out.Write(path.c_str(), list, 1));

    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    StrongPtr<StreamRestorable> loaded = zeph_cast<StreamRestorable>(in.GetObjectNo(0));
    ASSERT_TRUE(loaded);
    EXPECT_STREQ(loaded->GetRestoreURL(), path.c_str());
    EXPECT_GT(loaded->GetRestorePosition(), 0);
    // Cleared first, so the 4242 found afterwards can only have come from the file.
    loaded->bulk = 0;
    EXPECT_TRUE(loaded->RestoreFileData());
    EXPECT_EQ(loaded->bulk, 4242);

    // A file cut before the restore point, then no file at all: false, and
    // the object keeps what it has.
    loaded->bulk = 7;
    std::vector<uint8_t> bytes = ReadFile(path);
    // Leaves the file one byte short of the restore point: with the point at 200, 199 bytes remain
    // and the position lies beyond the end.
    bytes.resize(static_cast<size_t>(loaded->GetRestorePosition()) - 1);
    WriteFile(path, bytes);
    EXPECT_FALSE(loaded->RestoreFileData());
    std::remove(path.c_str());
    EXPECT_FALSE(loaded->RestoreFileData());
    // Both failed attempts are covered by this check, since bulk was set to 7 before the first.
    EXPECT_EQ(loaded->bulk, 7);

    // A copy read from memory has no restore point.
    StrongPtr<XoStreamed> copy = saved->CloneByStream(0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetRestoreURL(), nullptr);
    EXPECT_FALSE(copy->RestoreFileData());
}
