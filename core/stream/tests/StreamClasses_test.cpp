// Every registered streamable class through a stream that can go back and
// one that cannot: the two layouts must carry the same chunks, the byte
// counter must measure the second one exactly, and both must read back to
// an object that writes the same bytes again. Classes added later are
// picked up from the class service.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/ClassDesc.h"
#include "core/object/XoAggregated.h"
#include "core/stream/FileStream.h"

using namespace streamtest;

namespace {

// A file stream that notes where each chunk's payload starts and ends, in
// the order the chunks end.
class ChunkRecorder : public FileStream {
public:
    struct Mark {
        uint32_t id;
        int64_t start;
        int64_t end;
    };

    bool StartChunk(uint32_t id, const char* description) override
    {
        if (!FileStream::StartChunk(id, description))
            return false;
        open_.push_back(Mark{id, GetCurrentPosition(), -1});
        return true;
    }
    bool EndChunk() override
    {
        if (!open_.empty()) {
            Mark mark = open_.back();
            open_.pop_back();
            mark.end = GetCurrentPosition();
            ended.push_back(mark);
        }
        return FileStream::EndChunk();
    }

    std::vector<Mark> ended;

private:
    std::vector<Mark> open_;
};

bool ClosedByStop(uint32_t id) { return id == CHUNK_OBJECT || id == CHUNK_DATA || id == CHUNK_HEADER; }

// The layout a sink that cannot go back gives for the same writing: every
// size -1, and a stop chunk after each object, data and header chunk.
std::vector<uint8_t> UnsizedForm(std::vector<uint8_t> sized, const std::vector<ChunkRecorder::Mark>& marks)
{
    std::vector<std::vector<int>> stops(sized.size() + 1);
    for (size_t k = 0; k < marks.size(); ++k) {
        const auto& m = marks[k];
        for (int64_t i = m.start - 4; i < m.start; ++i)
            sized[static_cast<size_t>(i)] = 0xFF;
        if (ClosedByStop(m.id))
            stops[static_cast<size_t>(m.end)].push_back(static_cast<int>(k));
    }
    static const uint8_t stop[8] = {'s', 't', 'o', 'p', 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> out;
    for (size_t i = 0; i <= sized.size(); ++i) {
        for (size_t n = 0; n < stops[i].size(); ++n)
            out.insert(out.end(), stop, stop + 8);
        if (i < sized.size())
            out.push_back(sized[i]);
    }
    return out;
}

// The streamable classes the class service knows, abstract ones left out,
// and the test classes that misread on purpose.
std::vector<ClassDesc*> StreamableClasses()
{
    const std::string skipped[] = {
        "StreamShortReader",
        "StreamLongReader",
    };
    std::vector<ClassDesc*> classes;
    for (int32_t i = 0; i < zeph_GetClassDescCount(); ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        if (!cd || cd->IsAbstract() || !cd->IsKindOfID(XoStreamed::_ID))
            continue;
        bool skip = false;
        for (const std::string& name : skipped)
            skip = skip || name == cd->GetNameText();
        if (!skip)
            classes.push_back(cd);
    }
    return classes;
}

// Objects that register themselves (front ends) are taken out again.
void Release(StrongPtr<XoStreamed>& object)
{
    if (auto* aggregated = zeph_cast<XoAggregated>(object.get()))
        if (aggregated->IsRegistered())
            aggregated->UnregisterWithService();
    object = nullptr;
}

StrongPtr<XoStreamed> ReadFirst(const std::string& path)
{
    FileStream in;
    EXPECT_TRUE(in.Read(path.c_str()));
    return StrongPtr<XoStreamed>(in.GetObjectNo(0));
}

std::vector<uint8_t> WriteSized(XoStreamed* object, uint32_t flags, const std::string& path)
{
    XoStreamed* list[] = {object};
    FileStream out;
    out.SetLevelOfDetail(flags);
    EXPECT_TRUE(out.Write(path.c_str(), list, 1));
    return ReadFile(path);
}

} // namespace

TEST(StreamClasses, EveryStreamableClassRoundTripsSizedAndUnsized)
{
    const std::vector<ClassDesc*> classes = StreamableClasses();
    // The core's own streamable classes at least.
    ASSERT_GT(classes.size(), 20u);
    TempDir dir;
    for (ClassDesc* cd : classes) {
        for (const uint32_t flags : {0u, ZEPH_LOD_FLAT | ZEPH_LOD_DEFAULT}) {
            SCOPED_TRACE(std::string(cd->GetNameText()) + (flags ? " flat" : ""));
            StrongPtr<XoStreamed> object = zeph_cast<XoStreamed>(static_cast<XoBasic*>(zeph_CreateClass(cd->GetID())));
            ASSERT_TRUE(object);
            ChunkRecorder file;
            BothLayouts written;
            ASSERT_NO_FATAL_FAILURE(WriteBothLayouts(file, object, flags, dir.path().string(), written));
            const std::vector<uint8_t>& sized_bytes = written.sized;
            EXPECT_EQ(written.unsized, UnsizedForm(sized_bytes, file.ended)) << "the writers stop early";
            EXPECT_EQ(written.counted, static_cast<int64_t>(written.unsized.size()));

            // Both forms read back to an object that writes the same bytes.
            Log().Clear();
            StrongPtr<XoStreamed> from_sized = ReadFirst(written.sized_path);
            StrongPtr<XoStreamed> from_unsized = ReadFirst(written.unsized_path);
            ASSERT_TRUE(from_sized && from_unsized);
            EXPECT_EQ(from_sized->GetCD(), cd);
            EXPECT_EQ(from_unsized->GetCD(), cd);
            EXPECT_TRUE(Log().log.empty()) << Log().log.front();
            EXPECT_EQ(WriteSized(from_sized, flags, dir.File("again.tre")), sized_bytes);
            EXPECT_EQ(WriteSized(from_unsized, flags, dir.File("again.tre")), sized_bytes);
            Release(object);
            Release(from_sized);
            Release(from_unsized);
        }
    }
}
