// Animated textures (image lists stepped on the update service's timer) and
// video textures without a player.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "RenderTestSupport.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoAVTexture.h"
#include "core/render/XoAnimatedTexture.h"
#include "core/testing/FixedFrames.h"
#include "core/types/tests/BitmapTestSupport.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

std::unique_ptr<DBitmap> Solid(uint32_t argb)
{
    auto b = std::make_unique<DBitmap>();
    EXPECT_TRUE(b->Create(2, 2, Color32(argb)));
    b->SetColour(true);
    return b;
}

// Three frames of distinct colours.
StrongPtr<XoAnimatedTexture> ThreeFrames()
{
    StrongPtr<XoAnimatedTexture> t = new XoAnimatedTexture;
    for (uint32_t c : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu})
        EXPECT_TRUE(t->AddFrame(Solid(c)));
    return t;
}

// Offset of the chunk with that id and payload size (not a class id inside
// an object's header); -1 when absent.
long FindChunk(const std::vector<uint8_t>& bytes, uint32_t id, uint32_t size)
{
    long at = rendertest::Find(bytes, id);
    while (at >= 0 && rendertest::Get(bytes, size_t(at) + 4) != size)
        at = rendertest::Find(bytes, id, size_t(at) + 1);
    return at;
}

// Payload of the animation chunk before its references.
constexpr uint32_t kAnimHead = 4 + 4 + 1 + 4;

uint32_t Shown(XoAnimatedTexture* t) { return t->GetData() ? t->GetData()->GetPixel(0, 0).argb : 0; }

TEST(AnimatedTexture, AnImageListNamesItsFramesInItsFolder)
{
    bitmap_test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "maps");
    const std::string list = dir / "maps/walls.ifl";
    std::ofstream(list, std::ios::binary) << " a.tga\n\nb.tga\r\n\t \r\n";
    StrongPtr<XoAnimatedTexture> t = new XoAnimatedTexture;
    EXPECT_EQ(t->GetMipMaps(), 1) << "no mip-maps";
    ASSERT_TRUE(t->Load(list.c_str()));
    ASSERT_EQ(t->GetFrameCount(), 2);
    EXPECT_EQ(std::string(t->GetFrameNo(0)->GetFilename()), dir / "maps/a.tga");
    EXPECT_EQ(std::string(t->GetFrameNo(1)->GetFilename()), dir / "maps/b.tga");
    EXPECT_EQ(t->GetFrameNo(2), nullptr);
    EXPECT_EQ(t->GetLoadState(), XoTexture::kLoadedFromFile);
    EXPECT_STREQ(t->GetFilename(), list.c_str());

    // Written, the list is named and no frame is: reading it back reads the
    // list again.
    const std::vector<uint8_t> bytes = rendertest::Write(t.get());
    const long chunk = FindChunk(bytes, XoAnimatedTexture::_ID, kAnimHead);
    ASSERT_GT(chunk, 0) << "no frame references";
    EXPECT_EQ(static_cast<int32_t>(rendertest::Get(bytes, size_t(chunk) + 8 + 9)), -1) << "frame count";
    StrongPtr<XoAnimatedTexture> back = zeph_cast<XoAnimatedTexture>(rendertest::Read(bytes).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetFrameCount(), 2);

    StrongPtr<XoAnimatedTexture> none = new XoAnimatedTexture;
    EXPECT_FALSE(none->Load((dir / "missing.ifl").c_str()));
    EXPECT_EQ(none->GetFrameCount(), 0);
}

// A numbered sequence takes one frame per consecutive index from the first
// and stops at the first index without a file.
TEST(AnimatedTexture, ANumberedSequenceStopsAtTheFirstMissingImage)
{
    bitmap_test::TempDir dir;
    for (const char* name : {"f006.tga", "f007.tga", "f008.tga", "f009.tga", "f010.tga", "f012.tga", "50%_2.tga",
                             "50%_3.tga", "p4  .tga"})
        std::ofstream(dir / name) << "x";
    const struct {
        const char* pattern;
        int32_t first;
        int32_t frames;
        const char* last; // name of the last frame
    } cases[] = {
        {"f%03d.tga", 7, 4, "f010.tga"},
        {"f%03u.tga", 12, 1, "f012.tga"},
        {"f%03i.tga", 11, 0, nullptr},
        {"50%%_%d.tga", 2, 2, "50%_3.tga"},
        {"p%-3d.tga", 4, 1, "p4  .tga"},
        {"f%3d.tga", 7, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        StrongPtr<XoAnimatedTexture> t = new XoAnimatedTexture;
        EXPECT_EQ(t->LoadSequence((dir / c.pattern).c_str(), c.first), c.frames);
        ASSERT_EQ(t->GetFrameCount(), c.frames);
        if (c.last) {
            EXPECT_EQ(std::string(t->GetFrameNo(c.frames - 1)->GetFilename()), dir / c.last);
            EXPECT_EQ(t->GetLoadState(), XoTexture::kLoadedFromFile);
        }
    }
    // Frames already present stay; the sequence is appended.
    StrongPtr<XoAnimatedTexture> t = ThreeFrames();
    EXPECT_EQ(t->LoadSequence((dir / "f%03d.tga").c_str(), 9), 2);
    EXPECT_EQ(t->GetFrameCount(), 5);

    // Anything but one integer placeholder is refused before a file is asked
    // for: without one the same name would be found for ever.
    for (const char* bad : {"f006.tga", "f%03d%d.tga", "f%s.tga", "f%n.tga", "f%x.tga", "f%03", "f%.3d.tga",
                            "f%0999d.tga", ""}) {
        SCOPED_TRACE(bad);
        rendertest::Log().clear();
        StrongPtr<XoAnimatedTexture> refused = new XoAnimatedTexture;
        EXPECT_EQ(refused->LoadSequence((dir / bad).c_str(), 6), 0);
        EXPECT_EQ(refused->GetFrameCount(), 0);
        EXPECT_TRUE(rendertest::Logged("Not a numbered file-name pattern"));
    }
    EXPECT_EQ(StrongPtr<XoAnimatedTexture>(new XoAnimatedTexture)->LoadSequence(nullptr, 0), 0);
}

TEST(AnimatedTexture, FramesPerSecondBecomeAFrameTime)
{
    StrongPtr<XoAnimatedTexture> t = new XoAnimatedTexture;
    EXPECT_EQ(t->GetFrameTime(), 100u);
    EXPECT_TRUE(t->SetFPS(3.0f));
    EXPECT_EQ(t->GetFrameTime(), 333u);
    EXPECT_TRUE(t->SetFPS(7.9f));
    EXPECT_EQ(t->GetFrameTime(), 127u);
    // No rate at all is refused rather than divided by.
    for (float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 1e-9f}) {
        EXPECT_FALSE(t->SetFPS(bad)) << bad;
        EXPECT_EQ(t->GetFrameTime(), 127u);
    }
}

TEST(AnimatedTexture, StepsCycleOnTheTimer)
{
    zeph::testing::FixedFrames frames(100);
    ASSERT_TRUE(frames.Ready());
    StrongPtr<XoAnimatedTexture> one = new XoAnimatedTexture;
    one->AddFrame(Solid(0xFFFF0000u));
    EXPECT_FALSE(one->Step()) << "one frame does not step";
    EXPECT_EQ(one->GetCurrentFrame(), 0);

    StrongPtr<XoAnimatedTexture> t = ThreeFrames();
    EXPECT_EQ(Shown(t.get()), 0xFFFF0000u);
    EXPECT_FALSE(t->GetPropertyByName("running")->ToInt());
    ASSERT_TRUE(t->Start());
    EXPECT_TRUE(t->GetPropertyByName("running")->ToInt());
    std::vector<int32_t> seen;
    for (int i = 0; i < 4; ++i) {
        frames.Run();
        seen.push_back(t->GetCurrentFrame());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0, 1}));
    EXPECT_EQ(Shown(t.get()), 0xFF00FF00u) << "the pixels are the current frame's";
    // A longer frame time while running: two frames of 100 ms per step.
    t->SetFrameTime(200);
    frames.Run();
    const int32_t at = t->GetCurrentFrame();
    frames.Run();
    EXPECT_EQ(t->GetCurrentFrame(), at);
    frames.Run();
    EXPECT_EQ(t->GetCurrentFrame(), (at + 1) % 3);
    frames.Run(2);
    EXPECT_EQ(t->GetCurrentFrame(), (at + 2) % 3);
    t->Stop();
    frames.Run(4);
    EXPECT_EQ(t->GetCurrentFrame(), (at + 2) % 3);
    EXPECT_TRUE(t->SetCurrentFrame(0));
    EXPECT_FALSE(t->SetCurrentFrame(3));
}

// The texture used to carry its current frame's id: destroying it gave that
// id back while the frame still used it, and two textures shared one id.
TEST(AnimatedTexture, KeepsAnIdOfItsOwn)
{
    StrongPtr<XoAnimatedTexture> t = ThreeFrames();
    StrongPtr<XoTexture> frame = t->GetFrameNo(0);
    const int32_t frame_id = frame->RequestID();
    const int32_t own = t->RequestID();
    EXPECT_NE(own, frame_id);
    t->Step();
    EXPECT_EQ(t->GetID(), own);
    t = nullptr;
    StrongPtr<XoTexture> other = new XoTexture;
    EXPECT_NE(other->RequestID(), frame_id) << "the frame's id is still the frame's";
    EXPECT_EQ(frame->GetID(), frame_id);
}

TEST(AnimatedTexture, FramesOfItsOwnRoundTripAndDamageIsRefused)
{
    StrongPtr<XoAnimatedTexture> t = ThreeFrames();
    t->SetCurrentFrame(2);
    t->SetFrameTime(250);
    std::vector<uint8_t> bytes = rendertest::Write(t.get());
    StrongPtr<XoAnimatedTexture> back = zeph_cast<XoAnimatedTexture>(rendertest::Read(bytes).get());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetFrameCount(), 3);
    EXPECT_EQ(back->GetCurrentFrame(), 2);
    EXPECT_EQ(back->GetFrameTime(), 250u);
    ASSERT_TRUE(back->Lock());
    EXPECT_EQ(Shown(back.get()), 0xFF0000FFu);
    back->Unlock();

    // A frame count the chunk cannot hold is refused, not looped over.
    long chunk = -1;
    for (uint32_t reference : {4u, 8u})
        if (chunk < 0)
            chunk = FindChunk(bytes, XoAnimatedTexture::_ID, kAnimHead + 3 * reference);
    ASSERT_GT(chunk, 0);
    EXPECT_EQ(rendertest::Get(bytes, size_t(chunk) + 8 + 9), 3u);
    rendertest::Put(bytes, size_t(chunk) + 8 + 9, 0x7FFFFFFF);
    rendertest::Log().clear();
    StrongPtr<XoStreamed> damaged = rendertest::Read(bytes);
    EXPECT_FALSE(rendertest::Log().empty());
}

TEST(AVTexture, WithoutAPlayerThereIsNoPicture)
{
    StrongPtr<XoAVTexture> t = new XoAVTexture;
    EXPECT_FALSE(t->Load("clip.avi")) << "no player device class in the core alone";
    EXPECT_EQ(t->GetAVPlayer(), nullptr);
    EXPECT_FALSE(t->Lock());
    EXPECT_EQ(t->GetData(), nullptr);
    ASSERT_NE(t->GetPropertyByName("pAVPlayer"), nullptr);
    EXPECT_TRUE(t->GetPropertyByName("pAVPlayer")->IsReadOnly());
}

} // namespace
