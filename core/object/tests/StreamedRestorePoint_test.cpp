// Restore points: taken only from file streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/object/XoStreamed.h"
#include "core/stream/XoStream.h"

namespace {

// A stream that records chunk calls; its class answers as a file stream
// when asked to.
class RecordingStream : public XoStream {
public:
    // The descriptor passed in is what GetCD returns, and with it the test picks whether the
    // stream counts as a file.
    explicit RecordingStream(ClassDesc* cd) : cd_(cd) {}
    ClassDesc* GetCD() const override { return cd_; }
    bool OpenURL(const char*) override { return true; }
    const char* GetCurrentURL() const override { return "scene.tre"; }
    uint32_t GetLevelOfDetail() const override { return 0; }
    int64_t GetCurrentPosition() const override { return position; }
    int32_t ReadBlock(void*, int32_t) override { return 0; }
    XoStreamed* ReadReference() override { return nullptr; }
    bool Skip(int64_t) override { return true; }
    // Drops the data and only moves the position on.
    bool WriteBlock(const void*, int32_t count) override
    {
        position += count;
        return true;
    }
    bool WriteReference(XoStreamed*) override { return true; }
    // Logs the chunk and moves 8 bytes on, as a chunk header would, even when accept_chunks makes
    // it report failure.
    bool StartChunk(uint32_t id, const char* description) override
    {
        chunks.push_back(id);
        descriptions.push_back(description);
        position += 8;
        return accept_chunks;
    }
    bool EndChunk() override { return true; }
    bool WriteObject(XoStreamed*) override { return true; }
    bool WriteObjectData(XoStreamed*) override { return true; }
    bool WriteObjectChunk(XoStreamed*, uint32_t) override { return true; }
    void ReplaceReferences(XoStreamed*, XoStreamed*) override {}

    ClassDesc* cd_;
    int64_t position = 100;
    bool accept_chunks = true;
    std::vector<uint32_t> chunks;
    std::vector<std::string> descriptions;
};

// A stream returning this descriptor is taken for a file stream; one returning XoBasic::_CD is
// not.
ClassDesc file_stream_cd(&XoBasic::_CD, nullptr, 0, zeph::ClassId("FileStream"), "FileStream", 2000, "",
                         nullptr, "", true);

// Makes SetRestorePoint callable from the tests.
class Saver : public XoStreamed {
public:
    using XoStreamed::SetRestorePoint;
};

TEST(XoStreamed, RestorePointChunkKeepsFileAndPositionOnlyFromFileStreams)
{
    StrongPtr<XoStreamed> obj = new XoStreamed;
    RecordingStream file(&file_stream_cd);
    EXPECT_TRUE(obj->ProcessChunk(&file, XoStreamed::_ID));
    EXPECT_STREQ(obj->GetRestoreURL(), "scene.tre");
    // The stream's starting position: processing the chunk keeps where the stream stands.
    EXPECT_EQ(obj->GetRestorePosition(), 100);

    RecordingStream memory(&XoBasic::_CD);
    EXPECT_TRUE(obj->ProcessChunk(&memory, XoStreamed::_ID));
    // A chunk from a stream that is no file clears the earlier restore point instead of leaving
    // the old file name in place.
    EXPECT_EQ(obj->GetRestoreURL(), nullptr);

    // An unknown chunk id is refused, and with no restore point left there is nothing for
    // RestoreFileData to reload.
    EXPECT_FALSE(obj->ProcessChunk(&file, XoStreamed::_ID + 1));
    EXPECT_FALSE(obj->RestoreFileData());
}

TEST(XoStreamed, SetRestorePointWritesAnEmptyChunkAndWriteFlag16ForgetsIt)
{
    Saver saver;
    RecordingStream file(&file_stream_cd);
    ASSERT_TRUE(saver.SetRestorePoint(&file));
    ASSERT_EQ(file.chunks.size(), 1u);
    EXPECT_EQ(file.chunks[0], XoStreamed::_ID);
    EXPECT_EQ(file.descriptions[0], "FileData restore point");
    // The start at 100 plus the 8 bytes of the chunk header, so the position is taken after the
    // chunk was started.
    EXPECT_EQ(saver.GetRestorePosition(), 108);

    // Writing with flags 0 keeps the restore point; 16 drops it.
    EXPECT_TRUE(saver.WriteToStream(&file, 0));
    EXPECT_NE(saver.GetRestoreURL(), nullptr);
    EXPECT_TRUE(saver.WriteToStream(&file, 16));
    EXPECT_EQ(saver.GetRestoreURL(), nullptr);

    // A stream that refuses the chunk makes the call fail, whereas a null stream counts as
    // success.
    file.accept_chunks = false;
    EXPECT_FALSE(saver.SetRestorePoint(&file));
    EXPECT_TRUE(saver.SetRestorePoint(nullptr));
}

} // namespace
