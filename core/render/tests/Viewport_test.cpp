// The viewport: rectangles on surfaces of different shapes, level-of-detail
// distances, drawables by pass, the render context it fills, stereo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "RenderTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DViewport.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoEnvironment.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoTreeProcessor.h"
#include "core/testing/RecordingRenderTarget.h"

using zephTypes::Vector3;

namespace {

// The size is set before the target opens, so a viewport given this target finds a surface to
// measure at once.
StrongPtr<RecordingRenderTarget> OpenTarget(int32_t width, int32_t height)
{
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->SetSurfaceSize(width, height);
    target->Open();
    return target;
}

TEST(Viewport, RectanglesOnWideAndTallSurfaces)
{
    // The longer side spans -1 to 1 and the shorter one is scaled by the ratio of the sides: 600 /
    // 800 = 0.75, vertical on the wide surface and horizontal on the tall one.
    const struct {
        int32_t width, height;
        float cx0, cx1, cy0, cy1;
    } cases[] = {
        {800, 600, -1.0f, 1.0f, -0.75f, 0.75f},
        {600, 800, -0.75f, 0.75f, -1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        DViewport viewport;
        StrongPtr<RecordingRenderTarget> target = OpenTarget(c.width, c.height);
        viewport.SetDevice(target);
        int32_t x0, y0, x1, y1;
        ASSERT_TRUE(viewport.GetDeviceRect(x0, y0, x1, y1));
        EXPECT_EQ(x0, 0);
        EXPECT_EQ(x1, c.width);
        EXPECT_EQ(y0, 0);
        EXPECT_EQ(y1, c.height);
        float cx0, cy0, cx1, cy1;
        ASSERT_TRUE(viewport.GetCameraRect(cx0, cy0, cx1, cy1));
        EXPECT_NEAR(cx0, c.cx0, 1e-5f) << c.width << "x" << c.height;
        EXPECT_NEAR(cx1, c.cx1, 1e-5f);
        EXPECT_NEAR(cy0, c.cy0, 1e-5f);
        EXPECT_NEAR(cy1, c.cy1, 1e-5f);
        EXPECT_NEAR(viewport.GetAspectRatio(), static_cast<double>(c.width) / c.height, 1e-5);
    }
}

TEST(Viewport, ReversedCornersAreSwappedAndRectanglesFollowTheSurface)
{
    DViewport viewport;
    // Both corners are given the wrong way round, and the stored rectangle must have its minimum
    // below its maximum on both axes.
    viewport.SetViewportRect(0.5f, 0.5f, -0.5f, -0.5f);
    const zephTypes::DRect<float>& r = viewport.GetViewportRect();
    EXPECT_EQ(r.minx, -0.5f);
    EXPECT_EQ(r.maxx, 0.5f);
    EXPECT_EQ(r.miny, -0.5f);
    EXPECT_EQ(r.maxy, 0.5f);
    int32_t x0, y0, x1, y1;
    EXPECT_FALSE(viewport.GetDeviceRect(x0, y0, x1, y1)) << "no surface to measure against";

    StrongPtr<RecordingRenderTarget> target = OpenTarget(800, 600);
    viewport.SetDevice(target);
    ASSERT_TRUE(viewport.GetDeviceRect(x0, y0, x1, y1));
    // Normalised -1 to 1 is mapped to the width: (-0.5 + 1) / 2 * 800 = 200, and (0.5 + 1) / 2 *
    // 800 = 600.
    EXPECT_EQ(x0, 200);
    EXPECT_EQ(x1, 600);
    // A normalised rectangle keeps its share of a resized surface ...
    target->SetSurfaceSize(400, 300);
    // The new surface size is read after a Render. The same quarter of the width is now 0.25 * 400
    // = 100.
    viewport.Render();
    ASSERT_TRUE(viewport.GetDeviceRect(x0, y0, x1, y1));
    EXPECT_EQ(x0, 100);
    EXPECT_EQ(x1, 300);
    // ... a pixel rectangle its pixels.
    viewport.SetDeviceRect(10, 20, 110, 220);
    target->SetSurfaceSize(800, 600);
    viewport.Render();
    ASSERT_TRUE(viewport.GetDeviceRect(x0, y0, x1, y1));
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(y1, 220);
    float vx0, vy0, vx1, vy1;
    ASSERT_TRUE(viewport.GetViewportRect(vx0, vy0, vx1, vy1));
    // The way back from pixels to the normalised range: 10 * 2 / 800 - 1 = -0.975.
    EXPECT_NEAR(vx0, 10 * 2.0f / 800 - 1, 1e-6f);
}

TEST(Viewport, FixedAndHalfAutomaticCameraRectangles)
{
    DViewport viewport;
    StrongPtr<RecordingRenderTarget> target = OpenTarget(800, 400);
    viewport.SetDevice(target);
    // Fixing one axis leaves the other to the surface: half the width is 0.5, so half the height
    // is 0.5 * 400 / 800 = 0.25.
    viewport.SetHorCameraRect(-0.5f, 0.5f);
    float x0, y0, x1, y1;
    ASSERT_TRUE(viewport.GetCameraRect(x0, y0, x1, y1));
    EXPECT_EQ(x0, -0.5f);
    EXPECT_NEAR(y1, 0.25f, 1e-5f) << "the vertical extent follows the 2:1 surface";
    // Fixing the vertical extent makes the horizontal one automatic again, replacing the 0.5 from
    // above: 1 * 800 / 400 = 2.
    viewport.SetVerCameraRect(-1.0f, 1.0f);
    ASSERT_TRUE(viewport.GetCameraRect(x0, y0, x1, y1));
    EXPECT_NEAR(x1, 2.0f, 1e-5f);
    // With both axes fixed the surface shape has no say: 0.3 to 0.2 stays although the surface is
    // 2:1. Reversed corners are sorted here too.
    viewport.SetCameraRect(0.3f, 0.2f, -0.3f, -0.2f);
    ASSERT_TRUE(viewport.GetCameraRect(x0, y0, x1, y1));
    EXPECT_EQ(x0, -0.3f);
    EXPECT_EQ(y1, 0.2f);
}

TEST(Viewport, LevelOfDetailDistance)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* camera = new XoCamera("camera", root);
    camera->MoveTo(1, 2, 3);
    // The move changes the camera's own position; the update carries it into world space, where
    // the distances are measured.
    root->UpdateTreeWorldSpace();
    DViewport viewport;
    viewport.SetCamera(camera);
    EXPECT_EQ(viewport.GetMaxFadeTime(), -1) << "no bound on the groups' fade times unless asked for";
    // The point is 10 units from the camera along z, so the square is 100, times a factor that is
    // still 1 before the first render.
    EXPECT_FLOAT_EQ(viewport.CalcSqrLODDistance(Vector3(1, 2, 13)), 100.0f);
    camera->SetPerspective(false);
    EXPECT_FLOAT_EQ(viewport.CalcSqrLODDistance(Vector3(1, 2, 13)), 1.0f) << "orthographic: the factor alone";
    camera->SetPerspective(true);

    // The factor follows the view: 90 degrees across 801 pixels.
    camera->SetFOV(90.0f);
    StrongPtr<RecordingRenderTarget> target = OpenTarget(800, 600);
    viewport.SetDevice(target);
    ASSERT_TRUE(viewport.Render());
    // Half of 90 degrees has a tangent of 1, which leaves 2 * 400 / 801, squared because it scales
    // squared distances: about 0.9975.
    const double factor = std::pow(400.0 / 801.0 * 2.0, 2.0);
    EXPECT_NEAR(viewport.GetLODFactor(), factor, 1e-5);
    viewport.SetQuality(2.0f);
    viewport.Render();
    // Quality divides the distance, so the squared factor falls by 2 * 2 = 4, once the next Render
    // has worked it out.
    EXPECT_NEAR(viewport.GetLODFactor(), factor / 4.0, 1e-5);
}

TEST(Viewport, DrawablesByPass)
{
    StrongPtr<XoEntity> before = new XoEntity("before");
    StrongPtr<XoEntity> own = new XoEntity("own");
    own->SetFlags(XoProcess::PASS_LAST);
    StrongPtr<XoEntity> plain = new XoEntity("plain");
    plain->SetHint(XoEntity::HINT_BOUNDING_VOLUME);
    DViewport viewport;
    // The extra 0x3 must not show up in the pass bits checked below.
    viewport.AddDrawable(before, XoProcess::PASS_BEFORE | 0x3);
    // A 0 leaves the choice to the drawable: own keeps the last pass that its flags already name,
    // and plain, with no pass set, goes to the one after.
    viewport.AddDrawable(own, 0);
    viewport.AddDrawable(plain, 0);
    EXPECT_EQ(before->GetFlags() & XoProcess::PF_PASS_BITS, XoProcess::PASS_BEFORE);
    EXPECT_EQ(own->GetFlags() & XoProcess::PF_PASS_BITS, XoProcess::PASS_LAST);
    EXPECT_EQ(plain->GetFlags() & XoProcess::PF_PASS_BITS, XoProcess::PASS_AFTER);
    EXPECT_FALSE(own->GetHints() & XoEntity::HINT_BOUNDING_VOLUME) << "the last pass is never culled";
    // plain is now in the list twice and has moved to the last pass, which takes away the
    // bounding-volume hint it was given at the start.
    viewport.AddDrawable(plain, XoProcess::PASS_LAST);
    EXPECT_FALSE(plain->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    EXPECT_EQ(viewport.GetDrawableCount(), 4);
    // One call removes both entries of plain, so the count goes from 4 to 2.
    viewport.RemoveDrawable(plain);
    EXPECT_EQ(viewport.GetDrawableCount(), 2);
    // Drawables are weak: a deleted one drops out.
    before = nullptr;
    // The pointer just cleared was the strong one, so the entity is gone, and own moves up to
    // number 0.
    EXPECT_EQ(viewport.GetDrawableCount(), 1);
    EXPECT_EQ(viewport.GetDrawableNo(0), own.get());
}

TEST(Viewport, RenderContextAndTheRenderItself)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* camera = new XoCamera("camera", root);
    StrongPtr<XoStaticEnvironment> air = new XoStaticEnvironment("air", root);
    DViewport viewport;
    // Render answers false for a viewport without a target and for a target that does not open, so
    // a caller can tell that no frame was drawn.
    EXPECT_FALSE(viewport.Render()) << "no target";
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->SetOpenAnswer(false);
    viewport.SetDevice(target);
    EXPECT_FALSE(viewport.Render()) << "the target cannot be opened";
    target->SetOpenAnswer(true);

    DRenderContext* context = viewport.GetRenderContext();
    EXPECT_EQ(context->root, nullptr) << "no camera";
    EXPECT_EQ(context->viewport, &viewport);
    viewport.SetCamera(camera);
    // The context is fetched again after the camera is set, since GetRenderContext is what fills
    // it in. The root is found from the camera upwards, and air from the same tree.
    context = viewport.GetRenderContext();
    EXPECT_EQ(context->root, root.get());
    EXPECT_EQ(context->camera, camera);
    EXPECT_EQ(context->target, target.get());
    EXPECT_EQ(context->environment, air.get());
    {
        // A processor of the tree stands in for its root.
        struct Walker : XoTreeProcessor {
            // The overrides are empty because the processor just has to exist; the test looks at
            // which object the context names as root.
            void AddProcessPoint(XoEntity*) override {}
            void RemoveProcessPoint(XoEntity*) override {}
            void OnEnterTree(XoEntity*) override {}
            void Process(ProcessInfo_t&) override {}
        };
        StrongPtr<Walker> walker = new Walker;
        // The processor is given the camera, not the root, and is still found as the processor of
        // the whole tree.
        walker->SetTree(camera);
        EXPECT_EQ(viewport.GetRenderContext()->root, walker.get());
        // Letting go of the tree brings the plain root back, so the context holds on to no earlier
        // answer.
        walker->SetTree(nullptr);
        EXPECT_EQ(viewport.GetRenderContext()->root, root.get());
    }

    // The failed attempts above have already left calls in the record; they are cleared so that
    // the exact list below covers one frame.
    target->ClearCalls();
    ASSERT_TRUE(viewport.Render());
    const std::vector<std::string> expected = {"Open", "BeginRender c1", "FlushRender c1", "EndRender c1"};
    EXPECT_EQ(target->Calls(), expected);
    EXPECT_TRUE(target->ProtocolErrors().empty());
    // The environment is taken out by hand at the end, so that it does not outlast this test as a
    // candidate for other viewports.
    zeph_RemoveEnvironment(air);
}

TEST(Viewport, StereoPairAndCopies)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* camera = new XoCamera("camera", root);
    StrongPtr<XoEntity> overlay = new XoEntity("overlay");
    StrongPtr<RecordingRenderTarget> target = OpenTarget(640, 480);
    DViewport viewport;
    viewport.SetDevice(target);
    viewport.SetCamera(camera);
    viewport.AddDrawable(overlay, 0);
    // Camera, device and drawable are set before stereo is switched on, so the chained viewport
    // has to take them over when it is made. The background colour comes afterwards and has to be
    // passed on.
    viewport.SetStereo(true);
    ASSERT_TRUE(viewport.IsStereo());
    DViewport* eye = viewport.GetStereoViewport();
    EXPECT_EQ(eye->GetCamera(), camera);
    EXPECT_EQ(eye->GetDevice(), target.get());
    EXPECT_EQ(eye->GetDrawableCount(), 1);
    viewport.SetBackgroundColor(0xFF102030u);
    EXPECT_EQ(eye->GetBackgroundColor().argb, 0xFF102030u);

    target->ClearCalls();
    ASSERT_TRUE(viewport.Render());
    // One Render of the first viewport draws both: a single BeginRender for each of the two.
    EXPECT_EQ(std::count(target->Calls().begin(), target->Calls().end(), "BeginRender c1"), 1);
    EXPECT_EQ(std::count(target->Calls().begin(), target->Calls().end(), "BeginRender c2"), 1);
    // The first viewport sees from the left eye.
    EXPECT_NEAR(viewport.GetWorldToCameraTransform().GetPosition().x, 0.063f, 1e-4f);
    EXPECT_NEAR(eye->GetWorldToCameraTransform().GetPosition().x, 0.0f, 1e-6f);

    // The count is taken while both viewports of the pair hold the target, so the difference below
    // belongs to the copy.
    const int32_t refs = target->GetRefCount();
    {
        DViewport copy(viewport);
        EXPECT_TRUE(copy.IsStereo());
        EXPECT_NE(copy.GetStereoViewport(), eye) << "each viewport owns its own chained one";
        EXPECT_EQ(copy.GetRenderContext()->viewport, &copy);
        // The copy and its own chained viewport each hold one reference, hence 2 more; leaving the
        // scope must give both back.
        EXPECT_EQ(target->GetRefCount(), refs + 2);
    }
    EXPECT_EQ(target->GetRefCount(), refs);
    viewport.SetStereo(false);
    EXPECT_FALSE(viewport.IsStereo());
}

} // namespace
