// Textures and cube textures: settings, data and load states, every chunk
// written and read back (with the older info chunks and damaged sizes), the
// thumbnail, names shared through the texture service, and a large texture
// through its swap file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FakeImporter.h"
#include "RenderTestSupport.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/render/XoVertexData.h"
#include "core/stream/MemoryStream.h"
#include "core/stream/ZEPH_Stream.h"
#include "core/testing/TempDir.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

// The chunk's payload opens with width, height and row length as 32-bit words at offsets 0, 4 and
// 8; the pixels start at offset 28.
constexpr uint32_t kData = XoTexture::kDataChunk;

class TextureTest : public ::testing::Test {
protected:
    // The log is shared by all tests, so it is emptied here; otherwise a check for an empty log or
    // a certain message would see what an earlier test left.
    void SetUp() override { rendertest::Log().clear(); }
};

// A bitmap of distinct pixels (rows may be longer than the width).
std::unique_ptr<DBitmap> Pattern(int32_t w, int32_t h, int32_t stride = 0, bool alpha = false)
{
    auto b = std::make_unique<DBitmap>();
    EXPECT_TRUE(b->Create(w, h, stride));
    // The inner loop runs to the stride, not the width, because padding pixels are written to
    // streams too and must have known values. Row 1, column 2 gets 0x80001002; values stay
    // distinct while a row has at most 4096 pixels.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < b->GetStride(); ++x)
            b->GetRow(y)[x] = Color32(0x80000000u | static_cast<uint32_t>(y << 12 | x));
    // These two flags decide the qualities a texture takes in SetData: colour gives colour quality
    // 8, and alpha quality is 8 with the alpha flag and 0 without.
    b->SetColour(true);
    b->SetAlpha(alpha);
    return b;
}

// Only the first GetWidth() pixels of each row count, four bytes each, so bitmaps with different
// strides can be equal and differing padding goes unnoticed.
bool SamePixels(const DBitmap& a, const DBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y), b.GetRow(y), 4 * static_cast<size_t>(a.GetWidth())) != 0)
            return false;
    return true;
}

// The objects written with these write flags as a whole memory stream.
std::vector<uint8_t> WriteWith(const std::vector<XoStreamed*>& objects, uint32_t flags)
{
    // Objects are written in list order, which lets tests with several objects pick them out by
    // index after ReadAll.
    return zeph::testing::WriteToMemory(flags, [&objects](MemoryStream& stream) {
        for (XoStreamed* o : objects)
            stream.WriteObject(o);
    });
}

// Offset of the chunk with that id and payload size (not a class id inside
// an object's header); -1 when absent.
long FindChunk(const std::vector<uint8_t>& bytes, uint32_t id, uint32_t size)
{
    // A chunk is an id word followed by a size word, so a match counts only if the word four bytes
    // on is the expected size. After a false match the search resumes one byte later, as chunks
    // need not lie on a word boundary.
    long at = rendertest::Find(bytes, id);
    while (at >= 0 && rendertest::Get(bytes, size_t(at) + 4) != size)
        at = rendertest::Find(bytes, id, size_t(at) + 1);
    return at;
}

StrongPtr<XoTexture> ReadTexture(const std::vector<uint8_t>& bytes)
{
    return StrongPtr<XoTexture>(zeph_cast<XoTexture>(rendertest::Read(bytes)));
}

TEST_F(TextureTest, SettingsAndFormat)
{
    StrongPtr<XoTexture> t = new XoTexture("wall");
    EXPECT_STREQ(t->GetName(), "wall");
    EXPECT_TRUE(t->IsGrayscale());
    EXPECT_EQ(t->GetColorQuality(), 0);
    EXPECT_TRUE(t->IsFiltered());
    EXPECT_EQ(t->GetID(), -1);
    // The first request replaces -1 with a real id; later requests return that same id instead of
    // using up another.
    const int32_t id = t->RequestID();
    EXPECT_GE(id, 0);
    EXPECT_EQ(t->RequestID(), id);
    for (const char* name : {"Mode_u", "Mode_v", "Filtered", "MipMaps", "AlphaQuality", "ColorQuality", "Grayscale",
                             "AspectRatio", "FileName"})
        ASSERT_TRUE(t->GetPropertyByName(name) && !t->GetPropertyByName(name)->IsReadOnly()) << name;
    ASSERT_TRUE(t->GetPropertyByName("TexID")->IsReadOnly());

    // SetData overrides the grayscale default with the bitmap's own format, and the alpha mode
    // follows the alpha quality, ending at 2 once the second bitmap brings alpha.
    ASSERT_TRUE(t->SetData(Pattern(4, 4)));
    EXPECT_FALSE(t->IsGrayscale());
    EXPECT_EQ(t->GetColorQuality(), 8);
    EXPECT_EQ(t->GetAlphaQuality(), 0);
    EXPECT_EQ(t->GetLoadState(), XoTexture::kDataGiven);
    ASSERT_TRUE(t->SetData(Pattern(4, 4, 0, true)));
    EXPECT_EQ(t->GetAlphaQuality(), 8);
    EXPECT_EQ(t->GetAlphaMode(), 2);

    // A V mode of 4 is not kept but comes back as 1, while 0 and 1 are taken as given.
    t->SetUVMode(1, 4);
    EXPECT_EQ(t->GetVMode(), 1);
    t->SetUVMode(0, 1);
    EXPECT_EQ(t->GetUMode(), 0);
    EXPECT_EQ(t->GetVMode(), 1);

    // Qualities are clamped to 0 to 8, so 12 becomes 8 and -3 becomes 0. The alpha mode is derived
    // from the clamped alpha quality: 0 gives mode 0, 1 gives mode 1 and 8 gives mode 2.
    const struct {
        int32_t aq, cq;
        int32_t want_aq, want_cq, want_mode;
    } acg[] = {{12, -3, 8, 0, 2}, {1, 5, 1, 5, 1}, {0, 8, 0, 8, 0}};
    for (const auto& c : acg) {
        t->SetACG(c.aq, c.cq, false);
        EXPECT_EQ(t->GetAlphaQuality(), c.want_aq);
        EXPECT_EQ(t->GetColorQuality(), c.want_cq);
        EXPECT_EQ(t->GetAlphaMode(), c.want_mode);
    }
    // Setting the mode works back on the quality. From alpha 4 and colour 6, mode 3 lifts alpha to
    // 6, mode 2 leaves that 6 alone, and mode 1 brings it down to 1.
    t->SetACG(4, 6, false);
    t->SetAlphaMode(3);
    EXPECT_EQ(t->GetAlphaQuality(), 6);
    t->SetAlphaMode(2);
    EXPECT_EQ(t->GetAlphaQuality(), 6);
    t->SetAlphaMode(1);
    EXPECT_EQ(t->GetAlphaQuality(), 1);
}

TEST_F(TextureTest, ALockedTextureRefusesChanges)
{
    StrongPtr<XoTexture> t = new XoTexture;
    ASSERT_TRUE(t->SetData(Pattern(2, 2)));
    ASSERT_TRUE(t->Lock());
    // std::move is only a cast, so the pointer still owns its bitmap unless SetData really takes
    // it; that is why it can be examined after the call.
    auto other = Pattern(3, 3);
    EXPECT_FALSE(t->SetData(std::move(other)));
    EXPECT_NE(other, nullptr) << "the caller keeps a refused bitmap";
    // Whoever holds the lock may be using the pixels, so neither removing nor detaching may take
    // them away until Unlock.
    EXPECT_FALSE(t->RemoveData());
    EXPECT_EQ(t->DetachData(), nullptr);
    // The name is taken, but the data stays and the change stays marked.
    t->SetProperty("FileName", "good.img");
    EXPECT_TRUE(t->IsValid());
    EXPECT_EQ(t->GetLoadState(), XoTexture::kDataGiven);
    EXPECT_TRUE(t->GetPropertyByName("FileName")->HasChanged());
    t->Unlock();
    // Detaching hands ownership to the caller and leaves the texture empty and not loaded. Width 2
    // shows that this is the first bitmap, not the refused one of width 3.
    std::unique_ptr<DBitmap> taken = t->DetachData();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetWidth(), 2);
    EXPECT_FALSE(t->IsValid());
    EXPECT_EQ(t->GetLoadState(), XoTexture::kNotLoaded);
}

TEST_F(TextureTest, FilesLoadOnTheFirstLockAndLeaveOnFlush)
{
    StrongPtr<XoTexture> t = new XoTexture;
    ASSERT_TRUE(t->Load("good.img"));
    EXPECT_FALSE(t->IsSwappable());
    EXPECT_FALSE(t->IsValid()) << "nothing read yet";
    // The importer's counter is static and counts attempts, failed ones included. It goes to 1 at
    // the first lock, 2 at the lock after the flush and 3 with the bad file.
    FakeImgImport::imports = 0;
    ASSERT_TRUE(t->Lock());
    EXPECT_EQ(t->GetLoadState(), XoTexture::kLoadedFromFile);
    EXPECT_EQ(t->GetData()->GetWidth(), 4);
    t->Unlock();
    // The same name in another case changes nothing.
    ASSERT_TRUE(t->Load("GOOD.IMG"));
    // Names are compared without regard to case. Had this counted as a new name, the state would
    // be back at not loaded and the stored spelling would have changed.
    EXPECT_EQ(t->GetLoadState(), XoTexture::kLoadedFromFile);
    EXPECT_STREQ(t->GetFilename(), "good.img");

    // With a file to read again no swap file is needed: the flush simply drops the pixels, and the
    // next lock imports them once more.
    ASSERT_TRUE(t->Flush());
    EXPECT_FALSE(t->IsSwapped());
    EXPECT_FALSE(t->IsValid()) << "pixels with a file leave memory";
    ASSERT_TRUE(t->Lock());
    t->Unlock();
    EXPECT_EQ(FakeImgImport::imports, 2);

    // A file that fails is not tried again until the name is set anew.
    ASSERT_TRUE(t->Flush());
    ASSERT_TRUE(t->SetProperty("FileName", "bad.img"));
    // A new name resets the load state, which is also what lets good2.img load below after the
    // failure.
    EXPECT_EQ(t->GetLoadState(), XoTexture::kNotLoaded);
    EXPECT_FALSE(t->Lock());
    EXPECT_EQ(t->GetLoadState(), XoTexture::kLoadFailed);
    // The failed state alone answers this second lock; the importer is not called, so the count
    // stays at 3.
    EXPECT_FALSE(t->Lock());
    EXPECT_EQ(FakeImgImport::imports, 3);
    ASSERT_TRUE(t->SetProperty("FileName", "good2.img"));
    EXPECT_TRUE(t->Lock());
    t->Unlock();

    // Pixels given directly stay in memory through a flush without a file.
    StrongPtr<XoTexture> given = new XoTexture;
    given->SetData(Pattern(2, 2));
    // Without a file name the pixels have no other source, so a flush has to write them to a swap
    // file and fails if it cannot.
    given->SetFilename(nullptr);
    {
        // The folder override lasts only for this block, so the flush after it can create its swap
        // file again.
        const zeph::testing::TempFolder nowhere("/nonexistent/zeph");
        EXPECT_FALSE(given->Flush()) << "no swap file can be made";
    }
    ASSERT_TRUE(given->Flush());
    EXPECT_TRUE(given->IsValid());
}

TEST_F(TextureTest, EveryChunkRoundTrips)
{
    StrongPtr<XoTexture> t = new XoTexture("brick");
    t->SetData(Pattern(5, 3, 7, true));
    // 4 and 6 differ from the 8 and 8 that the bitmap gives, so the checks below can tell whether
    // the qualities came from the info chunk or from the pixels.
    t->SetACG(4, 6, false);
    t->SetUVMode(1, 0);
    t->SetFiltered(false);
    t->SetMipMaps(1);
    t->SetAspectRatio(1.5f);

    // The flags combine bits: 0x2 writes the info chunk, 0x10 the pixels, 0x20 the file name and
    // 0x40 the thumbnail. With 0x20 but no file name the pixels are written instead, so that the
    // image is not lost.
    const struct {
        const char* name;
        uint32_t flags;
        bool info, file, data, thumb;
    } cases[] = {
        {"info", 0x2, true, false, false, false},
        {"data alone (a swap file)", 0x10, false, false, true, false},
        {"data", 0x12, true, false, true, false},
        {"file name", 0x22, true, true, false, false},
        {"no file name: pixels", 0x22, true, false, true, false},
        {"thumbnail", 0x42, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One texture serves all cases, so the name is set or cleared each time. Its pixels
        // survive this, as the case after the file name one still writes them.
        t->SetFilename(c.file ? "good.img" : nullptr);
        const std::vector<uint8_t> bytes = WriteWith({t.get()}, c.flags);
        // An absent chunk gives -1, and a present one lies beyond offset 0 because the object's
        // header comes before it. The 32 bytes are one float and seven integers.
        EXPECT_EQ(FindChunk(bytes, XoTexture::kInfoChunk, 32) > 0, c.info);
        EXPECT_EQ(rendertest::Find(bytes, XoTexture::kImportFileChunk) > 0, c.file);
        EXPECT_EQ(rendertest::Find(bytes, kData) > 0, c.data);
        EXPECT_EQ(rendertest::Find(bytes, XoTexture::kThumbnailChunk) > 0, c.thumb);
        StrongPtr<XoTexture> back = ReadTexture(bytes);
        ASSERT_TRUE(back);
        if (c.info) {
            EXPECT_STREQ(back->GetName(), "brick");
            EXPECT_EQ(back->GetAspectRatio(), 1.5f);
            EXPECT_FALSE(back->IsFiltered());
            EXPECT_EQ(back->GetMipMaps(), 1);
            EXPECT_EQ(back->GetUMode(), 1);
        }
        if (c.file) {
            EXPECT_STREQ(back->GetFilename(), "good.img");
        }
        if (c.data || c.thumb) {
            ASSERT_TRUE(back->IsValid());
            // Reading pixels takes their format.
            EXPECT_EQ(back->GetAlphaQuality(), 8);
            EXPECT_EQ(back->GetColorQuality(), 8);
            EXPECT_FALSE(back->IsSwappable());
        } else if (c.info) {
            // No bitmap has replaced the qualities here, so the stored 4 and 6 remain. This
            // includes the file name case, where the pixels wait for the first lock.
            EXPECT_EQ(back->GetAlphaQuality(), 4);
            EXPECT_EQ(back->GetColorQuality(), 6);
            EXPECT_FALSE(back->IsValid());
        }
        if (c.data) {
            // Rows longer than the width come back unsheared, row length kept.
            EXPECT_TRUE(SamePixels(*back->GetData(), *t->GetData()));
            EXPECT_EQ(back->GetData()->GetStride(), 7);
            const size_t at = size_t(rendertest::Find(bytes, kData));
            const uint32_t size = rendertest::Get(bytes, at + 4);
            // Whole rows are stored, padding included: 7 pixels by 3 rows by 4 bytes is 84, and
            // with the 28 bytes before them 112.
            EXPECT_EQ(size, 28u + 7u * 3u * 4u);
            // Written again, the data chunk has the same bytes.
            const std::vector<uint8_t> again = WriteWith({back.get()}, c.flags);
            // The chunk is searched for again instead of reusing the first offset, so only the
            // chunk itself has to match, not its place in the stream.
            const long again_at = rendertest::Find(again, kData);
            ASSERT_GT(again_at, 0);
            EXPECT_TRUE(std::equal(bytes.begin() + long(at), bytes.begin() + long(at + 8 + size),
                                   again.begin() + again_at));
        }
    }
}

TEST_F(TextureTest, Thumbnails)
{
    // Each side is limited to 8 pixels on its own, so proportions are not kept: 16 x 4 becomes 8 x
    // 4, not 8 x 2. An image that already fits is not scaled and must come back exactly.
    const struct {
        int32_t w, h, tw, th;
    } cases[] = {{16, 4, 8, 4}, {6, 6, 6, 6}, {3, 20, 3, 8}};
    for (const auto& c : cases) {
        StrongPtr<XoTexture> t = new XoTexture;
        t->SetData(Pattern(c.w, c.h));
        StrongPtr<XoTexture> back = ReadTexture(WriteWith({t.get()}, 0x42));
        ASSERT_TRUE(back && back->IsValid());
        EXPECT_EQ(back->GetData()->GetWidth(), c.tw);
        EXPECT_EQ(back->GetData()->GetHeight(), c.th);
        if (c.w == c.tw && c.h == c.th) {
            EXPECT_TRUE(SamePixels(*back->GetData(), *t->GetData()));
        }
    }
}

TEST_F(TextureTest, OlderInfoChunks)
{
    StrongPtr<XoTexture> t = new XoTexture("old");
    t->SetACG(1, 5, false);
    t->SetUVMode(1, 1);
    t->SetFiltered(false);
    t->SetMipMaps(1);
    t->SetAspectRatio(2.0f);
    const std::vector<uint8_t> bytes = WriteWith({t.get()}, 0x2);
    const long at = FindChunk(bytes, XoTexture::kInfoChunk, 32);
    ASSERT_GT(at, 0);
    // The payload starts after the id and size words, four bytes each.
    const size_t p = size_t(at) + 8;

    // Info 2: the seven integers without the float.
    std::vector<uint8_t> two = bytes;
    rendertest::Put(two, size_t(at), XoTexture::kInfo2Chunk);
    // The float comes first in the payload, so the 28 bytes behind it move down over it. The
    // ranges overlap, hence memmove; the last four bytes are then a stale copy, which the cut
    // removes.
    std::memmove(&two[p], &two[p + 4], 28);
    two = rendertest::CutChunk(two, at, 28);
    StrongPtr<XoTexture> back = ReadTexture(two);
    ASSERT_TRUE(back) << (rendertest::Log().empty() ? "" : rendertest::Log().front());
    // The older chunk carries no aspect ratio, so the default 1.0 stands, not the 2.0 of the
    // texture that was written.
    EXPECT_EQ(back->GetAspectRatio(), 1.0f);
    EXPECT_EQ(back->GetAlphaQuality(), 1);
    EXPECT_EQ(back->GetColorQuality(), 5);
    EXPECT_EQ(back->GetMipMaps(), 1);
    EXPECT_EQ(back->GetVMode(), 1);
    EXPECT_EQ(back->GetAlphaMode(), 1);
    EXPECT_FALSE(back->IsFiltered());

    // Info 1: mode bits, alpha and colour quality, mip-maps.
    std::vector<uint8_t> one = bytes;
    rendertest::Put(one, size_t(at), XoTexture::kInfo1Chunk);
    rendertest::Put(one, p, 0x1 | 0x2 | 0x8);
    // 3, 7 and 2 differ from the 1, 5 and 1 of the original texture, so a value read from the
    // wrong place would show.
    rendertest::Put(one, p + 4, 3);
    rendertest::Put(one, p + 8, 7);
    rendertest::Put(one, p + 12, 2);
    one = rendertest::CutChunk(one, at, 16);
    back = ReadTexture(one);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetUMode(), 1);
    EXPECT_EQ(back->GetVMode(), 1);
    EXPECT_FALSE(back->IsFiltered());
    EXPECT_TRUE(back->IsGrayscale());
    EXPECT_EQ(back->GetAlphaQuality(), 3);
    EXPECT_EQ(back->GetColorQuality(), 7);
    EXPECT_EQ(back->GetMipMaps(), 2);
    EXPECT_TRUE(rendertest::Log().empty()) << rendertest::Log().front();
}

TEST_F(TextureTest, DataSizesAreCheckedAgainstTheChunk)
{
    StrongPtr<XoTexture> t = new XoTexture("sized");
    t->SetData(Pattern(5, 3, 7));
    // A second texture follows the damaged one to prove that the reader moves on to the end of a
    // refused chunk and finds the next object.
    StrongPtr<XoTexture> after = new XoTexture("after");
    after->SetData(Pattern(2, 2));
    const std::vector<uint8_t> bytes = WriteWith({t.get(), after.get()}, 0x12);
    // The search gives the first data chunk, which belongs to the first texture written; past its
    // id and size, p is the offset of the width word.
    const size_t p = size_t(rendertest::Find(bytes, kData)) + 8;

    // The chunk holds 84 bytes of pixels, so four rows of 7, needing 112, are refused. For 65536 x
    // 65536 the size is 2^34 bytes, which is 0 in 32 bits, and 2^31 x 2^31 gives 2^64, which is 0
    // even in 64 bits; a wrapped product would pass as small enough.
    const struct {
        const char* name;
        uint32_t w, h, row;
        bool error;
    } cases[] = {
        {"as written", 5, 3, 7, false},
        {"2^31 x 2^31 (w h 4 past 32 bits)", 0x80000000u, 0x80000000u, 0x80000000u, true},
        {"65536 x 65536", 0x10000, 0x10000, 0x10000, true},
        {"more rows than the chunk holds", 5, 4, 7, true},
        {"rows shorter than the width", 5, 3, 4, true},
        {"negative width", 0xFFFFFFFFu, 3, 7, true},
        {"zero width empties", 0, 3, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = bytes;
        rendertest::Put(damaged, p, c.w);
        rendertest::Put(damaged, p + 4, c.h);
        rendertest::Put(damaged, p + 8, c.row);
        rendertest::Log().clear();
        std::vector<StrongPtr<XoStreamed>> read = rendertest::ReadAll(damaged);
        ASSERT_EQ(read.size(), 2u) << "the next object is read whole";
        auto* first = zeph_cast<XoTexture>(read[0].get());
        auto* second = zeph_cast<XoTexture>(read[1].get());
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(second->IsValid());
        EXPECT_EQ(rendertest::Logged("Texture data of "), c.error);
        // Zero width is the one case that is neither an error nor a usable texture: it reads
        // quietly and leaves no pixels.
        EXPECT_EQ(first->IsValid(), !c.error && c.w != 0);
    }
}

TEST_F(TextureTest, ANamesakeGivesWayToTheRegisteredTexture)
{
    StrongPtr<XoTexture> a = new XoTexture("brick"), b = new XoTexture("brick");
    a->SetData(Pattern(2, 2));
    b->SetData(Pattern(3, 3));
    ASSERT_TRUE(a->RegisterWithService());
    ASSERT_TRUE(b->RegisterWithService());
    StrongPtr<XoCubeTexture> cube = new XoCubeTexture;
    cube->SetFace(XoCubeTexture::PosX, a.get());
    cube->SetFace(XoCubeTexture::NegX, b.get());
    const std::vector<uint8_t> bytes = rendertest::Write(cube.get());
    // Both leave the service before the read, so the name is free again: one of the textures read
    // takes it, and the reference to the other is redirected there.
    a->UnregisterWithService();
    b->UnregisterWithService();

    StrongPtr<XoCubeTexture> back(zeph_cast<XoCubeTexture>(rendertest::Read(bytes)));
    ASSERT_TRUE(back);
    XoTexture* first = back->GetFace(XoCubeTexture::PosX);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(back->GetFace(XoCubeTexture::NegX), first) << "one texture shared by every reference";
    EXPECT_TRUE(first->IsRegistered());
    // The registration would otherwise outlast this test and could affect others that use the name
    // "brick".
    first->UnregisterWithService();
}

TEST_F(TextureTest, CubeTextureFaces)
{
    StrongPtr<XoCubeTexture> cube = new XoCubeTexture;
    EXPECT_STREQ(XoCubeTexture::_CD.GetDesc().c_str(), "Cube texture");
    EXPECT_FALSE(cube->Lock()) << "no face";
    std::vector<StrongPtr<XoTexture>> faces;
    for (int i = 0; i < XoCubeTexture::kFaces; ++i) {
        faces.push_back(new XoTexture(("face" + std::to_string(i)).c_str()));
        // The faces are 2 to 7 pixels wide, so after reading each can be recognised by its width
        // as well as its name.
        faces.back()->SetData(Pattern(2 + i, 2));
        cube->SetFace(i, faces.back().get());
    }
    // One reference is held by the vector and one by the cube.
    EXPECT_EQ(faces[0]->GetRefCount(), 2);
    // The estimate has to include the faces. Their widths add up to 27 columns, comfortably above
    // the bound of three times the widest face, 21.
    EXPECT_GT(cube->GetSizeEstimate(), faces[5]->GetSizeEstimate() * 6 / 2);
    ASSERT_TRUE(cube->Lock());
    cube->Unlock();
    EXPECT_EQ(cube->GetPropertyByName("NegZ")->IsReadOnly(), true);

    // Written with its faces, and a vertex data before them to point at.
    StrongPtr<XoVertexData> other = new XoVertexData;
    const std::vector<uint8_t> bytes = rendertest::Write(std::vector<XoStreamed*>{other.get(), cube.get()});
    std::vector<StrongPtr<XoStreamed>> read = rendertest::ReadAll(bytes);
    // The vertex data, the cube and its six faces, which are written along with it though only the
    // cube was listed.
    ASSERT_EQ(read.size(), 8u);
    auto* back = zeph_cast<XoCubeTexture>(read[1].get());
    ASSERT_TRUE(back);
    for (int i = 0; i < XoCubeTexture::kFaces; ++i) {
        ASSERT_NE(back->GetFace(i), nullptr) << i;
        EXPECT_STREQ(back->GetFace(i)->GetName(), faces[i]->GetName());
        EXPECT_EQ(back->GetFace(i)->GetData()->GetWidth(), 2 + i);
    }
    // A reference to something that is no texture is dropped.
    std::vector<uint8_t> wrong = bytes;
    // The payload is six references of four bytes, in face order; asking for size 24 passes over
    // the same id in the object header.
    const long chunk = FindChunk(wrong, XoCubeTexture::_ID, 24);
    ASSERT_GT(chunk, 0);
    const size_t refs = size_t(chunk) + 8;
    rendertest::Put(wrong, refs, 1); // the vertex data's stream id
    // This assignment releases the objects read before, so back must be fetched anew before it is
    // used.
    read = rendertest::ReadAll(wrong);
    back = zeph_cast<XoCubeTexture>(read[1].get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetFace(XoCubeTexture::PosX), nullptr);
    EXPECT_NE(back->GetFace(XoCubeTexture::NegX), nullptr);

    ASSERT_TRUE(cube->RemoveData());
    EXPECT_EQ(cube->GetFace(XoCubeTexture::PosX), nullptr);
    // Removing the data releases the cube's references, leaving only the vector's.
    EXPECT_EQ(faces[0]->GetRefCount(), 1);
}

TEST_F(TextureTest, ALargeTextureComesBackFromItsSwapFileBitForBit)
{
    // Declared before the folder override and the texture, so it is destroyed after both.
    const zeph::testing::TempDir dir("zephtex");
    ASSERT_FALSE(dir.path().empty());
    const zeph::testing::TempFolder swap_here(dir.path().string());

    auto pixels = std::make_unique<DBitmap>();
    ASSERT_TRUE(pixels->Create(1024, 1024));
    // A fixed seed makes every run use the same noise, in which a shifted or repeated stretch of
    // the file cannot pass for the right one.
    std::mt19937 random(12345);
    for (int32_t y = 0; y < 1024; ++y)
        for (int32_t x = 0; x < 1024; ++x)
            pixels->GetRow(y)[x] = Color32(static_cast<uint32_t>(random()));
    pixels->SetAlpha(true);
    pixels->SetColour(true);
    // A copy is needed for the comparison, as SetData takes ownership of the bitmap itself.
    const DBitmap original(*pixels);

    StrongPtr<XoTexture> t = new XoTexture("big");
    ASSERT_TRUE(t->SetData(std::move(pixels)));
    // Another bitmap in its place, so that only the file can give the pixels back.
    ASSERT_TRUE(t->Flush());
    ASSERT_TRUE(t->IsSwapped());
    struct stat info;
    ASSERT_EQ(stat(t->GetSwapFileName(), &info), 0);
    // The pixels alone take 1024 x 1024 x 4 bytes; the stream's headers and chunk words come on
    // top, so the file must be larger than that.
    EXPECT_GT(info.st_size, 4 * 1024 * 1024);
    t->GetData()->FillRect(zephTypes::DRectI(0, 1023, 0, 1023), Color32(0));

    // The swapped state, not a missing bitmap, makes Lock read the file: a bitmap was still there
    // to be filled above.
    ASSERT_TRUE(t->Lock());
    EXPECT_TRUE(SamePixels(*t->GetData(), original));
    EXPECT_TRUE(t->GetData()->HasAlpha());
    t->Unlock();
    // Dropping the last reference destroys the texture, which deletes its swap file; this has to
    // happen before the folder is checked.
    t = nullptr;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no swap file left";
}

} // namespace
