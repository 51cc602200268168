// The solo viewer's rig drawn by the OpenGL device (RT_GL.plug, loaded by
// name, on Xvfb with Mesa's software renderer, 800 x 600): one object of a
// scene of several shown alone and centred, lit by the rig's lights (black
// without them), and turned by the spinner over engine frames of a fixed
// length, or standing still. The pictures are kept in build/screenshots as
// solo_*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoVisual.h"
#include "core/testing/FixedFrames.h"
#include "core/types/DBitmap.h"
#include "plugins/utils/solo/XoSoloViewer.h"
#include "plugins/utils/tests/PictureSupport.h"
#include "plugins/utils/tests/UtilsTestSupport.h"

using utilstest::kPictureHeight;
using utilstest::kPictureWidth;
using utilstest::OnBackground;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

// After the core's environment (registered by the support file first).
[[maybe_unused]] const bool core = utilstest::AddEnvironment();
[[maybe_unused]] const bool plugins = utilstest::AddPictureEnvironment();

constexpr float kDegree = 3.14159265f / 180.0f;
// Far enough for the whole object to be in the picture.
constexpr float kFactor = 2.5f;

XoDrawable* Box(XoGroup* world, const char* name, const Vector3& size, const Vector3& at, const DColor& colour)
{
    auto* box = new XoDrawable(name, world);
    box->SetShape(new XoBox(size));
    box->MoveTo(at);
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetColor(colour);
    box->CreateRenderState()->Push(material.get());
    return box;
}

// A scene of three boxes, a long red one between a green and a blue one,
// in a dim ambient light of the scene's own.
struct Scene {
    explicit Scene(XoGroup* world)
        : green(Box(world, "green", Vector3(2, 2, 2), Vector3(-6, 0, 0), DColor(0, 1, 0))),
          red(Box(world, "red", Vector3(5, 1.5f, 1.5f), Vector3(0, 0, 3), DColor(1, 0, 0))),
          blue(Box(world, "blue", Vector3(2, 2, 2), Vector3(6, 0, 0), DColor(0, 0, 1)))
    {
        red->SetAz(0.3f);
        auto* dim = new XoLight("dim", world);
        dim->SetType(LIGHT_AMBIENT);
        dim->SetColor(DColor(0.5f, 0.5f, 0.5f));
        dim->IncludeObject(world);
    }
    XoDrawable* green;
    XoDrawable* red;
    XoDrawable* blue;
};

// What is not background, and the rectangle around it.
struct Silhouette {
    explicit Silhouette(const DBitmap& picture) : mask(static_cast<size_t>(kPictureWidth * kPictureHeight))
    {
        for (int32_t y = 0; y < kPictureHeight; ++y)
            for (int32_t x = 0; x < kPictureWidth; ++x) {
                if (OnBackground(picture.GetPixel(x, y)))
                    continue;
                mask[static_cast<size_t>(y * kPictureWidth + x)] = 1;
                ++area;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    bool Covers(int32_t x, int32_t y) const { return mask[static_cast<size_t>(y * kPictureWidth + x)] != 0; }
    // Pixels in one silhouette and not in the other.
    int64_t Differs(const Silhouette& other) const
    {
        int64_t n = 0;
        for (size_t i = 0; i < mask.size(); ++i)
            n += mask[i] != other.mask[i];
        return n;
    }

    std::vector<uint8_t> mask;
    int64_t area = 0;
    int32_t left = kPictureWidth;
    int32_t right = -1;
    int32_t top = kPictureHeight;
    int32_t bottom = -1;
};

// The object's centre is in the middle of the picture, and the object lies
// around it with nothing cut off at the edges.
void ExpectCentred(const Silhouette& shape)
{
    EXPECT_TRUE(shape.Covers(kPictureWidth / 2, kPictureHeight / 2));
    EXPECT_GT(shape.left, 0);
    EXPECT_LT(shape.right, kPictureWidth - 1);
    EXPECT_GT(shape.top, 0);
    EXPECT_LT(shape.bottom, kPictureHeight - 1);
    EXPECT_NEAR((shape.left + shape.right) / 2.0, kPictureWidth / 2, kPictureWidth * 0.1);
    EXPECT_NEAR((shape.top + shape.bottom) / 2.0, kPictureHeight / 2, kPictureHeight * 0.1);
}

} // namespace

TEST(SoloPictures, OneObjectOfSeveralShownAloneCentredAndLitByTheRig)
{
    utilstest::PictureStage stage("solo_");
    Scene scene(stage.world);
    // The scene itself through the stage's camera, for comparison.
    zeph_DoFrame();
    auto whole = stage.Picture("scene");
    ASSERT_NE(whole, nullptr);

    StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
    rig->Init(scene.red, kFactor, 25 * kDegree, 0.0f);
    stage.Look(rig->GetCamera());
    zeph_DoFrame();
    auto alone = stage.Picture("alone");
    ASSERT_NE(alone, nullptr);

    const Silhouette shape(*alone);
    ExpectCentred(shape);
    // Only the red box, no pixel of it black, bright where the key light
    // falls: the rig's lights, not the scene's dim one.
    int brightest = 0;
    int64_t black = 0;
    int64_t other = 0;
    for (int32_t y = 0; y < kPictureHeight; ++y)
        for (int32_t x = 0; x < kPictureWidth; ++x) {
            const Color32 c = alone->GetPixel(x, y);
            if (!shape.Covers(x, y))
                continue;
            other += c.G() > 2 || c.B() > 2;
            black += c.R() < 20;
            brightest = std::max<int>(brightest, c.R());
        }
    EXPECT_EQ(other, 0) << "nothing but the red box";
    EXPECT_EQ(black, 0) << "every face gets light";
    EXPECT_GT(brightest, 200);

    // The scene is as it was.
    stage.Look(nullptr);
    zeph_DoFrame();
    auto again = stage.Picture("");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Silhouette(*again).Differs(Silhouette(*whole)), 0);
    EXPECT_EQ(again->GetPixel(kPictureWidth / 2, kPictureHeight / 2),
              whole->GetPixel(kPictureWidth / 2, kPictureHeight / 2));
}

TEST(SoloPictures, AnObjectWithItsOwnLightingGetsNoneOfTheRigs)
{
    utilstest::PictureStage stage("solo_");
    Scene scene(stage.world);
    // Its own lighting lists no light: unlit, it is black.
    scene.red->GetRenderState()->Push(new XoLightingProperty);
    StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
    rig->Init(scene.red, kFactor, 25 * kDegree, 0.0f);
    stage.Look(rig->GetCamera());
    zeph_DoFrame();
    auto picture = stage.Picture("own_lighting");
    ASSERT_NE(picture, nullptr);
    ExpectCentred(Silhouette(*picture));
    EXPECT_TRUE(utilstest::Near(picture->GetPixel(kPictureWidth / 2, kPictureHeight / 2), 0, 0, 0, 2));
}

TEST(SoloPictures, TheSpinnerTurnsTheObjectOrItStandsStill)
{
    zeph::testing::FixedFrames frames(100);
    ASSERT_TRUE(frames.Ready());
    for (float spin : {60.0f, 0.0f}) {
        SCOPED_TRACE(spin);
        utilstest::PictureStage stage("solo_");
        Scene scene(stage.world);
        StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
        rig->Init(scene.red, kFactor, 25 * kDegree, spin * kDegree);
        stage.Look(rig->GetCamera());
        frames.Run();
        auto first = stage.Picture(spin > 0 ? "spin_0ms" : "");
        ASSERT_NE(first, nullptr);
        // Half a second: 30 degrees at 60 degrees a second.
        frames.Run(5);
        auto later = stage.Picture(spin > 0 ? "spin_500ms" : "");
        ASSERT_NE(later, nullptr);
        const Silhouette before(*first);
        const Silhouette after(*later);
        ExpectCentred(after);
        if (spin > 0)
            EXPECT_GT(after.Differs(before), before.area / 10) << "the silhouette moved";
        else
            EXPECT_EQ(after.Differs(before), 0) << "standing still";
    }
}
