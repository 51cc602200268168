// Vertex data in object streams: the chunk layout, round trips through
// memory and files, reading back from the restore point, and damaged or
// hostile chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/render/XoVertexData.h"
#include "core/stream/FileStream.h"
#include "core/stream/MemoryStream.h"
#include "core/types/LittleEndian.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

constexpr uint32_t VD = XoVertexData::_ID;

StrongPtr<XoVertexData> Make() { return StrongPtr<XoVertexData>(new XoVertexData); }

// Three vertices with every kind of component.
StrongPtr<XoVertexData> Full()
{
    auto vd = Make();
    vd->SetVertexCount(3);
    vd->CreateNormals();
    vd->CreateColors();
    vd->CreateTextureSet(0, 2);
    vd->CreateTextureSet(5, 3);
    vd->_Create(6, 5);
    for (int i = 0; i < 3; ++i) {
        vd->GetVectors()[i] = Vector3(float(i), 1.5f, -float(i));
        vd->GetNormals()[i] = Vector3(0, 1, float(i));
        vd->GetColors()[i] = DColorA(0.25f * float(i), 0.5f, 0.75f, 1.0f);
        vd->GetTextureSetNo(0)[2 * i] = float(i) / 2;
        vd->GetTextureSetNo(0)[2 * i + 1] = 1 - float(i) / 2;
        for (int k = 0; k < 3; ++k)
            vd->GetTextureSetNo(5)[3 * i + k] = float(10 * i + k);
        std::memset(static_cast<unsigned char*>(vd->_GetPtr(6)) + 5 * i, 0x41 + i, 5);
    }
    const uint16_t indices[] = {0, 1, 2, 2, 1, 0};
    std::memcpy(vd->CreateIndices(6), indices, sizeof indices);
    vd->SetGeomType(3);
    return vd;
}

void ExpectSameData(const XoVertexData& a, const XoVertexData& b)
{
    EXPECT_EQ(a.GetGeomType(), b.GetGeomType());
    EXPECT_EQ(a.GetVertexCount(), b.GetVertexCount());
    EXPECT_EQ(a.GetIndexCount(), b.GetIndexCount());
    EXPECT_EQ(a.GetVertexFormat(), b.GetVertexFormat());
    for (int c = 0; c < XoVertexData::kComponentCount; ++c) {
        ASSERT_EQ(a._GetSize(c), b._GetSize(c)) << "component " << c;
        if (a._GetSize(c)) {
            EXPECT_EQ(std::memcmp(a._GetPtr(c), b._GetPtr(c), a._GetSize(c)), 0) << "component " << c;
        }
    }
}

StrongPtr<XoVertexData> ReadBack(const std::vector<uint8_t>& bytes)
{
    return StrongPtr<XoVertexData>(zeph_cast<XoVertexData>(rendertest::Read(bytes)));
}

// The chunk that starts at `at`: id, size and payload, and where the next begins.
struct Chunk {
    uint32_t id;
    std::vector<uint8_t> payload;
};
Chunk ChunkAt(const std::vector<uint8_t>& bytes, size_t& at)
{
    Chunk c{rendertest::Get(bytes, at), {}};
    const uint32_t size = rendertest::Get(bytes, at + 4);
    EXPECT_LE(at + 8 + size, bytes.size());
    if (at + 8 + size > bytes.size())
        return c;
    c.payload.assign(bytes.begin() + long(at) + 8, bytes.begin() + long(at + 8 + size));
    at += 8 + size;
    return c;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        out.resize(out.size() + 4);
        zephTypes::PutU32LE(&out[out.size() - 4], w);
    }
    return out;
}

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

std::vector<uint8_t> ReadFileBytes(const char* path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        unsigned char piece[4096];
        size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, f)) > 0)
            bytes.insert(bytes.end(), piece, piece + got);
        std::fclose(f);
    }
    return bytes;
}

void WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::string DataFile(const char* name) { return std::string(ZEPH_TEST_DATA_DIR) + "/" + name; }

class TempFile {
public:
    TempFile()
    {
        char name[] = "/tmp/zephvdXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path_ = name;
    }
    ~TempFile() { unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

} // namespace

TEST(VertexDataStream, CreatedByClassName)
{
    StrongPtr<XoVertexData> object(zeph_cast<XoVertexData>(zeph_CreateClassByName("XoVertexData")));
    ASSERT_NE(object.get(), nullptr);
}

TEST(VertexDataStream, ChunkLayout)
{
    auto vd = Make();
    vd->SetVertexCount(2);
    vd->GetVectors()[0] = Vector3(1, 2, 3);
    vd->GetVectors()[1] = Vector3(4, 5, 6);
    vd->CreateColors()[1] = DColorA(0.5f, 0.25f, 0.125f, 1.0f);
    vd->CreateIndices(1)[0] = 0x0201;
    vd->SetGeomType(-2);
    vd->_Create(7, 2);
    std::memcpy(vd->_GetPtr(7), "abcd", 4);
    const std::vector<uint8_t> bytes = rendertest::Write(vd);

    // The class id first appears in the object's header, then as the first chunk.
    const long header = rendertest::Find(bytes, VD);
    ASSERT_GE(header, 0);
    const long first = rendertest::Find(bytes, VD, size_t(header) + 4);
    ASSERT_GE(first, 0);
    size_t at = size_t(first);
    const std::vector<Chunk> chunks = {ChunkAt(bytes, at), ChunkAt(bytes, at), ChunkAt(bytes, at),
                                       ChunkAt(bytes, at), ChunkAt(bytes, at), ChunkAt(bytes, at),
                                       ChunkAt(bytes, at), ChunkAt(bytes, at)};
    const uint32_t nan = 0xFFFFFFFF;
    const struct {
        uint32_t id;
        std::vector<uint8_t> payload;
    } expected[] = {
        {VD, Words({0x80 | 0x8 | 0x2 | 0x1, uint32_t(-2)})},
        {XoStreamed::_ID, {}}, // the restore point
        {VD + 1, Words({1, 0x0201})}, // count, then the 16-bit index (padded by the next word's low half)
        {VD + 2, Words({2, Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)})},
        {VD + 3, Words({0})},
        {VD + 4, Words({2, nan, nan, nan, nan, Bits(0.5f), Bits(0.25f), Bits(0.125f), Bits(1)})},
        {VD + 5, Words({0})}, // no texture sets
        {VD + 6, Words({2, 7, 2, 0x64636261})},
    };
    ASSERT_EQ(chunks.size(), std::size(expected));
    for (size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chunks[i].id, expected[i].id);
        std::vector<uint8_t> want = expected[i].payload;
        if (i == 2)
            want.resize(6); // one index is two bytes
        EXPECT_EQ(chunks[i].payload, want);
    }
}

TEST(VertexDataStream, MemoryRoundTripKeepsEveryComponent)
{
    auto vd = Full();
    const std::vector<uint8_t> bytes = rendertest::Write(vd);
    auto copy = ReadBack(bytes);
    ASSERT_TRUE(copy);
    ExpectSameData(*vd, *copy);
    // The read counts as one consumed change; what was read is marked again.
    EXPECT_EQ(copy->GetVersionID(), 2u);
    EXPECT_EQ(copy->GetChanges(), 0x4Fu);
    EXPECT_EQ(copy->GetTextureSetDim(5), 3);

    // Write, read, write again: the same bytes.
    const std::vector<uint8_t> again = rendertest::Write(copy);
    auto third = ReadBack(again);
    ASSERT_TRUE(third);
    ExpectSameData(*vd, *third);
    EXPECT_EQ(rendertest::Write(third), again);
}

// A file stream that cannot go back while writing, as a pipe: every chunk
// stays unsized and is read to its end marker.
class NoSeekFileStream : public FileStream {
public:
    ~NoSeekFileStream() override
    {
        if (IsWriting())
            CloseStream();
    }
    bool SeekBy(int64_t distance) override { return IsWriting() ? false : FileStream::SeekBy(distance); }
};

TEST(VertexDataStream, EmptyObjectRoundTrip)
{
    // Its empty per-vertex chunks are read without complaint, through sized
    // and unsized chunks alike, and the next object is read whole.
    auto empty = Make();
    empty->SetGeomType(4);
    auto full = Full();
    rendertest::Log().clear();
    auto copy = ReadBack(rendertest::Write(empty));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetGeomType(), 4);
    EXPECT_EQ(copy->GetVertexCount(), 0);
    EXPECT_EQ(copy->GetVertexFormat(), 0u);
    EXPECT_TRUE(rendertest::Log().empty()) << rendertest::Log().front();

    TempFile file;
    {
        XoStreamed* objects[] = {empty.get(), full.get()};
        NoSeekFileStream out;
        out.Write(file.path(), objects, 2); // its answer is the stream layer's business
    }
    FileStream in;
    in.Read(file.path());
    ASSERT_EQ(in.GetObjectCount(), 2);
    auto* first = zeph_cast<XoVertexData>(in.GetObjectNo(0));
    auto* second = zeph_cast<XoVertexData>(in.GetObjectNo(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetGeomType(), 4);
    ExpectSameData(*full, *second);
    EXPECT_TRUE(rendertest::Log().empty()) << rendertest::Log().front();
}

TEST(VertexDataStream, IndicesThatNameNoVertexAreDropped)
{
    const struct {
        const char* name;
        int32_t type;
        std::vector<uint16_t> indices;
        bool kept;
    } cases[] = {
        {"triangles", 3, {0, 1, 2, 2, 1, 0}, true},
        {"index equal to the count", 3, {0, 1, 3}, false},
        {"index far out", 3, {0, 1, 0xFFFF}, false},
        // Length-prefixed strips: the run lengths are no vertex numbers.
        {"strips", -3, {3, 0, 1, 2, 0, 2, 1, 0}, true},
        {"strip longer than the indices", -3, {9, 0, 1, 2}, false},
        {"strip index out", -3, {3, 0, 1, 5}, false},
        {"list after the strips", -3, {0, 2, 1, 4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto vd = Make();
        vd->SetVertexCount(3);
        vd->SetGeomType(c.type);
        std::memcpy(vd->CreateIndices(int32_t(c.indices.size())), c.indices.data(), 2 * c.indices.size());
        rendertest::Log().clear();
        auto copy = ReadBack(rendertest::Write(vd));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetVertexCount(), 3);
        EXPECT_EQ(copy->GetIndexCount(), c.kept ? int32_t(c.indices.size()) : 0);
        EXPECT_EQ(copy->GetIndices() != nullptr, c.kept);
        EXPECT_EQ(rendertest::Logged("Vertex indices beyond the 3 vertices in vertex data"), !c.kept);
    }
    // Positions before indices (the reverse of the written order): the
    // indices are checked as they arrive.
    auto vd = Make();
    vd->SetVertexCount(3);
    vd->SetGeomType(3);
    const uint16_t far[] = {0, 1, 7};
    std::memcpy(vd->CreateIndices(3), far, sizeof far);
    const std::vector<uint8_t> bytes = rendertest::Write(vd);
    size_t at = size_t(rendertest::Find(bytes, VD + 1));
    const size_t indices_at = at;
    ChunkAt(bytes, at);
    const size_t vectors_at = at;
    ChunkAt(bytes, at);
    std::vector<uint8_t> swapped(bytes.begin(), bytes.begin() + long(indices_at));
    swapped.insert(swapped.end(), bytes.begin() + long(vectors_at), bytes.begin() + long(at));
    swapped.insert(swapped.end(), bytes.begin() + long(indices_at), bytes.begin() + long(vectors_at));
    swapped.insert(swapped.end(), bytes.begin() + long(at), bytes.end());
    rendertest::Log().clear();
    auto copy = ReadBack(swapped);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetVertexCount(), 3);
    EXPECT_EQ(copy->GetIndexCount(), 0);
    EXPECT_TRUE(rendertest::Logged("Vertex indices beyond the 3 vertices"));
}

TEST(VertexDataStream, FileRoundTripAndRestorePoint)
{
    auto vd = Full();
    TempFile file;
    {
        XoStreamed* objects[] = {vd.get()};
        FileStream out;
        ASSERT_TRUE(out.Write(file.path(), objects, 1));
    }
    // Writing to a file leaves a restore point behind the first chunk.
    EXPECT_STREQ(vd->GetRestoreURL(), file.path());

    FileStream in;
    ASSERT_TRUE(in.Read(file.path()));
    ASSERT_EQ(in.GetObjectCount(), 1);
    StrongPtr<XoVertexData> copy(zeph_cast<XoVertexData>(in.GetObjectNo(0)));
    ASSERT_TRUE(copy);
    ExpectSameData(*vd, *copy);
    EXPECT_STREQ(copy->GetRestoreURL(), file.path());

    // The data can be dropped and brought back from the file.
    copy->RemoveVertices();
    copy->RemoveIndices();
    ASSERT_TRUE(copy->RestoreFileData());
    ExpectSameData(*vd, *copy);

    // Restoring reads chunk by chunk with no chunk size to check against:
    // a damaged count there (3 GB of positions) costs no more memory than
    // the file holds, and none of the data is kept.
    std::vector<uint8_t> bytes = ReadFileBytes(file.path());
    const long vectors = rendertest::Find(bytes, VD + 2);
    ASSERT_GE(vectors, 0);
    rendertest::Put(bytes, size_t(vectors) + 8, 0x10000000);
    WriteFileBytes(file.path(), bytes);
    EXPECT_TRUE(copy->RestoreFileData());
    EXPECT_EQ(copy->GetVertexCount(), 0);
    EXPECT_EQ(copy->_GetSize(VD_VECTORS), 0u);

    // Writing with flag 0x10 (and no own data, which would set a new one)
    // forgets the restore point.
    MemoryStream measure;
    measure.SetLevelOfDetail(ZEPH_LOD_REFERENCED | ZEPH_WRITE_FORGET_RESTORE_POINT);
    ASSERT_TRUE(measure.CreateDummyStream());
    measure.WriteObject(copy);
    measure.CloseStream();
    EXPECT_EQ(copy->GetRestoreURL(), nullptr);
    EXPECT_FALSE(copy->RestoreFileData());
}

TEST(VertexDataStream, DataForAnotherVertexCountRemovesItsTarget)
{
    // A triangle without normals, colours or texture sets, read as data into
    // an object that has them all for its three vertices.
    auto source = Make();
    source->SetVertexCount(3);
    for (int i = 0; i < 3; ++i)
        source->GetVectors()[i] = Vector3(float(i), 0, 0);
    const std::vector<uint8_t> bytes = rendertest::WriteData(source, 0);

    auto target = Full();
    target->RemoveIndices();
    rendertest::Log().clear();
    MemoryStream in;
    ASSERT_TRUE(in.ReadSendDataTo(bytes.data(), uint32_t(bytes.size()), target));
    EXPECT_EQ(target->GetVertexCount(), 3);
    EXPECT_EQ(target->GetVectors()[2].x, 2.0f);
    EXPECT_EQ(target->GetNormals(), nullptr);
    EXPECT_EQ(target->GetColors(), nullptr);
    EXPECT_EQ(target->GetTextureSetNo(0), nullptr);
    EXPECT_EQ(target->GetTextureSetNo(5), nullptr);
    EXPECT_NE(target->_GetPtr(6), nullptr) << "no custom chunk named it";
    EXPECT_TRUE(rendertest::Log().empty()) << rendertest::Log().front();

    // A normals chunk for another vertex count: the normals go, and the
    // reading moves past their data without complaint.
    FileStream file;
    ASSERT_TRUE(file.Read(DataFile("vertexdata_normals_other_count.tre").c_str()));
    ASSERT_EQ(file.GetObjectCount(), 2);
    auto* read = zeph_cast<XoVertexData>(file.GetObjectNo(0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetVertexCount(), 3);
    EXPECT_EQ(read->GetNormals(), nullptr);
    ASSERT_NE(read->GetColors(), nullptr);
    EXPECT_EQ(read->GetColors()[2].a, 0.5f);
    EXPECT_TRUE(rendertest::Log().empty()) << rendertest::Log().front();
}

TEST(VertexDataStream, HostileFilesEndInAClearMessage)
{
    const struct {
        const char* file;
        const char* message; // null: none expected
        int32_t first_vertices;
        uint32_t first_position_bytes;
    } cases[] = {
        {"vertexdata_count_huge.tre", "Invalid vertex count (2147483632) in vertex data", 0, 0},
        {"vertexdata_count_negative.tre", "Invalid index count (-5) in vertex data", 0, 0},
        {"vertexdata_chunk_truncated.tre", "Stream is truncated", 0, 0},
        {"vertexdata_count_huge_unsized.tre", "Invalid vertex count (2147483632) in vertex data", 0, 0},
        // Refused chunks: the positions keep their 12 bytes a vertex.
        {"vertexdata_texture_set_negative.tre", "Unknown chunk", 2, 24},
        {"vertexdata_custom_names_positions.tre", "Unknown chunk", 2, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        rendertest::Log().clear();
        FileStream in;
        const bool read = in.Read(DataFile(c.file).c_str());
        const bool truncated = std::strstr(c.file, "truncated") || std::strstr(c.file, "unsized");
        EXPECT_TRUE(read || truncated);
        ASSERT_GE(in.GetObjectCount(), 1);
        auto* first = zeph_cast<XoVertexData>(in.GetObjectNo(0));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->GetVertexCount(), c.first_vertices);
        EXPECT_EQ(first->_GetSize(VD_VECTORS), c.first_position_bytes);
        EXPECT_EQ(first->GetIndexCount(), 0);
        EXPECT_EQ(first->GetVertexFormat(), c.first_vertices ? 0x2u : 0u);
        if (!truncated) {
            // The object behind the damaged one is read whole.
            ASSERT_EQ(in.GetObjectCount(), 2);
            auto* second = zeph_cast<XoVertexData>(in.GetObjectNo(1));
            ASSERT_TRUE(second);
            EXPECT_EQ(second->GetVertexCount(), 3);
            EXPECT_EQ(second->GetVectors()[2].y, 1.0f);
        }
        if (c.message) {
            EXPECT_TRUE(rendertest::Logged(c.message))
                << (rendertest::Log().empty() ? "" : rendertest::Log().front());
        }
    }
    rendertest::Log().clear();
    FileStream in;
    in.Read(DataFile("vertexdata_count_negative.tre").c_str());
    EXPECT_TRUE(rendertest::Logged("Invalid vertex count (-1) in vertex data"));
}

TEST(VertexDataStream, CountsAreCheckedAgainstTheChunk)
{
    // One index more than the chunk holds is refused; the exact count is read.
    auto vd = Full();
    std::vector<uint8_t> bytes = rendertest::Write(vd);
    const long indices = rendertest::Find(bytes, VD + 1);
    ASSERT_GE(indices, 0);
    rendertest::Log().clear();
    rendertest::Put(bytes, size_t(indices) + 8, 7);
    auto copy = ReadBack(bytes);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(rendertest::Logged("Invalid index count (7) in vertex data"));
    EXPECT_EQ(copy->GetIndexCount(), 0);
    EXPECT_EQ(copy->GetVertexCount(), 3) << "the rest of the object is read";

    // A texture set whose floats per vertex run past the chunk.
    bytes = rendertest::Write(vd);
    const long set = rendertest::Find(bytes, VD + 5);
    ASSERT_GE(set, 0);
    rendertest::Log().clear();
    rendertest::Put(bytes, size_t(set) + 16, 4); // dimension 2 claimed as 4
    copy = ReadBack(bytes);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(rendertest::Logged("Invalid vertex data size (48) in vertex data"));
    EXPECT_EQ(copy->GetTextureSetNo(0), nullptr);
    EXPECT_EQ(copy->GetTextureSetDim(5), 3);
}

TEST(VertexDataStream, DamagedWordsNeverBreakTheReader)
{
    // Every word of a full object's stream, in turn, set to values that
    // make counts, sizes and numbers hostile. The object read must keep its
    // components within its counts.
    const std::vector<uint8_t> good = rendertest::Write(Full());
    const uint32_t values[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x10000000, 9, 0xFFFFFFF8};
    for (size_t at = 0; at + 4 <= good.size(); at += 4) {
        for (uint32_t v : values) {
            std::vector<uint8_t> bytes = good;
            rendertest::Put(bytes, at, v);
            rendertest::Log().clear();
            auto vd = ReadBack(bytes);
            if (!vd)
                continue;
            SCOPED_TRACE(testing::Message() << "word at " << at << " = " << v);
            const int32_t n = vd->GetVertexCount();
            ASSERT_GE(n, 0);
            EXPECT_EQ(vd->_GetSize(VD_VECTORS), uint32_t(12 * n));
            for (int c = VD_NORMALS; c < XoVertexData::kComponentCount; ++c)
                EXPECT_EQ(vd->_GetSize(c) % std::max(n, 1), 0u) << "component " << c;
            EXPECT_GE(vd->_GetSize(VD_INDICES), uint32_t(2 * vd->GetIndexCount()));
            if (vd->GetNormals()) {
                EXPECT_EQ(vd->_GetSize(VD_NORMALS), uint32_t(12 * n));
            }
            if (vd->GetColors()) {
                EXPECT_EQ(vd->_GetSize(VD_COLORS), uint32_t(16 * n));
            }
            vd->GetPrimitiveCount();
            vd->CalculateBounds();
        }
    }
}
