// Frustum picking: rectangles of a camera's view selecting geometry, the
// vertex and geometry tests behind it, hidden and unpickable nodes, levels
// of detail and subtrees that lie wholly inside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/render/DRenderContext.h"
#include "core/render/DViewport.h"
#include "core/render/XoGeometry.h"
#include "core/scene/DFrustumPicker.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoSphere.h"
#include "core/types/DTransform.h"

using scenetest::MakeVertexData;
using zephTypes::DFrustum;
using zephTypes::Plane3;
using zephTypes::Vector3;

namespace {

// A triangle of edge about 1 around the local origin, offset by `at`.
XoVertexData* Triangle(const Vector3& at = Vector3(0, 0, 0))
{
    return MakeVertexData(VD_GEOM_TRIANGLES,
                          {at + Vector3(-0.5f, -0.5f, 0), at + Vector3(0.5f, -0.5f, 0), at + Vector3(0, 0.5f, 0)});
}

// The node gets its bounding volume before it joins `parent`. With a null parent nothing owns it
// yet, so the caller has to hand it on, as the level of detail test does through SetMaxDistance.
XoGeometry* Geometry(const char* name, XoGroup* parent, const Vector3& p)
{
    auto* g = new XoGeometry(name);
    g->Add(Triangle());
    g->MoveTo(p);
    g->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    g->SetParent(parent);
    return g;
}

// Joins the names in list order, so one string comparison checks the selection, its order and its
// size. In these tests the order is that of the children under the root.
std::string Found(const DFrustumPicker& picker)
{
    std::string names;
    for (int32_t i = 0; i < picker.GetObjectCount(); ++i)
        names += std::string(i ? " " : "") + picker.GetObjectNo(i)->GetName();
    return names;
}

// A camera at the origin looking along +z (field of view 60 degrees: at
// z = 10 the view spans about +-5.77), and geometry in front of it.
struct Scene {
    // Owns the whole tree; the camera and the geometry are plain pointers kept alive by their
    // parent. It must be declared before `camera`, whose initialiser already passes it on.
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoCamera* camera = new XoCamera("camera", root);
    Scene()
    {
        Geometry("centre", root, Vector3(0, 0, 10));
        Geometry("right", root, Vector3(4, 0, 10));
        Geometry("up", root, Vector3(0, 4, 10));
        // Across the border of the small rectangle below (x = 1.15 at z = 10).
        Geometry("across", root, Vector3(1.15f, 0, 10));
        Geometry("behind", root, Vector3(0, 0, -10));
        // This node and the unpickable one both lie well inside the small rectangle, which spans
        // about +-1.39 at z = 12. When one of them is left out, its flag is the reason and not its
        // place.
        Geometry("hidden", root, Vector3(-0.2f, 0.2f, 12))->Hide();
        Geometry("unpickable", root, Vector3(0.2f, -0.2f, 12))->SetHint(XoEntity::HINT_NO_PICK);
        // One part inside the small rectangle, one far to the left.
        auto* parts = new XoGeometry("parts");
        // At z = 11 the small rectangle spans about +-1.27 and the whole view +-6.35. This
        // triangle reaches 0.5 to either side and is inside both; the next covers x from -4.5 to
        // -3.5 and is inside the whole view alone.
        parts->Add(Triangle());
        parts->Add(Triangle(Vector3(-4, 0, 0)));
        parts->MoveTo(0, -0.3f, 11);
        parts->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        parts->SetParent(root);
        root->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        // Stores the world places the picker reads while its updateWorldSpace is off.
        root->UpdateTreeWorldSpace();
    }
};

// Corners are given in view units, -1 to 1 on both axes. One picker serves all the steps: its
// options stay set between calls, so a step has to switch its option back, while the result list
// is replaced by each Pick.
TEST(FrustumPicker, RectanglesOfTheViewSelectTheirGeometry)
{
    Scene scene;
    DFrustumPicker picker;
    EXPECT_EQ(picker.Pick(scene.camera, -1, -1, 1, 1, scene.root), 5);
    EXPECT_EQ(Found(picker), "centre right up across parts") << "whole view: one part of `parts` is enough";

    // At z = 10 the border is at about x = 1.155 (0.2 * 5.77). `across` has vertices at 0.65, 1.15
    // and 1.65, so one of the three is outside and the part does not count; `parts` is kept for
    // its first triangle.
    EXPECT_EQ(picker.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, scene.root), 2);
    EXPECT_EQ(Found(picker), "centre parts") << "`across` is only partly inside";
    EXPECT_EQ(picker.Pick(scene.camera, 0.2f, 0.2f, -0.2f, -0.2f, scene.root), 2) << "corners in any order";
    EXPECT_EQ(Found(picker), "centre parts");

    EXPECT_EQ(picker.Pick(scene.camera, 0.5f, -0.2f, 1.0f, 0.2f, scene.root), 1);
    EXPECT_EQ(Found(picker), "right");
    EXPECT_EQ(picker.Pick(scene.camera, -0.2f, 0.5f, 0.2f, 1.0f, scene.root), 1);
    EXPECT_EQ(Found(picker), "up") << "y grows upwards";

    picker.whollyInsideOnly = true;
    picker.Pick(scene.camera, -1, -1, 1, 1, scene.root);
    EXPECT_EQ(Found(picker), "centre right up across parts");
    picker.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "centre") << "every vertex of every part inside";
    picker.whollyInsideOnly = false;

    picker.includeHidden = true;
    picker.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "centre hidden parts") << "never the unpickable one";
    picker.includeHidden = false;

    picker.boundingVolumesOnly = true;
    picker.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "centre across parts") << "a bounding volume across the border suffices";

    EXPECT_EQ(picker.GetObjectNo(picker.GetObjectCount()), nullptr);
    EXPECT_EQ(picker.GetObjectNo(-1), nullptr);
    // A null root finds nothing and also empties the list left by the pick before.
    EXPECT_EQ(picker.Pick(scene.camera, -1, -1, 1, 1, nullptr), 0);
    EXPECT_EQ(picker.GetObjectCount(), 0);

    // A copy keeps the options and the result.
    picker.Pick(scene.camera, -1, -1, 1, 1, scene.root);
    // boundingVolumesOnly is still on from the step above, so the check below tells a copied
    // option from a default one.
    DFrustumPicker copy(picker);
    EXPECT_TRUE(copy.boundingVolumesOnly);
    EXPECT_EQ(Found(copy), Found(picker));
    DFrustumPicker assigned;
    assigned = copy;
    EXPECT_EQ(Found(assigned), Found(picker));
}

TEST(FrustumPicker, WorldSpaceIsUpdatedOnlyWhenAsked)
{
    Scene scene;
    auto* moved = zeph_cast<XoGeometry>(scene.root->FindChildByName("right"));
    // Changes the local place only; the stored world place stays at x = 4 until the next update.
    moved->MoveTo(-4, 0, 10);
    DFrustumPicker picker;
    picker.boundingVolumesOnly = true;
    // This rectangle covers x from -5.77 to -2.89 at z = 10. `parts` is found because its volume
    // reaches out to x = -4.5 around the second triangle.
    picker.Pick(scene.camera, -1, -0.2f, -0.5f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "parts") << "`right` at its old world place";
    picker.updateWorldSpace = true;
    picker.Pick(scene.camera, -1, -0.2f, -0.5f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "right parts");

    // The camera turned round sees what was behind it.
    scene.camera->SetAz(3.14159265f);
    // Both options are still on, so the turn needs no update call of its own. Half a turn brings z
    // = -10 in front of the camera and leaves `centre` and `parts` behind it.
    picker.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "behind");
}

TEST(FrustumPicker, LevelsOfDetailAndSubtreesWhollyInside)
{
    Scene scene;
    auto* lod = new XoLODGroup("lod");
    // The geometries come without a parent and pass to the group with their greatest distance. At
    // 20 units `fine` (up to 5) is out of range and `coarse` (up to 50) fits.
    lod->SetMaxDistance(Geometry("fine", nullptr, Vector3(-0.2f, 0, 0)), 5);
    lod->SetMaxDistance(Geometry("coarse", nullptr, Vector3(0.2f, 0, 0)), 50);
    lod->MoveTo(0, 0, 20);
    lod->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    lod->SetParent(scene.root);
    scene.root->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    scene.root->UpdateTreeWorldSpace();

    DFrustumPicker picker;
    picker.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "centre parts") << "no level drawn yet";
    // The group drawn, 20 units from the camera: the coarse level.
    DViewport viewport;
    viewport.SetCamera(scene.camera);
    DRenderContext context;
    context.viewport = &viewport;
    context.camera = scene.camera;
    ProcessInfo_t pi;
    pi.mask = XoProcess::KB_VISUAL | XoProcess::PASS_AFTER;
    pi.renderInfo.context = &context;
    pi.renderInfo.planeMask = RenderInfo_t::kInside;
    lod->Process(pi);
    // The picker takes the level processed last, here index 1, so the picks below mean something
    // only if this holds.
    ASSERT_EQ(lod->GetLastProcessed(), 1);
    picker.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "centre parts coarse");
    picker.allLevelsOfDetail = true;
    picker.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, scene.root);
    EXPECT_EQ(Found(picker), "centre parts fine coarse");

    // A group wholly inside gives its geometry without vertex tests: here a
    // small bounding volume stands for vertices that reach far outside.
    StrongPtr<XoGroup> inside = new XoGroup("inside");
    auto* wide = new XoGeometry("wide");
    wide->Add(MakeVertexData(VD_GEOM_TRIANGLES, {Vector3(-50, 0, 0), Vector3(50, 0, 0), Vector3(0, 1, 0)}));
    // Stands in for a volume that would reach 50 units to each side. At z = 30 the rectangle spans
    // about +-3.46, so this sphere lies wholly inside while two of the three vertices lie far
    // outside.
    wide->UseBoundingVolume(new XoSphere(0.5f), XoProcess::KIND_VISUAL);
    wide->SetParent(inside);
    // The short cut for subtrees wholly inside must still leave out hidden and unpickable nodes,
    // which these two check.
    Geometry("hidden", inside, Vector3(0.1f, 0, 0))->Hide();
    Geometry("unpickable", inside, Vector3(-0.1f, 0, 0))->SetHint(XoEntity::HINT_NO_PICK);
    inside->MoveTo(0, 0, 30);
    inside->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    inside->UpdateTreeWorldSpace();
    DFrustumPicker plain;
    plain.Pick(scene.camera, -0.2f, -0.2f, 0.2f, 0.2f, inside);
    EXPECT_EQ(Found(plain), "wide");
    DFrustum narrow(0);
    // The normal points outwards: a point is inside while its x is at most 10. Bit 0 of the enable
    // mask below switches this plane on.
    narrow.AddPlane(Plane3(Vector3(1, 0, 0), 10));
    narrow.SetEnableMask(1);
    // Called directly, the test goes by the vertices and not by the sphere. Of x = -50, 50 and 0
    // the second is outside, and no other part is wholly inside to make up for it.
    EXPECT_EQ(DFrustumPicker::CheckGeometryAgainstFrustum(wide, narrow, false), 1)
        << "its vertices reach out of x <= 10: partly inside counts as outside";
}

// The table fixes the result codes: 1 for outside, 2 for wholly inside, 3 for partly inside. Empty
// vertex data, a null geometry and one without parts give 0.
TEST(FrustumPicker, VertexAndGeometryTests)
{
    // Inside when x <= 0.
    DFrustum half(0);
    half.AddPlane(Plane3(Vector3(1, 0, 0), 0));
    half.SetEnableMask(1);
    const Vector3 in(-1, 0, 0), out(1, 0, 0);
    const zephTypes::DTransform& none = zephTypes::DTransform::I;
    const struct {
        const char* what;
        std::vector<Vector3> vertices;
        zephTypes::intersect_t plain, strict;
    } cases[] = {
        {"all inside", {in, in, in}, 2, 2},
        {"none inside", {out, out}, 1, 1},
        {"leading vertices outside", {out, in, in}, 3, 1},
        {"an outside vertex after inside ones", {in, out, in}, 3, 3},
    };
    // The modes differ in the third case alone: strict answers 1 at a leading vertex outside,
    // where the plain test goes on and finds the mix. A strict 1 therefore means not wholly
    // inside, and vertices further on may still be inside.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<XoVertexData> data = MakeVertexData(VD_GEOM_POINTS, c.vertices);
        EXPECT_EQ(DFrustumPicker::CheckVertexDataAgainstFrustum(data, none, half, false), c.plain);
        EXPECT_EQ(DFrustumPicker::CheckVertexDataAgainstFrustum(data, none, half, true), c.strict);
    }
    StrongPtr<XoVertexData> empty = new XoVertexData;
    EXPECT_EQ(DFrustumPicker::CheckVertexDataAgainstFrustum(empty, none, half, false), 0);
    // Placed by the transform.
    StrongPtr<XoVertexData> moved = MakeVertexData(VD_GEOM_POINTS, {in});
    zephTypes::DTransform right;
    // Carries the vertex from x = -1 to x = 1, across the plane at 0, so the answer changes only
    // if the transform is applied.
    right.MoveTo(Vector3(2, 0, 0));
    EXPECT_EQ(DFrustumPicker::CheckVertexDataAgainstFrustum(moved, right, half, false), 1);

    StrongPtr<XoGeometry> g = new XoGeometry("g");
    EXPECT_EQ(DFrustumPicker::CheckGeometryAgainstFrustum(nullptr, half, false), 0);
    EXPECT_EQ(DFrustumPicker::CheckGeometryAgainstFrustum(g, half, false), 0);
    g->Add(MakeVertexData(VD_GEOM_POINTS, {out, in}));
    g->Add(MakeVertexData(VD_GEOM_POINTS, {in, in}));
    EXPECT_EQ(DFrustumPicker::CheckGeometryAgainstFrustum(g, half, false), 3) << "one part wholly inside";
    EXPECT_EQ(DFrustumPicker::CheckGeometryAgainstFrustum(g, half, true), 1) << "strict: the first part's answer";
    // A partly inside part added after a wholly inside one does not take the 3 away.
    g->Add(MakeVertexData(VD_GEOM_POINTS, {in, out}));
    EXPECT_EQ(DFrustumPicker::CheckGeometryAgainstFrustum(g, half, false), 3);
}

} // namespace
