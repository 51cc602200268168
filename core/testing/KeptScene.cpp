/*
 * Builds a scene that mixes boxes, spheres, shared vertex data, an instance, levels of detail, a
 * billboard and a spinning leaf, and supplies a list of named steps that change it. The
 * constructor assembles the tree and keeps pointers to the nodes that the steps alter later. Each
 * step receives the scene as an argument, so one script can drive several scenes. The steps build
 * on each other through the box list and the kept properties, so they must run in order on a fresh
 * scene. A last helper reports where two lists of text lines first part.
 */
#include "core/testing/KeptScene.h"

#include <cstdio>

#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoInstance.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoMotionController.h"
#include "core/scene/XoTreeProcessor.h"

using zephTypes::DColor;
using zephTypes::Vector3;

namespace zeph::testing {

namespace {

// A closed solid around the origin: its corners as positions (normals
// pointing out from the centre) and its triangles facing outwards.
StrongPtr<XoVertexData> Solid(const std::vector<Vector3>& corners, const std::vector<uint16_t>& triangles)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(static_cast<int32_t>(corners.size()));
    Vector3* p = vd->GetVectors();
    Vector3* n = vd->CreateNormals();
    for (size_t i = 0; i < corners.size(); ++i) {
        p[i] = corners[i];
        // Dividing by the length gives a unit normal, so no corner may lie at the origin. For a
        // cube corner (0.6, 0.6, 0.6) the length is about 1.039 and each component becomes about
        // 0.577.
        n[i] = corners[i] * (1.0f / corners[i].Length());
    }
    std::copy(triangles.begin(), triangles.end(), vd->CreateIndices(static_cast<int32_t>(triangles.size())));
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    return vd;
}

// A cube of edge 2s (its volume is a box); `open` 0 to 5 leaves out that
// face, so that cubes differ in their indices.
StrongPtr<XoVertexData> Cube(float s, int open = -1)
{
    std::vector<Vector3> c;
    // The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary 101)
    // is (s, -s, s).
    for (int i = 0; i < 8; ++i)
        c.emplace_back(i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s);
    // In order the faces are -z, +z, -y, +y, -x and +x. Swapping two indices of a triangle would
    // turn it inwards.
    const uint16_t faces[6][6] = {{0, 2, 1, 1, 2, 3}, {4, 5, 6, 5, 7, 6}, {0, 1, 4, 1, 5, 4},
                                  {2, 6, 3, 3, 6, 7}, {0, 4, 2, 2, 4, 6}, {1, 3, 5, 3, 7, 5}};
    std::vector<uint16_t> triangles;
    // The default -1 matches no face, which leaves 36 indices; an open cube has 30.
    for (int f = 0; f < 6; ++f)
        if (f != open)
            triangles.insert(triangles.end(), faces[f], faces[f] + 6);
    return Solid(c, triangles);
}

// An octahedron of radius r (its volume is a sphere).
StrongPtr<XoVertexData> Octahedron(float r)
{
    return Solid({Vector3(r, 0, 0), Vector3(-r, 0, 0), Vector3(0, r, 0), Vector3(0, -r, 0), Vector3(0, 0, r),
                  Vector3(0, 0, -r)},
                 {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
}

StrongPtr<XoRenderState> StateOf(XoRenderProperty* property)
{
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(property);
    return state;
}

StrongPtr<XoMaterialProperty> Material(const DColor& colour)
{
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetDiffuse(colour);
    material->SetAmbient(DColor(0.2f, 0.2f, 0.2f));
    return material;
}

// Hides the entities it is attached to.
class Veto : public XoVisibilityChecker {
public:
    bool IsVisible(XoEntity*, RenderInfo_t&) override { return false; }
};

// The data goes in before the bounding volume is computed, since the volume is taken from it. The
// parent may be null, as for the detail levels, which are handed to their group afterwards.
XoGeometry* Leaf(XoGroup* parent, const char* name, XoVertexData* data, const Vector3& at)
{
    auto* leaf = new XoGeometry(name, parent);
    leaf->Add(data);
    leaf->MoveTo(at);
    leaf->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    return leaf;
}

} // namespace

XoGeometry* KeptScene::Box(const char* name, XoGroup* parent, float x, float y, float z)
{
    // The number of boxes so far picks the face to leave out: box 0 lacks face 0, box 6 matches no
    // face and stays whole, box 7 lacks face 0 again.
    XoGeometry* box = Leaf(parent, name, Cube(0.6f, static_cast<int>(boxes_.size() % 7)), Vector3(x, y, z));
    // The steps address boxes by their position in this list, so the order of creation matters.
    boxes_.push_back(box);
    return box;
}

KeptScene::KeptScene() : root_(new XoGroup("root"))
{
    XoGroup* root = root_.get();
    camera_ = new XoCamera("camera", root);
    camera_->SetFOV(60.0f);
    camera_->SetFarDist(200.0f);
    camera_->MoveTo(0, 2, -20);

    auto* sun = new XoLight("sun", root);
    sun->SetType(LIGHT_DIRECTIONAL);
    sun->SetDirection(Vector3(-0.3f, -1.0f, 0.5f));
    sun->IncludeObject(root);

    // A field of boxes under one material; two pairs share vertex data,
    // one of each pair with a state of its own.
    field_ = new XoGroup("field", root);
    // Kept apart from the state, because a later step changes its colour in place.
    field_material_ = Material(DColor(0.7f, 0.7f, 0.7f));
    field_->SetRenderState(StateOf(field_material_));
    char name[32];  // room for any two ints: -Og cannot bound the loop counters
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) {
            std::snprintf(name, sizeof name, "box%d%d", row, col);
            // The list index is row * 6 + col, so "box12" has index 8. The field spans x from -7.5
            // to 7.5 and z from 0 to 9.
            Box(name, field_, -7.5f + 3.0f * static_cast<float>(col), 0.0f, 3.0f * static_cast<float>(row));
        }
    // Far to the side, out of view until its volume grows.
    Box("wide", field_, 60.0f, 2.0f, 10.0f);
    // The twins are made with Leaf, not Box, so they stay out of the box list and shift no index
    // there. Only twinB sets a state.
    StrongPtr<XoVertexData> shared = Cube(0.4f);
    Leaf(field_, "twinA", shared, Vector3(-3, -2, 0));
    Leaf(field_, "twinB", shared, Vector3(3, -2, 0))->SetRenderState(StateOf(Material(DColor(0, 0.6f, 0))));
    Leaf(field_, "twinC", shared, Vector3(0, -2, 0));

    // A group of octahedra (sphere volumes), and an instance of it.
    mover_ = new XoGroup("mover", root);
    mover_->MoveTo(0, 4, 5);
    for (int i = 0; i < 3; ++i) {
        std::snprintf(name, sizeof name, "gem%d", i);
        Leaf(mover_, name, Octahedron(0.7f), Vector3(-2.0f + 2.0f * static_cast<float>(i), 0, 0));
    }
    auto* copy = new XoInstance("copy", root);
    // The mover group is now both a child of the root and the target of this instance, so steps
    // that change it touch a subtree used twice.
    copy->SetTarget(mover_);
    copy->MoveTo(8, 4, 8);

    // Two levels of detail.
    lod_ = new XoLODGroup("lod", root);
    lod_->MoveTo(-8, 4, 5);
    // From the camera's start at (0, 2, -20) the group is about 26 units away, inside the bound of
    // 30. When the camera backs off to z = -70 the distance is about 75, which calls for the far
    // level.
    lod_->SetMaxDistance(Leaf(nullptr, "near", Cube(0.8f), Vector3(0, 0, 0)), 30.0f);
    lod_->SetMaxDistance(Leaf(nullptr, "far", Octahedron(1.0f), Vector3(0, 0, 0)), XoLODGroup::kNoBound);

    // A billboard group turning to the camera.
    auto* board = new XoBillBoardGroup("board", root);
    board->SetBillBoardType(XoBillBoardGroup::BB_UPRIGHT);
    board->MoveTo(8, -4, 5);
    // Set 0.5 off the group's origin, so that turning the board also shifts the sign.
    Leaf(board, "sign", Cube(0.5f), Vector3(0.5f, 0, 0));

    // A leaf turned by a controller, a blended one, one without volume,
    // one of two vertex data.
    spinner_ = Leaf(root, "spinner", Cube(0.7f), Vector3(0, -4, 5));
    spin_ = new XoMotionController;
    spinner_->SetController(spin_);
    spin_->SetAngVel(Vector3(0, 1.5f, 0));
    spin_->Enable();
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    alpha->Set_Standard();
    Leaf(root, "glass", Cube(0.9f), Vector3(-4, -4, 2))->SetRenderState(StateOf(alpha));
    StrongPtr<XoVertexData> triangle = new XoVertexData;
    // The count comes first, as it sizes the array written below. All three points have z = 0, so
    // the shape has no depth, and it has neither normals nor indices.
    triangle->SetVertexCount(3);
    triangle->GetVectors()[0] = Vector3(-1, -1, 0);
    triangle->GetVectors()[1] = Vector3(1, -1, 0);
    triangle->GetVectors()[2] = Vector3(0, 1, 0);
    triangle->SetGeomType(VD_GEOM_TRIANGLES);
    Leaf(root, "tri", triangle, Vector3(4, -4, 2));
    XoGeometry* parts = Leaf(root, "parts", Cube(0.5f), Vector3(-8, -4, 5));
    // Leaf has already computed the volume from the cube alone. The octahedron's radius of 0.4
    // lies within the cube's half edge of 0.5, so that volume still encloses both.
    parts->Add(Octahedron(0.4f));

    // Done last, when every node has its place and its data.
    root->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    root->UpdateTreeWorldSpace();
}

KeptScene::~KeptScene()
{
    spin_->Disable();
    // The checker is still attached only if the script stopped between the step that adds it and
    // the one that removes it, which clears veto_. Index 1 still names the same box, because the
    // script erases at index 7, behind it.
    if (veto_ && boxes_.size() > 1)
        boxes_[1]->RemoveExtraData(veto_.get());
}

int32_t KeptScene::LastLevel() const { return lod_->GetLastProcessed(); }

std::vector<KeptScene::Step> KeptScene::Script()
{
    // Looks the box up when the step runs, not when the script is built. After the removal of
    // index 7 the later boxes move down by one, so index 8 then means "box13", not "box12".
    auto box = [](KeptScene& s, size_t i) { return s.boxes_.at(i); };
    return {
        {"first frame", [](KeptScene&) {}},
        {"nothing changed", [](KeptScene&) {}, 2},
        {"the camera turns right", [](KeptScene& s) { s.camera_->SetEuler(0.6f, 0, 0); }},
        {"the camera turns back", [](KeptScene& s) { s.camera_->SetEuler(0, 0, 0); }},
        {"the camera turns right as a box is added in view",
         [](KeptScene& s) {
             // Both changes fall in one step, so the new box first appears together with a changed
             // view.
             s.camera_->SetEuler(0.6f, 0, 0);
             s.Box("right", s.field_, 9.0f, 1.0f, 2.0f);
         }},
        {"the camera turns back again", [](KeptScene& s) { s.camera_->SetEuler(0, 0, 0); }},
        {"the camera backs off", [](KeptScene& s) { s.camera_->MoveTo(0, 2, -70); }},
        {"the camera comes close", [](KeptScene& s) { s.camera_->MoveTo(-2, 2, -14); }},
        {"a box moves", [box](KeptScene& s) { box(s, 3)->MoveTo(-1.5f, 1.5f, 0.0f); }},
        {"a box turns and grows",
         [box](KeptScene& s) {
             box(s, 4)->SetEuler(0.4f, 0.2f, 0.0f);
             box(s, 4)->ScaleTo(1.5f);
         }},
        {"the mover group moves", [](KeptScene& s) { s.mover_->MoveBy(0.5f, 0.0f, -1.0f); }},
        {"a box gets a material of its own",
         [box](KeptScene& s) { box(s, 5)->SetRenderState(StateOf(Material(DColor(0.9f, 0.1f, 0.1f)))); }},
        {"its state takes a blending property",
         [box](KeptScene& s) {
             StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
             alpha->Set_Additive();
             // Relies on the step before, which gave box 5 a state of its own; the field's shared
             // state stays untouched.
             box(s, 5)->GetRenderState()->Push(alpha.get());
         }},
        {"the field's material changes colour",
         [](KeptScene& s) { s.field_material_->SetDiffuse(DColor(0.3f, 0.3f, 0.9f)); }},
        {"the field's state takes a flags property",
         [](KeptScene& s) {
             // Kept in the scene because the next step changes the flags through this pointer
             // without pushing the property again.
             s.field_flags_ = new XoRenderFlagsProperty;
             s.field_flags_->SetFlags(1u << RF_DOUBLE_SIDED);
             s.field_->GetRenderState()->Push(s.field_flags_.get());
         }},
        {"the flags change in place", [](KeptScene& s) { s.field_flags_->SetFlags(1u << RF_FLAT); }},
        {"a box hides", [box](KeptScene& s) { box(s, 6)->Hide(); }},
        {"it shows again", [box](KeptScene& s) { box(s, 6)->Show(); }},
        {"the mover group hides", [](KeptScene& s) { s.mover_->Hide(); }},
        {"and shows again", [](KeptScene& s) { s.mover_->Show(); }},
        {"a box is added", [](KeptScene& s) { s.Box("added", s.field_, 9.0f, 2.0f, 3.0f); }},
        {"a box is removed (the last child takes its place)",
         [](KeptScene& s) {
             XoGeometry* gone = s.boxes_.at(7);
             // Taken off the list before it leaves the tree, so that no later step can reach the
             // detached box by index.
             s.boxes_.erase(s.boxes_.begin() + 7);
             gone->SetParent(nullptr);
         }},
        {"another box is added",
         [](KeptScene& s) { s.Box("added2", s.field_, -9.0f, 2.0f, 6.0f)->SetEuler(0.3f, 0, 0); }},
        {"two children swap places", [](KeptScene& s) { s.field_->SwapChildren(0, 5); }},
        {"a box's vertices move",
         [box](KeptScene& s) {
             XoVertexData* data = box(s, 8)->GetVertexDataNo(0);
             // Corner 0 moves out from -0.6 to -1.2 on each axis. The write goes through a plain
             // pointer, so the data must be marked as changed explicitly.
             data->GetVectors()[0] = Vector3(-1.2f, -1.2f, -1.2f);
             data->MarkAsChanged(VD_VECTORS);
         }},
        {"a box takes a second vertex data", [box](KeptScene& s) { box(s, 9)->Add(Octahedron(0.9f)); }},
        {"a box's volume grows in place into the view",
         [](KeptScene& s) {
             auto* wide = static_cast<XoGeometry*>(s.root_->FindChildByName("wide"));
             // The cast holds because a cube's volume is a box; an octahedron's is a sphere.
             auto* volume = static_cast<XoBox*>(wide->GetBoundingVolume(XoProcess::KIND_VISUAL));
             // Only the volume grows, not the mesh. Centred at x = 60 with an edge of 150, it
             // reaches from -15 to 135 and so overlaps the field.
             volume->SetDimensions(zephTypes::Vector3(150, 150, 150));
         }},
        {"a box changes parent", [box](KeptScene& s) { box(s, 11)->ChangeParent(s.mover_); }},
        {"a box keeps its world position while its group moves",
         [box](KeptScene& s) {
             // Locked before the field moves; in the other order the box would already have moved
             // along.
             box(s, 12)->LockPosition();
             s.field_->MoveBy(0.0f, 0.5f, 0.0f);
         }},
        {"a visibility checker hides a box",
         [box](KeptScene& s) {
             s.veto_ = new Veto;
             box(s, 1)->AddExtraData(s.veto_.get());
         }},
        {"the checker goes",
         [box](KeptScene& s) {
             // Detached first, since clearing veto_ loses the pointer that the removal needs.
             box(s, 1)->RemoveExtraData(s.veto_.get());
             s.veto_ = nullptr;
         }},
        {"the camera looks away", [](KeptScene& s) { s.camera_->SetEuler(3.1f, 0, 0); }, 12},
        {"and back", [](KeptScene& s) { s.camera_->SetEuler(0.1f, 0, 0); }},
        {"the camera circles",
         [](KeptScene& s) {
             // Both calls are relative, so each further run carries the camera on: two runs add 3
             // in x, 1 in z and -0.16 of turn.
             s.camera_->MoveBy(1.5f, 0.0f, 0.5f);
             s.camera_->IncreaseAz(-0.08f);
         },
         6},
    };
}

std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b,
                            const char* what)
{
    // Runs to the end of the longer list, so a missing tail counts as a difference.
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "(none)";
        const std::string y = i < b.size() ? b[i] : "(none)";
        if (x != y)
            return std::string(what) + " " + std::to_string(i) + ":\n  " + x + "\n  " + y;
    }
    return "";
}

} // namespace zeph::testing
