// Animated geometry: positions and normals interpolated between key frames,
// looping and stopping on the update service's clock, frames expanded to
// match, a single frame drawn as plain geometry, picks on the working data,
// frame rates that cannot work refused, the stored chunk, and the
// controller that drives the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/testing/RecordingRenderTarget.h"

using zephTypes::Line3;
using zephTypes::Vector3;

namespace {

// Moves the update service's clock on by `ms`, `times` times over, so running geometry advances in
// several updates rather than one jump. The ASSERT leaves only this helper: without the service
// the calling test is marked failed but carries on.
void Step(int32_t ms, int times = 1)
{
    auto* updates = zeph_cast<XoUpdateManager>(zeph_GetService(&XoUpdateManager::_CD));
    ASSERT_NE(updates, nullptr);
    for (int i = 0; i < times; ++i)
        updates->Update(ms);
}

// Frame k: a triangle moved to x = 10 k, its normals (0, 0, k).
StrongPtr<XoVertexData> Frame(int k)
{
    // The vertex count comes first: GetVectors and CreateNormals take no count of their own.
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(3);
    Vector3* p = vd->GetVectors();
    p[0] = Vector3(10.0f * k - 1, -1, 5);
    p[1] = Vector3(10.0f * k + 1, -1, 5);
    // The third vertex sits exactly at x = 10 k, so its x divided by 10 tells which frame, or
    // which blend of two, is showing.
    p[2] = Vector3(10.0f * k, 1, 5);
    Vector3* n = vd->CreateNormals();
    for (int i = 0; i < 3; ++i)
        n[i] = Vector3(0, 0, static_cast<float>(k));
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    return vd;
}

StrongPtr<XoAnimatedGeometry> Frames(int count, float fps)
{
    StrongPtr<XoAnimatedGeometry> geometry = new XoAnimatedGeometry;
    for (int k = 0; k < count; ++k)
        geometry->Add(Frame(k));
    EXPECT_TRUE(geometry->SetFPS(fps));
    return geometry;
}

// The x of the working data's third vertex and its normal's z.
std::pair<float, float> Shown(XoAnimatedGeometry* g)
{
    // UpdateVertexData must run before the working data is read. It also clears the changed flag
    // and wraps a looping frame number, so a test that checks either beforehand must do so before
    // calling this.
    EXPECT_TRUE(g->UpdateVertexData());
    const XoVertexData* w = g->GetWorkingData();
    return {w->GetVectors()[2].x, w->GetNormals()[2].z};
}

TEST(AnimatedGeometry, InterpolatesBetweenFramesAndLoops)
{
    StrongPtr<XoAnimatedGeometry> g = Frames(4, 2.0f);
    // Four frames at 2 per second take 2000 ms: the stretch from the last frame back to the first
    // counts as well.
    EXPECT_EQ(g->GetDuration(), 2000);
    g->SetLoop(true);
    ASSERT_TRUE(g->Start());
    // 5 x 250 ms = 1250 ms, at 2 frames per second 2.5 frames.
    Step(250, 5);
    EXPECT_FLOAT_EQ(g->GetFrame(), 2.5f);
    EXPECT_TRUE(g->IsFrameChanged());
    auto [x, nz] = Shown(g);
    EXPECT_FLOAT_EQ(x, 25.0f) << "halfway between frames 2 and 3";
    EXPECT_FLOAT_EQ(nz, 2.5f) << "normals too, not normalised";
    EXPECT_FALSE(g->IsFrameChanged());

    // One frame on, to 3.5. Past the last frame the blend partner is frame 0, so x is halfway
    // between 30 and 0.
    Step(500);
    EXPECT_FLOAT_EQ(Shown(g).first, 15.0f) << "frame 3.5: between frame 3 and frame 0";
    // Two more frames make 5.5; less the 4 frames of a loop that is 1.5, between x = 10 and x =
    // 20. The result is 15 again, but from another pair of frames. The clock lets the number run
    // past the end; only showing it wraps it.
    Step(1000);
    EXPECT_FLOAT_EQ(g->GetFrame(), 5.5f);
    EXPECT_FLOAT_EQ(Shown(g).first, 15.0f);
    EXPECT_FLOAT_EQ(g->GetFrame(), 1.5f) << "wrapped when shown";
    g->Stop();

    g->SetReversed(true);
    EXPECT_EQ(g->GetDuration(), -2000);
    // -0.25 counts back from the end of the loop, 4 - 0.25 = 3.75, so x = 30 x 0.25 + 0 x 0.75 =
    // 7.5.
    g->SetFrame(-0.25f);
    EXPECT_FLOAT_EQ(Shown(g).first, 7.5f) << "frame 3.75: between 3 and 0 at 0.75";
    EXPECT_FLOAT_EQ(g->GetFrame(), -0.25f) << "the remainder keeps its sign";
}

TEST(AnimatedGeometry, WithoutLoopItStopsAtEitherEnd)
{
    StrongPtr<XoAnimatedGeometry> g = Frames(4, 2.0f);
    ASSERT_TRUE(g->Start());
    // 3000 ms would be 6 frames; the run ends on the last one, 3, instead of blending on towards
    // frame 0.
    Step(1000, 3);
    EXPECT_FLOAT_EQ(g->GetFrame(), 3.0f);
    EXPECT_FALSE(g->IsRunning());
    EXPECT_FLOAT_EQ(Shown(g).first, 30.0f);

    g->SetReversed(true);
    ASSERT_TRUE(g->Start());
    // The second run starts where the first ended, at 3, and goes down. It would reach -3 but is
    // held at 0.
    Step(1000, 3);
    EXPECT_FLOAT_EQ(g->GetFrame(), 0.0f);
    EXPECT_FALSE(g->IsRunning());
    EXPECT_EQ(g->GetTime(), 0);
    // 0.5 s x -2 frames per second = -1. Setting the time does not hold the frame within the range
    // as running does.
    g->SetTime(500);
    EXPECT_FLOAT_EQ(g->GetFrame(), -1.0f) << "time and frame through the negative rate";
}

TEST(AnimatedGeometry, RatesThatCannotWorkAreRefused)
{
    StrongPtr<XoAnimatedGeometry> g = Frames(4, 2.0f);
    rendertest::Log().clear();
    EXPECT_FALSE(g->SetDuration(0));
    EXPECT_FLOAT_EQ(g->GetFPS(), 2.0f);
    EXPECT_FALSE(g->SetFPS(0.0f));
    EXPECT_FALSE(g->SetFPS(NAN));
    EXPECT_FLOAT_EQ(g->GetFPS(), 2.0f);
    EXPECT_TRUE(rendertest::Logged("Refused frame rate"));
    // SetProperty reports success even though the rate is refused, so only the rate read back
    // shows the refusal.
    ASSERT_TRUE(g->SetProperty("FPS", "0"));
    EXPECT_FLOAT_EQ(g->GetFPS(), 2.0f) << "through the property too";
    EXPECT_EQ(g->GetDuration(), 2000);
    StrongPtr<XoAnimatedGeometry> empty = new XoAnimatedGeometry;
    EXPECT_FALSE(empty->SetDuration(500)) << "no frames to spread";

    // The rate follows from the frame count: 4 frames in 4 s.
    EXPECT_TRUE(g->SetDuration(4000));
    EXPECT_FLOAT_EQ(g->GetFPS(), 1.0f);

    // A stored rate of 0 keeps the rate the geometry has (1, as made).
    ASSERT_TRUE(g->SetFPS(3.0f));
    std::vector<uint8_t> bytes = rendertest::Write(g);
    // The chunk is the last place the class id stands (the object header
    // carries it too).
    long at = -1;
    // Each search starts one byte past the previous hit, and `at` keeps the last one found.
    for (long found = 0; (found = rendertest::Find(bytes, XoAnimatedGeometry::kDataChunk, at + 1)) >= 0;)
        at = found;
    ASSERT_GT(at, 0);
    // The rate is the first field behind the chunk's id and size, 4 bytes each. Checking its bits
    // first makes sure that the next line overwrites the rate and nothing else.
    ASSERT_EQ(rendertest::Get(bytes, static_cast<size_t>(at) + 8), 0x40400000u) << "the stored rate, 3";
    rendertest::Put(bytes, static_cast<size_t>(at) + 8, 0);
    rendertest::Log().clear();
    StrongPtr<XoStreamed> back = rendertest::Read(bytes);
    auto* read = zeph_cast<XoAnimatedGeometry>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read->GetFPS(), 1.0f);
    EXPECT_TRUE(rendertest::Logged("Refused frame rate"));
}

TEST(AnimatedGeometry, PrepareExpandsIndexedFrames)
{
    StrongPtr<XoAnimatedGeometry> g = new XoAnimatedGeometry;
    // A quad of four shared corners, then the same quad as six corners.
    StrongPtr<XoVertexData> shared = new XoVertexData;
    shared->SetVertexCount(4);
    // Corners 0 to 3 are (0,0), (1,0), (0,1) and (1,1).
    for (int i = 0; i < 4; ++i)
        shared->GetVectors()[i] = Vector3(float(i & 1), float(i >> 1), 0);
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    std::copy(order, order + 6, shared->CreateIndices(6));
    shared->SetGeomType(VD_GEOM_TRIANGLES);
    StrongPtr<XoVertexData> flat = new XoVertexData;
    flat->SetVertexCount(6);
    // The same corners in index order, one unit higher in z, so z alone shows how far the blend
    // has gone.
    for (int i = 0; i < 6; ++i)
        flat->GetVectors()[i] = shared->GetVectors()[order[i]] + Vector3(0, 0, 1);
    flat->SetGeomType(VD_GEOM_TRIANGLES);
    g->Add(shared);
    g->Add(flat);
    // Prepare rewrites the frames themselves: `shared` loses its indices and gets one vertex per
    // index. Vertex 5 is then the old corner 3, at (1,1).
    ASSERT_TRUE(g->Prepare());
    EXPECT_EQ(shared->GetVertexCount(), 6);
    EXPECT_EQ(shared->GetIndexCount(), 0);
    EXPECT_EQ(shared->GetVectors()[5].x, 1.0f);
    EXPECT_EQ(shared->GetVectors()[5].y, 1.0f);
    g->SetFrame(0.5f);
    ASSERT_TRUE(g->UpdateVertexData());
    EXPECT_FLOAT_EQ(g->GetWorkingData()->GetVectors()[4].z, 0.5f);

    StrongPtr<XoAnimatedGeometry> bad = new XoAnimatedGeometry;
    StrongPtr<XoVertexData> strip = Frame(0);
    strip->SetGeomType(VD_GEOM_TRIANGLE_STRIP);
    bad->Add(Frame(0));
    bad->Add(strip);
    EXPECT_FALSE(bad->Prepare()) << "different geometry types";
    EXPECT_FALSE(bad->Start());
    EXPECT_FALSE(bad->IsRunning());
}

TEST(AnimatedGeometry, DrawsAndPicksTheWorkingData)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    StrongPtr<XoAnimatedGeometry> g = Frames(2, 1.0f);
    g->SetParent(root);
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->Open();
    DRenderContext context;
    context.root = root.get();
    context.target = target.get();
    // No UpdateVertexData call here: drawing has to bring the working data to frame 0.5 by itself.
    g->SetFrame(0.5f);
    ASSERT_TRUE(zeph_DoRenderContext(&context));
    ASSERT_EQ(target->Draws().size(), 1u);
    EXPECT_EQ(target->Draws()[0].data, g->GetWorkingData());
    EXPECT_FLOAT_EQ(g->GetWorkingData()->GetVectors()[2].x, 5.0f);

    DTreePicker picker;
    // Culling is shared by all pickers, so it is put back afterwards. With it off, the way the
    // triangle faces cannot decide the pick.
    const bool culling = DTreePicker::Culling;
    DTreePicker::Culling = false;
    EXPECT_EQ(picker.Pick(Line3(Vector3(5, 0, 0), Vector3(0, 0, 1)), root), g.get()) << "where it is drawn";
    // At frame 0.5 the triangle spans x = 4 to 6, so a ray at x = 0 could hit only the undisplaced
    // frame 0.
    EXPECT_EQ(picker.Pick(Line3(Vector3(0, 0, 0), Vector3(0, 0, 1)), root), nullptr) << "not at frame 0";
    DTreePicker::Culling = culling;

    // One frame: drawn as it is.
    StrongPtr<XoGroup> single_root = new XoGroup("single");
    StrongPtr<XoAnimatedGeometry> single = Frames(1, 1.0f);
    single->SetParent(single_root);
    context.root = single_root.get();
    // The target still holds the first draw; without clearing, the count below would be 2.
    target->ClearCalls();
    ASSERT_TRUE(zeph_DoRenderContext(&context));
    ASSERT_EQ(target->Draws().size(), 1u);
    EXPECT_EQ(target->Draws()[0].data, single->GetVertexDataNo(0));
    EXPECT_EQ(single->GetWorkingData(), nullptr);
}

TEST(AnimatedGeometry, StoredChunkKeepsRateFrameLoopAndRunning)
{
    StrongPtr<XoAnimatedGeometry> g = Frames(3, 4.0f);
    g->SetLoop(true);
    g->SetFrame(1.25f);
    ASSERT_TRUE(g->Start());
    StrongPtr<XoStreamed> back = rendertest::Read(rendertest::Write(g));
    // Stopped only after writing, so that the running state is stored.
    g->Stop();
    auto* read = zeph_cast<XoAnimatedGeometry>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read->GetFPS(), 4.0f);
    EXPECT_FLOAT_EQ(read->GetFrame(), 1.25f);
    EXPECT_TRUE(read->GetLoop());
    EXPECT_TRUE(read->IsRunning());
    EXPECT_EQ(read->GetFrameCount(), 3);
    // The geometry read back was never started by hand; it moves because the stored running state
    // took effect. 250 ms at 4 frames per second is one frame.
    Step(250);
    EXPECT_FLOAT_EQ(read->GetFrame(), 2.25f);
    read->Stop();
}

TEST(AnimatedGeomController, RunsFromTheFirstToTheLastFrame)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    StrongPtr<XoAnimatedGeometry> g = Frames(25, 25.0f);
    g->SetParent(root);
    StrongPtr<XoAnimatedGeomController> controller = new XoAnimatedGeomController;
    EXPECT_FALSE(controller->Enable()) << "no geometry";
    g->SetController(controller);
    ASSERT_TRUE(controller->Enable());
    EXPECT_EQ(controller->GetStartTime(), 0);
    // The last of 25 frames is number 24, and 24 / 25 s = 960 ms, not the full 1000 ms of a loop.
    EXPECT_EQ(controller->GetEndTime(), 960) << "the time of the last frame";
    // The geometry itself is never started; the controller alone sets its frame, 0.2 s x 25 = 5.
    Step(200);
    EXPECT_FLOAT_EQ(g->GetFrame(), 5.0f);
    EXPECT_TRUE(g->IsFrameChanged());
    controller->Disable();

    StrongPtr<XoGroup> other = new XoGroup("other");
    auto* plain = new XoGeometry("plain", other);
    StrongPtr<XoAnimatedGeomController> wrong = new XoAnimatedGeomController;
    plain->SetController(wrong);
    EXPECT_FALSE(wrong->Enable()) << "not an animated geometry";
}

} // namespace
