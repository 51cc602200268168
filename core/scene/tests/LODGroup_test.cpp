// Level-of-detail groups (levels by distance, sorted bounds, cross-fading
// per camera, picking the level drawn last, the stored form) and billboard
// groups turning their subtree to the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/render/DViewport.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoSphere.h"
#include "core/stream/FileStream.h"

using scenetest::MakeVertexData;
using scenetest::Near;
using scenetest::TempDir;
using zephTypes::Line3;
using zephTypes::Vector3;

namespace {

// What one draw of a level saw: its name, the effective alpha (-1 without
// an alpha property) and whether it was drawn over another level.
struct Seen {
    std::string name;
    float alpha;
    bool overlay;
};

// The function-local static is the one journal that each Level writes to. View::Frame empties it
// before a pass; Billboard::See does not, so the billboard tests read positions instead of draws.
std::vector<Seen>& Draws()
{
    static std::vector<Seen> draws;
    return draws;
}

class Level : public XoVisual {
public:
    Level(const char* name, XoGroup* parent) : XoVisual(name)
    {
        // The box has an edge of 1, so its half diagonal is sqrt(0.75), about 0.866. The bounding
        // sphere test at the end computes its radii from that number.
        UseBoundingVolume(new XoBox(1.0f), KIND_VISUAL);
        // A null parent leaves the level on its own, ready to be handed to SetMaxDistance, which
        // makes it a child of the group.
        SetParent(parent);
    }
    void Render(RenderInfo_t& ri, XoMaterial*) override
    {
        // -1 lies outside the range of real alphas, so a test can tell "no alpha property was
        // pushed" from a level that is drawn fully transparent.
        float alpha = -1.0f;
        bool overlay = false;
        // Billboard::See fills in no renderInfo.renderState, so a pass may arrive here without
        // one; the defaults above are then recorded.
        if (ri.renderState) {
            StrongPtr<XoRenderProperty> a(ri.renderState->MakeRenderProperty(&XoAlphaProperty::_CD));
            if (a)
                alpha = static_cast<XoAlphaProperty*>(a.get())->GetAlpha();
            StrongPtr<XoRenderProperty> f(ri.renderState->MakeRenderProperty(&XoRenderFlagsProperty::_CD));
            // The bit is tested only when a flags property was found. The cross-fade test expects
            // it on the incoming level for as long as the outgoing one is drawn beneath it.
            overlay = f && (static_cast<XoRenderFlagsProperty*>(f.get())->GetFlags() & 0x10000);
        }
        Draws().push_back({GetName(), alpha, overlay});
    }
};

// A camera, a viewport on it and a visual pass that tests no frustum.
struct View {
    // The constructor stores the addresses of viewport and context's own camera inside this
    // object. A copied View would still point at the original's viewport, so pass it by reference
    // or build it in place.
    StrongPtr<XoCamera> camera = new XoCamera("camera");
    DViewport viewport;
    DRenderContext context;
    StrongPtr<XoRenderState> accumulator = new XoRenderState;
    // The clock belongs to each View, while the frame number is global to the engine. Two views
    // therefore advance the same frame counter but keep separate times.
    uint32_t time = 10000;
    View()
    {
        viewport.SetCamera(camera);
        context.viewport = &viewport;
        context.camera = camera;
    }
    // One frame of the group seen from distance d along -z.
    std::vector<Seen> Frame(XoEntity* node, float d, uint32_t frame_ms = 100)
    {
        // With the group at the origin, the camera's distance to it is exactly d. The world
        // position has to be refreshed before the pass, because the group measures from it.
        camera->MoveTo(0, 0, -d);
        camera->UpdateMyWorldSpace();
        // Each call counts as the next engine frame, which makes successive calls on one View
        // consecutive. An extra increment between two calls is how a test creates a gap.
        zeph_IncrementFrameID();
        // The time moves on before the pass, so the group sees frame_ms elapsed since the previous
        // call: 100 ms of a 1000 ms fade is an alpha step of 0.1.
        time += frame_ms;
        ProcessInfo_t pi;
        pi.mask = XoProcess::KB_VISUAL | XoProcess::PASS_AFTER;
        pi.worldTime = time;
        // The same state object goes in twice: here as the accumulator, and below as the state
        // that Level::Render reads its alpha and flags from. With two different objects, pushed
        // properties would not show up in the journal.
        pi.renderState = accumulator;
        pi.renderInfo.context = &context;
        pi.renderInfo.renderState = accumulator;
        pi.renderInfo.planeMask = RenderInfo_t::kInside;
        Draws().clear();
        node->Process(pi);
        EXPECT_EQ(accumulator->GetCount(), 0) << "everything pushed is popped";
        // Returned by value, so a result kept from one frame survives the clearing done by the
        // next.
        return Draws();
    }
};

// Levels a (10), b (100) and c (no bound).
StrongPtr<XoLODGroup> ThreeLevels()
{
    // The levels are added from the farthest to the nearest on purpose. Children end up as a, b, c
    // only because SetMaxDistance inserts by bound, and the indices 0, 1 and 2 used in the tests
    // depend on that.
    StrongPtr<XoLODGroup> lod = new XoLODGroup("lod");
    lod->SetMaxDistance(new Level("c", nullptr), XoLODGroup::kNoBound);
    lod->SetMaxDistance(new Level("b", nullptr), 100.0f);
    lod->SetMaxDistance(new Level("a", nullptr), 10.0f);
    lod->UpdateTreeWorldSpace();
    return lod;
}

// Joins the names in draw order with single spaces; a frame that drew nothing gives an empty text,
// which the tests compare against.
std::string Names(const std::vector<Seen>& seen)
{
    std::string text;
    for (const Seen& s : seen)
        text += (text.empty() ? "" : " ") + s.name;
    return text;
}

TEST(LODGroup, TheFirstLevelWhoseBoundHoldsTheDistanceIsDrawn)
{
    StrongPtr<XoLODGroup> lod = ThreeLevels();
    // Before the first pass no level has been chosen, which reads as -1.
    EXPECT_EQ(lod->GetLastProcessed(), -1);
    View view;
    EXPECT_EQ(Names(view.Frame(lod, 5)), "a");
    EXPECT_EQ(lod->GetLastProcessed(), 0);
    EXPECT_EQ(Names(view.Frame(lod, 10)), "a") << "the bound itself still holds";
    EXPECT_EQ(Names(view.Frame(lod, 50)), "b");
    EXPECT_EQ(Names(view.Frame(lod, 500)), "c");
    EXPECT_EQ(lod->GetLastProcessed(), 2);
    EXPECT_EQ(lod->GetLOD(50), 1);
    // GetSqrLOD takes the squared distance. 2500 is 50 squared, which lies above 10 squared (100)
    // and within 100 squared (10000), so it names the same level as GetLOD(50).
    EXPECT_EQ(lod->GetSqrLOD(2500), 1);

    // Only bounded levels, all exceeded: nothing drawn.
    lod->SetMaxDistance(lod->GetChildNo(2), 200.0f);
    // The bounds are now 10, 100 and 200. With no unbounded level left to catch the rest, a
    // distance of 500 matches none.
    EXPECT_EQ(Names(view.Frame(lod, 500)), "");
    EXPECT_EQ(lod->GetLastProcessed(), XoLODGroup::kNoLOD);
    EXPECT_EQ(lod->GetLOD(500), -1);
    // The same value must be visible through the property system, where it can be read but not
    // set.
    DProperty* last = lod->GetPropertyByName("LastLOD");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->IsReadOnly());
    EXPECT_EQ(last->ToInt(), XoLODGroup::kNoLOD);

    // A hidden level is not drawn when chosen.
    lod->GetChildNo(0)->Hide();
    // Distance 5 still selects level 0 and records it as processed. Hiding suppresses the drawing
    // without making the group fall back to the next level.
    EXPECT_EQ(Names(view.Frame(lod, 5)), "");
    EXPECT_EQ(lod->GetLastProcessed(), 0);
}

TEST(LODGroup, BoundsStaySortedAsTheyAreSetAndRemoved)
{
    StrongPtr<XoLODGroup> lod = new XoLODGroup("lod");
    auto* x = new Level("x", nullptr);
    auto* y = new Level("y", nullptr);
    auto* z = new Level("z", nullptr);
    // This one becomes a child through its constructor and gets no bound, so it has to stay behind
    // all the bounded children.
    auto* free = new Level("free", lod);
    EXPECT_TRUE(lod->SetMaxDistance(x, 100));
    EXPECT_TRUE(lod->SetMaxDistance(y, 10));
    EXPECT_TRUE(lod->SetMaxDistance(z, 50));
    // The lambda captures the group by reference and reads the children afresh on each call, so it
    // shows the order after the latest change.
    const auto order = [&lod] {
        std::string text;
        for (int32_t i = 0; i < lod->GetChildCount(); ++i)
            text += std::string(i ? " " : "") + lod->GetChildNo(i)->GetName();
        return text;
    };
    EXPECT_EQ(order(), "y z x free");
    EXPECT_FLOAT_EQ(lod->GetChildDistance(0), 10);
    EXPECT_FLOAT_EQ(lod->GetChildDistance(1), 50);
    EXPECT_FLOAT_EQ(lod->GetChildDistance(2), 100);
    // Index 3 is an existing child without a bound. It answers kNoBound and counts as having no
    // distance, just like the invalid index -1 below.
    EXPECT_EQ(lod->GetChildDistance(3), XoLODGroup::kNoBound);
    EXPECT_FALSE(lod->HasChildDistance(-1));
    EXPECT_FALSE(lod->HasChildDistance(3));
    EXPECT_FLOAT_EQ(lod->GetMaxDistance(z), 50);
    EXPECT_EQ(lod->GetMaxDistance(free), XoLODGroup::kNoBound);

    // Moved further out, then its bound taken away.
    EXPECT_TRUE(lod->SetMaxDistance(y, 75));
    // y moves from 10 to 75 and lands between z at 50 and x at 100; a changed bound moves the
    // child to its new place.
    EXPECT_EQ(order(), "z y x free");
    EXPECT_TRUE(lod->SetMaxDistance(z, XoLODGroup::kNoBound));
    // Without its bound, z goes behind the last bounded child but stays ahead of free, which was
    // unbounded before it. Two bounds remain, so index 2 no longer has one and x holds 100 at
    // index 1.
    EXPECT_EQ(order(), "y x z free");
    EXPECT_EQ(lod->GetMaxDistance(z), XoLODGroup::kNoBound);
    EXPECT_FALSE(lod->HasChildDistance(2));
    EXPECT_FLOAT_EQ(lod->GetChildDistance(1), 100);

    // An entity that cannot become a child.
    StrongPtr<XoGroup> outer = new XoGroup("outer");
    // The group becomes a child of outer, so adopting outer as a level would close a cycle. The
    // call has to refuse and return false, as it does for a null entity.
    lod->SetParent(outer);
    EXPECT_FALSE(lod->SetMaxDistance(outer, 5));
    EXPECT_FALSE(lod->SetMaxDistance(nullptr, 5));
    lod->SetParent(nullptr);
}

// The alphas of ten frames of fading from a to b with a fade time of
// 1000 ms, at 100 ms frames.
TEST(LODGroup, CrossFadingMovesAlphaByATenthPerFrame)
{
    StrongPtr<XoLODGroup> lod = ThreeLevels();
    lod->SetFadeTime(1000);
    View view;
    // The viewport's bound is above the group's 1000 ms, so the group's own fade time is the one
    // in effect.
    view.viewport.SetMaxFadeTime(5000);
    const std::vector<Seen> first = view.Frame(lod, 5);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].alpha, -1.0f) << "seen for the first time: no fading";

    // Both levels share one value that runs from 0 to 2: the incoming level takes k/10 and the
    // outgoing one 2 - k/10. At k = 5, b has 0.5 over an opaque a; at k = 15, b is opaque and a
    // has 0.5. One of the two is thus opaque at every moment. The 21st frame goes one past the end
    // to show the clamp.
    for (int k = 1; k <= 21; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const std::vector<Seen> seen = view.Frame(lod, 50);
        ASSERT_FALSE(seen.empty());
        // The incoming level first, drawn over the outgoing one while that
        // is still drawn.
        EXPECT_EQ(seen[0].name, "b");
        const float in = 0.1f * static_cast<float>(k);
        // Frame 10 is left out of the alpha checks, and frame 20 out of the count checks below.
        // Adding 0.1 repeatedly in floats may land just above or below 1 and 2, so either outcome
        // is possible there.
        if (k < 10) {
            EXPECT_NEAR(seen[0].alpha, in, 1e-4f) << "translucent while below 1";
        } else if (k > 10) {
            EXPECT_EQ(seen[0].alpha, -1.0f) << "opaque from 1 on";
        }
        const float out = 2.0f - 0.1f * static_cast<float>(k);
        if (k < 20) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_TRUE(seen[0].overlay);
            EXPECT_EQ(seen[1].name, "a");
            EXPECT_FALSE(seen[1].overlay);
            if (k < 10) {
                // No alpha property is pushed for an opaque level, hence -1 and not 1.
                EXPECT_EQ(seen[1].alpha, -1.0f) << "opaque while at 1 or above";
            } else if (k > 10) {
                EXPECT_NEAR(seen[1].alpha, out, 1e-4f);
            }
        } else if (k > 20) {
            EXPECT_EQ(seen.size(), 1u) << "gone once its alpha reached 0";
            EXPECT_FALSE(seen[0].overlay);
        }
    }
    EXPECT_EQ(lod->GetFadeRecordNo(0).currentAlpha, 2.0f) << "at most 2";

    // Going back while fading swaps the two levels' roles: a fades in for
    // three frames, then out again from where it was.
    for (int k = 0; k < 3; ++k)
        view.Frame(lod, 5);
    // Traced: b stood at 2 and a at 0. Three frames at distance 5 bring a to 0.3 and b to 1.7.
    // This frame swaps the roles, so b goes on from 1.7 to 1.8 and is opaque, while a drops to 2 -
    // 1.8 = 0.2. Restarting the fade at 0 would make b jump.
    const std::vector<Seen> back = view.Frame(lod, 50);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "b");
    EXPECT_EQ(back[0].alpha, -1.0f);
    EXPECT_EQ(back[1].name, "a");
    EXPECT_NEAR(back[1].alpha, 0.2f, 1e-4f);

    // A hidden level is not drawn while fading either.
    for (int k = 0; k < 20; ++k)
        view.Frame(lod, 50);
    // Twenty frames are enough to complete the fade, so b is the only level left. Hiding it must
    // leave nothing drawn, and the hidden level is still the one recorded.
    lod->GetChildNo(1)->Hide();
    EXPECT_EQ(Names(view.Frame(lod, 50)), "");
    EXPECT_EQ(lod->GetLastProcessed(), 1);
}

// The fade time is the smaller of the group's and the viewport's, both
// compared as unsigned: the viewport's default -1 sets no bound, so a
// group's own fade time works without any viewport setting; 0 on either
// side switches levels at once.
TEST(LODGroup, TheFadeTimeIsTheSmallerOfGroupAndViewport)
{
    // The expected alpha is 100 ms divided by the smaller fade time: 100/1000 = 0.1, 100/500 =
    // 0.2, 100/250 = 0.4. A negative first_alpha selects the branch that expects no fading.
    const struct {
        const char* name;
        uint32_t group_ms;
        int32_t viewport_ms;
        float first_alpha; // of the incoming level after one 100 ms frame; -1: no fading
    } cases[] = {
        {"the viewport's default sets no bound", 1000, -1, 0.1f},
        {"the viewport's bound below the group's", 1000, 500, 0.2f},
        {"the group's time below the viewport's bound", 500, 1000, 0.2f},
        {"a large bound is no bound", 250, 0x7FFFFFFF, 0.4f},
        {"0 in the viewport turns fading off", 1000, 0, -1.0f},
        {"0 in the group turns fading off", 0, -1, -1.0f},
        {"0 in both", 0, 0, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<XoLODGroup> lod = ThreeLevels();
        lod->SetFadeTime(c.group_ms);
        View view;
        view.viewport.SetMaxFadeTime(c.viewport_ms);
        // This frame makes level a the current one. Without it, b would count as seen for the
        // first time and would not fade in any of the cases.
        view.Frame(lod, 5);
        const std::vector<Seen> seen = view.Frame(lod, 50);
        if (c.first_alpha < 0) {
            EXPECT_EQ(Names(seen), "b") << "levels switch at once";
            // With fading off the group does not even create a record for the camera.
            EXPECT_EQ(lod->GetFadeRecordCount(), 0);
        } else {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].name, "b");
            EXPECT_NEAR(seen[0].alpha, c.first_alpha, 1e-4f);
            EXPECT_EQ(seen[1].name, "a");
        }
    }
}

TEST(LODGroup, EachCameraHasItsOwnFadeRecordAndAGapEndsTheFading)
{
    StrongPtr<XoLODGroup> lod = ThreeLevels();
    lod->SetFadeTime(1000);
    // Two views bring two cameras, and the group keeps its fade records by camera.
    View left, right;
    left.viewport.SetMaxFadeTime(1000);
    right.viewport.SetMaxFadeTime(1000);
    left.Frame(lod, 5);
    ASSERT_EQ(lod->GetFadeRecordCount(), 1);
    // The record is inspected before the second camera adds its own. Fetch it again after that
    // point, since the reference may not outlive a growing list.
    const XoLODGroup::alpha_t& made = lod->GetFadeRecordNo(0);
    EXPECT_EQ(made.time, left.time) << "a new record starts at the current time";
    EXPECT_EQ(made.frame, zeph_GetFrameID());
    EXPECT_EQ(made.current, 0);
    EXPECT_EQ(made.previous, -1);
    // A new record starts at the end value 2, meaning the fade is already complete; that is why a
    // first sight shows no fading.
    EXPECT_EQ(made.currentAlpha, 2.0f);

    // The right camera sees the group for the first time, then after a gap.
    right.time = left.time;
    right.Frame(lod, 50);
    EXPECT_EQ(lod->GetFadeRecordCount(), 2);
    EXPECT_EQ(lod->GetFadeRecordNo(1).camera, right.camera.get());
    // These two frames start a fade from b to a, leaving it unfinished at 0.2 when the gap comes.
    right.Frame(lod, 5);
    right.Frame(lod, 5);
    zeph_IncrementFrameID(); // a frame without the right camera
    // The frame number has moved by two since this camera's last pass, while its clock advanced by
    // the usual 100 ms. The gap is thus recognised by frame number and not by elapsed time.
    const std::vector<Seen> after_gap = right.Frame(lod, 50);
    ASSERT_EQ(after_gap.size(), 1u);
    EXPECT_EQ(after_gap[0].name, "b");
    EXPECT_EQ(after_gap[0].alpha, -1.0f) << "no fading after a gap";
}

TEST(LODGroup, PicksTheLevelDrawnLastUnlessAskedForAll)
{
    StrongPtr<XoLODGroup> lod = new XoLODGroup("lod");
    // The level meant for short distances lies farther along the ray (z = 5) than the one for long
    // distances (z = 3). The two picking modes can therefore be told apart by name and by hit
    // distance.
    for (const auto& [name, z, d] : {std::tuple{"near", 5.0f, 10.0f}, std::tuple{"far", 3.0f, 100.0f}}) {
        auto* mesh = new XoGeometry(name);
        mesh->Add(MakeVertexData(VD_GEOM_TRIANGLES, {Vector3(0, 0, z), Vector3(1, 0, z), Vector3(0, 1, z)}));
        // Each mesh needs its bound before the group's is computed below, as the group's volume is
        // built from its children.
        mesh->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        lod->SetMaxDistance(mesh, d);
    }
    lod->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    // The ray runs along +z through (0.25, 0.25), inside both triangles because 0.25 + 0.25 is
    // below 1.
    const Line3 ray(Vector3(0.25f, 0.25f, 0), Vector3(0, 0, 1));
    DTreePicker picker;
    EXPECT_STREQ(picker.Pick(ray, lod)->GetName(), "near") << "nothing drawn yet: the first level";
    View view;
    // Geometry does not write to the journal, so the returned list is ignored. The frame is run
    // for its side effect of making "far" the last processed level.
    view.Frame(lod, 50);
    EXPECT_STREQ(picker.Pick(ray, lod)->GetName(), "far");
    picker.allLevelsOfDetail = true;
    float t = 0;
    EXPECT_STREQ(picker.Pick(ray, lod, &t)->GetName(), "far");
    EXPECT_FLOAT_EQ(t, 3.0f) << "the nearest of all levels";
    view.Frame(lod, 5);
    picker.allLevelsOfDetail = false;
    EXPECT_STREQ(picker.Pick(ray, lod)->GetName(), "near");
    StrongPtr<XoLODGroup> empty = new XoLODGroup("empty");
    // A group without children gives no hit.
    EXPECT_EQ(picker.Pick(ray, empty), nullptr);
}

TEST(LODGroup, ASoundPassMeasuresFromTheListener)
{
    StrongPtr<XoLODGroup> lod = new XoLODGroup("lod");
    lod->SetMaxDistance(new scenetest::TestSound("near", nullptr), 10);
    lod->SetMaxDistance(new scenetest::TestSound("far", nullptr), 100);
    StrongPtr<XoEntity> listener = new XoEntity("ears");
    // The listener is 30 units from the group, beyond the bound 10 and within 100, which selects
    // index 1. No camera is supplied, so the distance can only come from the listener.
    listener->MoveTo(0, 30, 0);
    listener->UpdateMyWorldSpace();
    ProcessInfo_t pi;
    pi.mask = XoProcess::KB_AUDIBLE;
    pi.renderInfo.listener = listener;
    lod->Process(pi);
    EXPECT_EQ(lod->GetLastProcessed(), 1);
}

TEST(LODGroup, StoredWithItsBoundsAndFadeTime)
{
    TempDir dir;
    // Shape drawers: core classes, read back by class id.
    StrongPtr<XoLODGroup> lod = new XoLODGroup("lod");
    const char* names[] = {"fine", "coarse", "rest"};
    const float bounds[] = {12.5f, 80.0f, XoLODGroup::kNoBound};
    // Filled from the last entry to the first, so the order in the file comes from the sorting and
    // not from the order of insertion.
    for (int i = 2; i >= 0; --i) {
        auto* level = new XoShapeDrawer(names[i]);
        level->SetShape(new XoBox(1.0f + static_cast<float>(i)));
        lod->SetMaxDistance(level, bounds[i]);
    }
    lod->SetFadeTime(750);
    const std::string path = dir.File("lod.tre");
    ASSERT_TRUE(lod->SaveTree(path.c_str(), 0x27));
    const std::vector<uint8_t> bytes = scenetest::ReadFile(path);

    // The log is shared by the whole program; emptying it first means that anything found
    // afterwards was reported by this read.
    tracktest::Log().clear();
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    EXPECT_TRUE(tracktest::Log().empty());
    StrongPtr<XoLODGroup> read = zeph_cast<XoLODGroup>(in.GetObjectNo(0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetFadeTime(), 750u);
    ASSERT_EQ(read->GetChildCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(read->GetChildNo(i)->GetName(), names[i]);
        EXPECT_FLOAT_EQ(read->GetChildDistance(i), bounds[i]);
    }
    const std::string again = dir.File("again.tre");
    ASSERT_TRUE(read->SaveTree(again.c_str(), 0x27));
    // Saving what was read, with the same flags, must give the same bytes. This also catches
    // stored fields that the checks above do not look at.
    EXPECT_EQ(scenetest::ReadFile(again), bytes);

    // A bound count beyond the chunk is reported and nothing is taken.
    std::vector<uint8_t> damaged = bytes;
    // Find gives the position of the chunk's id in the file, and the bound count is the 32-bit
    // value 16 bytes further on. It is checked to be 2 before it is overwritten, for "fine" and
    // "coarse"; "rest" has no bound and is not counted.
    const long at = tracktest::Find(damaged, XoLODGroup::kLodDataChunk);
    ASSERT_GT(at, 0);
    ASSERT_EQ(tracktest::Get(damaged, static_cast<size_t>(at) + 16), 2u);
    tracktest::Put(damaged, static_cast<size_t>(at) + 16, 0x7FFFFFFF);
    const std::string damaged_path = dir.File("damaged.tre");
    {
        // The inner block closes the file before it is opened again for reading, so the written
        // bytes are flushed.
        FILE* f = std::fopen(damaged_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(damaged.data(), 1, damaged.size(), f);
        std::fclose(f);
    }
    tracktest::Log().clear();
    FileStream cut_in;
    // The read as a whole still succeeds and yields the group. Only the bounds are dropped, and
    // the fade time is kept.
    ASSERT_TRUE(cut_in.Read(damaged_path.c_str()));
    StrongPtr<XoLODGroup> cut = zeph_cast<XoLODGroup>(cut_in.GetObjectNo(0));
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(tracktest::Logged("Chunk cut short in XoLODGroup"));
    EXPECT_FALSE(cut->HasChildDistance(0));
    EXPECT_EQ(cut->GetFadeTime(), 750u);
}

// ---- billboard groups ---------------------------------------------------------------

// A billboard group under a parent turned a quarter about y, with a level
// at local (0,0,1), seen by a camera up and to the side.
struct Billboard {
    // Members are initialised in this order, and each parent must exist before its child. The
    // plain pointers are kept alive by the tree below root, so they are valid as long as root is.
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoGroup* turned = new XoGroup("turned", root);
    XoBillBoardGroup* group = new XoBillBoardGroup("board", turned);
    Level* child = new Level("child", nullptr);
    View view;
    explicit Billboard(int32_t type)
    {
        turned->MoveTo(2, 0, 3);
        // The quarter turn takes the local z axis to the world x axis. An unturned billboard
        // therefore has its child at (2,0,3) + (1,0,0).
        turned->SetEuler(3.14159265f / 2, 0, 0);
        child->MoveTo(0, 0, 1);
        child->SetParent(group);
        group->SetBillBoardType(type);
        // With the camera inside the tree, the single UpdateTreeWorldSpace call in See refreshes
        // it together with the board.
        view.camera->SetParent(root);
    }
    // Places the camera, aims it at the board's origin and only then updates world space and runs
    // the pass, since the turning is computed from the camera's current world transform.
    void See(const Vector3& eye)
    {
        view.camera->MoveTo(eye);
        view.camera->SetDirection(Vector3(2, 0, 3) - eye);
        root->UpdateTreeWorldSpace();
        ProcessInfo_t pi;
        pi.mask = XoProcess::KB_VISUAL | XoProcess::PASS_AFTER;
        pi.renderState = view.accumulator;
        pi.renderInfo.context = &view.context;
        pi.renderInfo.planeMask = RenderInfo_t::kInside;
        root->Process(pi);
    }
    // The rows of the matrix are the group's axes in world space: m[0] is x, m[1] is y and m[2] is
    // z.
    const zephTypes::Matrix33& Placed() const { return group->GetPlacedTransform().GetTotalMatrix(); }
};

TEST(BillBoardGroup, EachTypeTurnsTheSubtreeToTheCamera)
{
    const Vector3 eye(8, 4, -5);
    const Vector3 centre(2, 0, 3);
    {
        SCOPED_TRACE("about its own y axis");
        Billboard b(XoBillBoardGroup::BB_AXIAL);
        b.See(eye);
        // eye - centre is (6, 4, -8). Without its height it is (6, 0, -8) with length 10, so the
        // unit direction is (0.6, 0, -0.8) and the child is expected at (2.6, 0, 2.2).
        Vector3 towards = eye - centre;
        towards.y = 0;
        towards /= towards.Length();
        EXPECT_TRUE(Near(b.child->GetWorldPosition(), centre + towards, 1e-4f))
            << "between the origin and the camera's horizontal position";
    }
    {
        SCOPED_TRACE("the camera's orientation");
        Billboard b(XoBillBoardGroup::BB_CAMERA);
        b.See(eye);
        const zephTypes::Matrix33& camera = b.view.camera->GetWorldMatrix();
        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(Near(b.Placed().m[row], camera.m[row], 1e-4f)) << row;
        const Vector3 forward = camera.m[2];
        EXPECT_TRUE(Near(b.child->GetWorldPosition(), centre + forward, 1e-4f));
    }
    {
        SCOPED_TRACE("upright, facing the camera");
        Billboard b(XoBillBoardGroup::BB_UPRIGHT);
        b.See(eye);
        const zephTypes::Matrix33& camera = b.view.camera->GetWorldMatrix();
        EXPECT_NEAR(b.Placed().m[0].y, 0.0f, 1e-5f) << "the x axis stays horizontal";
        EXPECT_TRUE(Near(b.Placed().m[2], -camera.m[2], 1e-4f)) << "its z axis points at the camera";
        // The ^ of two vectors is their dot product; zero means that the y and z axes are
        // perpendicular.
        EXPECT_NEAR(b.Placed().m[1] ^ b.Placed().m[2], 0.0f, 1e-5f);
    }
    {
        SCOPED_TRACE("its own orientation");
        Billboard b(XoBillBoardGroup::BB_OWN);
        b.See(eye);
        EXPECT_TRUE(Near(b.child->GetWorldPosition(), centre + Vector3(1, 0, 0), 1e-4f));
    }
    {
        SCOPED_TRACE("none");
        Billboard b(XoBillBoardGroup::BB_NONE);
        b.See(eye);
        EXPECT_TRUE(Near(b.child->GetWorldPosition(), centre + Vector3(1, 0, 0), 1e-4f));
        EXPECT_FALSE(b.child->GetHints() & XoEntity::HINT_EXPLICIT_PARENT);
    }
    {
        SCOPED_TRACE("seen from straight above the axis");
        Billboard b(XoBillBoardGroup::BB_AXIAL);
        b.See(eye);
        const Vector3 before = b.child->GetWorldPosition();
        // From directly above, the horizontal part of the view direction is zero and gives no
        // angle to turn to. The earlier See call supplies the turn that must be kept.
        b.See(centre + Vector3(0, 10, 0.0f));
        EXPECT_TRUE(Near(b.child->GetWorldPosition(), before, 1e-4f)) << "the last turn stays";
    }
}

TEST(BillBoardGroup, ATurningGroupIsBoundedByASphereAroundItsOrigin)
{
    StrongPtr<XoBillBoardGroup> group = new XoBillBoardGroup("board");
    auto* child = new Level("child", nullptr);
    child->MoveTo(0, 0, 3);
    child->SetParent(group);
    XoShape* box = group->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    ASSERT_NE(zeph_cast<XoBox>(box), nullptr) << "type 0 keeps the box";

    group->SetBillBoardType(XoBillBoardGroup::BB_CAMERA);
    // Changing the type is enough to get the new kind of volume; no explicit update is called in
    // between.
    auto* sphere = zeph_cast<XoSphere>(group->GetBoundingVolume(XoProcess::KIND_VISUAL));
    ASSERT_NE(sphere, nullptr);
    EXPECT_TRUE(Near(sphere->GetPivot(), Vector3(0, 0, 0)));
    // The child's centre is 3 away from the pivot and its box reaches 0.866 further, so a radius
    // of about 3.866 holds it in every orientation.
    EXPECT_NEAR(sphere->GetRadius(), 3.0f + std::sqrt(0.75f), 1e-4f);

    group->SetBillBoardType(XoBillBoardGroup::BB_AXIAL);
    // The shape is fetched again after the change of type, because the earlier pointer may refer
    // to a volume that has been replaced.
    sphere = zeph_cast<XoSphere>(group->GetBoundingVolume(XoProcess::KIND_VISUAL));
    ASSERT_NE(sphere, nullptr);
    EXPECT_TRUE(Near(sphere->GetPivot(), Vector3(0, 0, 3))) << "turning about y keeps the centre";
    EXPECT_NEAR(sphere->GetRadius(), std::sqrt(0.75f), 1e-4f);
}

} // namespace
