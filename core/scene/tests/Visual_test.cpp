// The process pass over a scene tree and the visual leaves: which nodes a
// pass reaches, frustum culling with the plane mask, render states pushed
// and popped, billboards, and picking drawables with a ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoMaterial.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoSphere.h"
#include "core/scene/XoVisual.h"
#include "core/testing/RecordingRenderTarget.h"

using scenetest::Near;
using scenetest::ProbeVisual;
using scenetest::TestLight;
using zephTypes::Plane3;
using zephTypes::Vector3;
using Lines = std::vector<std::string>;

namespace {

// A render context on an open recording target, looking down +z from the
// origin (planes z >= 1, |x| <= z, |y| <= z).
struct Pass {
    // Construction order matters to a test: build the tree, then the Pass, then call Run(). The
    // journal is one static list for the recording targets, so it is cleared last, leaving no
    // lines from the setup or an earlier test.
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    DRenderContext context;
    explicit Pass(XoProcess* root)
    {
        target->Open();
        context.root = root;
        context.target = target.get();
        context.frustum = zeph::testing::FrustumDownZ();
        target->ClearCalls();
        RecordingRenderTarget::Journal().clear();
    }
    Lines Run()
    {
        // Both checks are non-fatal, so a failed pass still returns its journal and the test can
        // show which lines did arrive. The caller gets a copy, which a later clear() leaves alone.
        EXPECT_TRUE(zeph_DoRenderContext(&context));
        EXPECT_TRUE(target->ProtocolErrors().empty());
        return RecordingRenderTarget::Journal();
    }
};

// The box reaches half its edge length of 1 from p along each axis. One at z = 5 has its front
// face at z = 4.5, the distance that the picking test expects.
XoDrawable* Box(const char* name, XoGroup* parent, const Vector3& p)
{
    auto* d = new XoDrawable(name, parent);
    d->SetShape(new XoBox(1.0f));
    d->MoveTo(p);
    return d;
}

const std::string kBoxLine = "T1 DrawVertexData c1 type=4 v=24 i=24 at=";

// Three boxes must stay out, each for a single reason. "hidden" at (1,0,5) and "off" at (0,1,5)
// lie within the frustum, so only Hide() and Disable() can exclude them; "behind" is shown and
// enabled but sits at z = -5.
TEST(ProcessPass, LightsFirstThenTheVisibleDrawablesWithTheirStates)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    new TestLight("lamp", root);
    auto* tinted = new XoGroup("tinted", root);
    auto* alpha = new XoAlphaProperty;
    alpha->Set_Standard();
    alpha->SetAlpha(0.5f);
    tinted->CreateRenderState()->Push(alpha);
    Box("box", tinted, Vector3(0, 0, 5));
    Box("hidden", tinted, Vector3(1, 0, 5))->Hide();
    Box("behind", root, Vector3(0, 0, -5));
    Box("off", root, Vector3(0, 1, 5))->Disable();
    auto* ball = new XoShapeDrawer("ball", root);
    ball->SetShape(new XoSphere(1.0f));
    ball->MoveTo(0, 0, 8);
    auto* empty = new XoDrawable("empty", root);
    EXPECT_EQ(empty->GetKindBits(), 0u) << "nothing to draw: not visual";

    Pass pass(root);
    // Journal lines of the target carry its tag; count targets from here.
    const std::string tag = pass.target->GetTag();
    const Lines lines = pass.Run();
    // The whole journal is compared, so order counts too: the light comes before BeginRender, and
    // the drawables follow in tree order. The empty state of the ball shows that the alpha
    // property of "tinted" is gone once the walk has left that group.
    const Lines expected = {
        "light lamp",
        tag + " BeginRender c1",
        tag + " DrawVertexData c1 type=4 v=24 i=24 at=(0,0,5) state=[XoAlphaProperty src=0x302 dest=0x303 alpha=0.5]",
        tag + " DrawVertexData c1 type=3 v=42 i=240 at=(0,0,8) state=[]",
        tag + " FlushRender c1",
        tag + " EndRender c1",
    };
    EXPECT_EQ(lines, expected);
}

// The lamp's group is placed where a frustum test would reject it, so its light can only appear if
// the light pass makes no such test. The counts of 1 show that neither the lamp nor the probe is
// handled a second time by the other pass.
TEST(ProcessPass, TheLightPassReachesOnlyGroupsWithLightsAndTestsNoVisibility)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* far_away = new XoGroup("far", root);
    new TestLight("far lamp", far_away);
    // A visual child makes the group's box lie behind the viewer.
    Box("far box", far_away, Vector3(0, 0, -50));
    far_away->UpdateBoundingVolume(0);
    auto* dark = new XoGroup("dark", root);
    new ProbeVisual("dark probe", dark, Vector3(0, 0, 5));

    Pass pass(root);
    const Lines lines = pass.Run();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "light far lamp") << "no frustum test in the light pass";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "light far lamp"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "draw dark probe state=[]"), 1);
}

// The same tree is walked twice. The normal pass must draw the point; the second walk, whose mask
// carries PF_PROCESS_POINT, must pass over it.
TEST(ProcessPass, ProcessPointsAreSkippedOnlyWhenTheWalkAsks)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* point = new ProbeVisual("point", root, Vector3(0, 0, 5));
    point->SetProcessPoint(true);
    Pass pass(root);
    const Lines lines = pass.Run();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "draw point state=[]"), 1);

    // The journal still holds the draw line of the first pass, which would spoil the count of 0
    // below.
    RecordingRenderTarget::Journal().clear();
    pass.target->Open();
    pass.target->BeginRender(&pass.context);
    ProcessInfo_t pi;
    // This walk starts directly at the root, without zeph_DoRenderContext(), so the test itself
    // opens the target, brackets the walk with BeginRender and EndRender and supplies the context.
    pi.mask = XoProcess::KB_VISUAL | XoProcess::PASS_AFTER | XoProcess::PF_PROCESS_POINT;
    pi.renderInfo.context = &pass.context;
    root->Process(pi);
    pass.target->EndRender(&pass.context);
    EXPECT_EQ(std::count(RecordingRenderTarget::Journal().begin(), RecordingRenderTarget::Journal().end(),
                         "draw point state=[]"),
              0);
}

TEST(ProcessPass, GroupsPassTheirFrustumResultToASingleChild)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* single = new XoGroup("single", root);
    auto* only = new ProbeVisual("only", single, Vector3(0, 0, 5));
    auto* pair = new XoGroup("pair", root);
    auto* first = new ProbeVisual("first", pair, Vector3(0, 0, 6));
    // Across the near plane: the pair's box is not wholly inside.
    auto* second = new ProbeVisual("second", pair, Vector3(0, 0, 1.2f));
    // The groups' boxes have to cover their children before the pass, because the frustum result
    // that a group hands down comes from testing its own box.
    single->UpdateBoundingVolume(0);
    pair->UpdateBoundingVolume(0);
    Pass pass(root);
    pass.Run();
    EXPECT_TRUE(only->planes_seen & RenderInfo_t::kInside) << "a single child inherits its group's result";
    // "first" at z = 6 is well beyond the near plane at z = 1, but it shares a box with "second"
    // at z = 1.2. The group's result therefore must not reach it as kInside.
    EXPECT_FALSE(first->planes_seen & RenderInfo_t::kInside) << "several children are tested again";
    EXPECT_FALSE(second->planes_seen & RenderInfo_t::kInside);
}

// The four probes cover the possible sources of state: render state and material together, a
// material with values, nothing at all, and a material without values. Where both exist, only the
// render state shows up in the draw line.
TEST(ProcessPass, RenderStateBeforeMaterialAndTheDefaultStateWithoutEither)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* both = new ProbeVisual("both", root, Vector3(0, 0, 5));
    auto* flags = new XoRenderFlagsProperty;
    flags->SetFlags(0x1);
    both->CreateRenderState()->Push(flags);
    both->SetMaterial(new XoMaterial);
    // Only the values the material uses reach the material property.
    auto* material = new XoMaterial;
    material->SetDiffuse(zephTypes::DColor(0.5f, 0.25f, 1));
    material->SetSpecular(zephTypes::DColor(1, 1, 1));
    material->SetPower(32);
    material->SetAlpha(0.5f);
    material->SetProperty("Ambient", "0.1 0.1 0.1"); // not in use
    auto* material_only = new ProbeVisual("material", root, Vector3(0, 0, 6));
    material_only->SetMaterial(material);
    // Comes after two probes that push state, so anything they left on the stack would appear in
    // its line instead of the empty brackets.
    new ProbeVisual("plain", root, Vector3(0, 0, 7));
    auto* bare = new ProbeVisual("bare", root, Vector3(0, 0, 8));
    // A material with no values set still pushes its property, which prints as "unused"; that sets
    // it apart from a probe with no material, which prints nothing.
    bare->SetMaterial(new XoMaterial);
    Pass pass(root);
    const Lines lines = pass.Run();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "draw both state=[XoRenderFlagsProperty flags=0x1 masks=0x0]"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "draw material state=[XoMaterialProperty diffuse=(0.5,0.25,1) specular=(1,1,1) power=32 "
                         "alpha=0.5]"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "draw bare state=[XoMaterialProperty unused]"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "draw plain state=[]"), 1) << "the state is popped again";
}

TEST(ProcessPass, ADrawableBecomesVisualWithItsShape)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* d = new XoDrawable("d", root);
    EXPECT_EQ(root->GetKindBits(), 0u);
    d->MoveTo(0, 0, 5);
    // The shape is set after the drawable has joined the tree, so the change of kind has to travel
    // up to the parent. The root's counts are checked for that reason, not the drawable's own.
    d->SetShape(new XoBox(1.0f));
    EXPECT_EQ(root->GetKindCount(0), 1);
    Pass pass(root);
    const Lines lines = pass.Run();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), pass.target->GetTag() + " DrawVertexData c1 type=4 v=24 i=24 at=(0,0,5) state=[]"),
              1);
    // Taking the shape away must undo the parent's count as well, otherwise passes would go on
    // entering a group with nothing to draw.
    d->SetShape(nullptr);
    EXPECT_EQ(root->GetKindBits(), 0u);
}

TEST(Billboard, TurnsTowardsTheCameraAndKeepsItsDirectionFromStraightAbove)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* camera = new XoCamera("camera", root);
    auto* sign = new ProbeVisual("sign", root, Vector3(0, 0, 5));
    sign->SetBillBoardType(BILLBOARD_VERTICAL);
    root->UpdateTreeWorldSpace();
    DRenderContext context;
    context.camera = camera;
    RenderInfo_t ri;
    ri.context = &context;

    // From the sign at (0,0,5) the camera lies in direction (3,7,0). The vertical type ignores the
    // height, leaving (3,0,0), which normalizes to (1,0,0).
    camera->MoveTo(3, 7, 5);
    // UpdateBillBoard() works from world positions, so the tree is brought up to date after each
    // camera move and before each call.
    root->UpdateTreeWorldSpace();
    sign->UpdateBillBoard(ri);
    ASSERT_NE(sign->GetBillBoardTransform(), nullptr);
    EXPECT_EQ(ri.world, sign->GetBillBoardTransform());
    EXPECT_TRUE(Near(sign->GetBillBoardTransform()->GetDirection(), Vector3(1, 0, 0)));
    EXPECT_TRUE(Near(sign->GetBillBoardTransform()->GetPosition(), Vector3(0, 0, 5)));

    // Straight above: no horizontal direction; the last one stays.
    camera->MoveTo(0, 10, 5);
    root->UpdateTreeWorldSpace();
    sign->UpdateBillBoard(ri);
    const Vector3 d = sign->GetBillBoardTransform()->GetDirection();
    // Here the direction to the camera is (0,10,0), and without its height nothing remains to
    // normalize. Dividing by that zero length would give values that are not finite, hence this
    // check ahead of the comparison.
    EXPECT_TRUE(d.IsFinite());
    EXPECT_TRUE(Near(d, Vector3(1, 0, 0)));

    // Facing against the camera's viewing direction.
    sign->SetBillBoardType(BILLBOARD_SCREEN);
    camera->SetDirection(Vector3(0, 0, 1));
    root->UpdateTreeWorldSpace();
    sign->UpdateBillBoard(ri);
    EXPECT_TRUE(Near(sign->GetBillBoardTransform()->GetDirection(), Vector3(0, 0, -1)));

    sign->SetBillBoardType(BILLBOARD_NONE);
    EXPECT_EQ(sign->GetBillBoardTransform(), nullptr);
}

// One picker serves all the calls, so each of them also checks that nothing is carried over from
// the one before. "aside" spans x from 4.5 to 5.5 and is never touched by a ray along x = 0.
TEST(Picking, NearestDrawableAlongTheRay)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoDrawable* near_box = Box("near", root, Vector3(0, 0, 5));
    XoDrawable* far_box = Box("far", root, Vector3(0, 0, 9));
    Box("aside", root, Vector3(5, 0, 7));
    auto* ball = new XoShapeDrawer("ball", root);
    ball->SetShape(new XoSphere(0.5f));
    ball->MoveTo(0, 0, 12);
    root->UpdateTreeWorldSpace();

    DTreePicker picker;
    const zephTypes::Line3 ray(Vector3(0, 0, 0), Vector3(0, 0, 1));
    float distance = 0.0f;
    EXPECT_EQ(picker.Pick(ray, root, &distance), near_box);
    EXPECT_NEAR(distance, 4.5f, 1e-4f);

    near_box->Hide();
    EXPECT_EQ(picker.Pick(ray, root), far_box) << "hidden nodes are not picked";
    picker.includeHidden = true;
    EXPECT_EQ(picker.Pick(ray, root), near_box);
    picker.includeHidden = false;
    // "near" is still hidden at this point, so with "far" excluded by its hint the ball at z = 12
    // is the next hit on the ray.
    far_box->SetHint(XoEntity::HINT_NO_PICK);
    EXPECT_EQ(picker.Pick(ray, root), ball);
    // At y = 5 the ray passes above everything in the tree. The miss must also put bestDistance
    // back to kFar, although earlier picks with this picker found nearer hits.
    EXPECT_EQ(picker.Pick(zephTypes::Line3(Vector3(0, 5, 0), Vector3(0, 0, 1)), root), nullptr);
    EXPECT_EQ(picker.bestDistance, DTreePicker::kFar);
}

} // namespace
