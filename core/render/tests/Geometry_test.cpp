// Geometry entities on the recording render target: every DrawVertexData
// with its render state (per part for multi-material geometry), the
// bounding-volume choice and the visibility hint, ray picks with the
// double-sided override, lighting into vertex colours (shared vertex data
// copied first), occluders, copies and the stored lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoSphere.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/TestFrustum.h"
#include "core/types/DFrustum.h"

namespace {

using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Vector3;
using Lines = std::vector<std::string>;

// Vertex data of n vertices spread along x (z as given), as a triangle list
// without indices.
StrongPtr<XoVertexData> Points(int32_t n, float z = 0, float spread = 1)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(n);
    for (int32_t i = 0; i < n; ++i)
        vd->GetVectors()[i] = Vector3(spread * float(i), float(i % 2), z + float(i % 3));
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    return vd;
}

// One triangle in the plane z = 0 facing +z (its normal (B - A) x (C - A)).
StrongPtr<XoVertexData> Facing()
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(3);
    Vector3* p = vd->GetVectors();
    p[0] = Vector3(-1, -1, 0);
    p[1] = Vector3(1, -1, 0);
    p[2] = Vector3(0, 1, 0);
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    return vd;
}

StrongPtr<XoRenderState> StateWith(XoRenderProperty* p)
{
    StrongPtr<XoRenderState> s = new XoRenderState;
    s->Push(p);
    return s;
}

// One render of the tree on a recording target, looking down +z from the
// origin; the DrawVertexData lines.
struct Pass {
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    DRenderContext context;
    explicit Pass(XoProcess* root)
    {
        target->Open();
        context.frustum = zeph::testing::FrustumDownZ();
        context.root = root;
        context.target = target.get();
    }
    Lines Draws()
    {
        target->ClearCalls();
        EXPECT_TRUE(zeph_DoRenderContext(&context));
        EXPECT_TRUE(target->ProtocolErrors().empty());
        Lines draws;
        for (const std::string& line : target->Calls())
            if (line.rfind("DrawVertexData", 0) == 0)
                draws.push_back(line);
        return draws;
    }
};

TEST(Geometry, DrawsEachVertexDataWithItsState)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlags(0x1);
    root->SetRenderState(StateWith(flags));
    auto* g = new XoGeometry("g", root);
    g->MoveTo(0, 0, 5);
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    alpha->SetAlpha(0.5f);
    g->SetRenderState(StateWith(alpha));
    StrongPtr<XoVertexData> a = Points(3), b = Points(6);
    EXPECT_EQ(g->Add(nullptr), -1);
    EXPECT_EQ(g->Add(a), 0);
    EXPECT_EQ(g->Add(b), 1);
    EXPECT_EQ(g->GetVertexDataCount(), 2);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(g->GetKindBits(), XoProcess::KB_VISUAL);

    Pass pass(root);
    const std::string state = "state=[XoRenderFlagsProperty flags=0x1 masks=0x0; XoAlphaProperty src=0x302 dest=0x303 "
                              "alpha=0.5]";
    EXPECT_EQ(pass.Draws(), (Lines{"DrawVertexData c1 type=3 v=3 i=0 at=(0,0,5) " + state,
                                   "DrawVertexData c1 type=3 v=6 i=0 at=(0,0,5) " + state}));

    // With an empty accumulator the node's own state is handed on: none here.
    root->SetRenderState(nullptr);
    g->SetRenderState(nullptr);
    EXPECT_EQ(pass.Draws(), (Lines{"DrawVertexData c1 type=3 v=3 i=0 at=(0,0,5) state=none",
                                   "DrawVertexData c1 type=3 v=6 i=0 at=(0,0,5) state=none"}));

    // An occluder is not drawn.
    g->SetOccluder(true);
    EXPECT_EQ(g->GetKindBits(), XoProcess::KB_OCCLUDER);
    EXPECT_EQ(root->GetKindCount(XoProcess::KIND_VISUAL), 0);
    EXPECT_TRUE(pass.Draws().empty());
    g->SetOccluder(false);
    EXPECT_EQ(pass.Draws().size(), 2u);

    // A copy shares the vertex data.
    StrongPtr<XoGeometry> copy = static_cast<XoGeometry*>(g->Copy());
    EXPECT_EQ(copy->GetVertexDataNo(1), b.get());
    EXPECT_EQ(b->GetRefCount(), 3);
}

TEST(Geometry, MultiMaterialPartsDrawWithTheirOwnStates)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* g = new XoMultiMtlGeometry("m", root);
    g->MoveTo(0, 0, 5);
    StrongPtr<XoMaterialProperty> red = new XoMaterialProperty, blue = new XoMaterialProperty;
    red->SetDiffuse(DColor(1, 0, 0));
    blue->SetDiffuse(DColor(0, 0, 1));
    StrongPtr<XoRenderState> red_state = StateWith(red), blue_state = StateWith(blue);
    g->Add(Points(3), red_state);
    g->Add(Points(4), red_state);
    g->Add(Points(5), nullptr);
    g->Add(Points(6), blue_state);
    EXPECT_EQ(g->Add(nullptr, blue_state), -1);
    g->XoGeometry::Add(Points(7)); // no state entry at all

    Pass pass(root);
    EXPECT_EQ(pass.Draws(), (Lines{"DrawVertexData c1 type=3 v=3 i=0 at=(0,0,5) state=[XoMaterialProperty diffuse=(1,0,0)]",
                                   "DrawVertexData c1 type=3 v=4 i=0 at=(0,0,5) state=[XoMaterialProperty diffuse=(1,0,0)]",
                                   "DrawVertexData c1 type=3 v=5 i=0 at=(0,0,5) state=none",
                                   "DrawVertexData c1 type=3 v=6 i=0 at=(0,0,5) state=[XoMaterialProperty diffuse=(0,0,1)]",
                                   "DrawVertexData c1 type=3 v=7 i=0 at=(0,0,5) state=none"}));

    // The own state stands under every part's.
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    g->SetRenderState(StateWith(alpha));
    const Lines draws = pass.Draws();
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[0], "DrawVertexData c1 type=3 v=3 i=0 at=(0,0,5) state=[XoAlphaProperty src=0x302 dest=0x303 "
                        "alpha=1; XoMaterialProperty diffuse=(1,0,0)]");
    EXPECT_EQ(draws[2], "DrawVertexData c1 type=3 v=5 i=0 at=(0,0,5) state=[XoAlphaProperty src=0x302 dest=0x303 "
                        "alpha=1]");
    EXPECT_EQ(red_state->GetCount(), 1) << "part states are pushed, never changed";
}

TEST(Geometry, BoundingVolumeChoiceAndTheVisibilityHint)
{
    StrongPtr<XoGeometry> g = new XoGeometry;
    StrongPtr<XoSphere> old = new XoSphere(7.0f);
    g->UseBoundingVolume(old, XoProcess::KIND_VISUAL);
    EXPECT_EQ(g->UpdateBoundingVolume(0), old.get()) << "no vertex data: the old volume stays";

    // The corners of an octahedron: the sphere through them holds about a
    // half of their box's volume and is kept, pivoted at the box's middle.
    StrongPtr<XoVertexData> octahedron = new XoVertexData;
    octahedron->SetVertexCount(6);
    for (int i = 0; i < 6; ++i) {
        Vector3 p(1, 1, 1);
        p[i / 2] += i % 2 ? 1.0f : -1.0f;
        octahedron->GetVectors()[i] = p;
    }
    g->Add(octahedron);
    XoShape* shape = g->UpdateBoundingVolume(0);
    auto* sphere = zeph_cast<XoSphere>(shape);
    ASSERT_NE(sphere, nullptr);
    EXPECT_NEAR(sphere->GetRadius(), 1.0f, 1e-6);
    EXPECT_EQ(sphere->GetPivot(), Vector3(1, 1, 1));
    EXPECT_TRUE(g->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    EXPECT_EQ(g->GetBoundingVolume(0), shape);
    EXPECT_EQ(g->UpdateBoundingVolume(3), nullptr);
    EXPECT_EQ(g->UpdateBoundingVolume(8), nullptr);

    // The corners of a cube: their sphere holds 2.7 times the box: a box.
    StrongPtr<XoGeometry> cubic = new XoGeometry;
    StrongPtr<XoVertexData> cube = new XoVertexData;
    cube->SetVertexCount(8);
    for (int i = 0; i < 8; ++i)
        cube->GetVectors()[i] = Vector3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)) * 2.0f;
    cubic->Add(cube);
    auto* cube_box = zeph_cast<XoBox>(cubic->UpdateBoundingVolume(0));
    ASSERT_NE(cube_box, nullptr);
    EXPECT_EQ(cube_box->GetDimensions(), Vector3(2, 2, 2));
    EXPECT_EQ(cube_box->GetPivot(), Vector3(1, 1, 1));

    // A flat mesh: a box at least 1e-5 thick.
    StrongPtr<XoGeometry> flat = new XoGeometry;
    StrongPtr<XoVertexData> plane = Points(5, 0, 1);
    for (int i = 0; i < 5; ++i)
        plane->GetVectors()[i].z = 0;
    flat->Add(plane);
    auto* box = zeph_cast<XoBox>(flat->UpdateBoundingVolume(0));
    ASSERT_NE(box, nullptr);
    EXPECT_NEAR(box->GetDimensions().z, 1e-5f, 1e-9);
    EXPECT_EQ(box->GetDimensions().x, 4.0f);

    // The hint from five vertices on.
    StrongPtr<XoGeometry> four = new XoGeometry, five = new XoGeometry;
    four->Add(Points(4));
    five->Add(Points(5));
    four->SetHint(XoEntity::HINT_BOUNDING_VOLUME);
    four->UpdateBoundingVolume(0);
    five->UpdateBoundingVolume(0);
    EXPECT_FALSE(four->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    EXPECT_TRUE(five->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    // Several vertex data count together.
    four->Add(Points(1, 9));
    four->UpdateBoundingVolume(0);
    EXPECT_TRUE(four->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);

    // Unusable sizes keep the old volume.
    StrongPtr<XoGeometry> huge = new XoGeometry;
    StrongPtr<XoVertexData> far = Points(5);
    for (int i = 0; i < 5; ++i)
        far->GetVectors()[i] = Vector3(i % 2 ? 1e8f : -1e8f, i % 3 ? 1e8f : -1e8f, i < 2 ? 1e8f : -1e8f);
    huge->Add(far);
    huge->UseBoundingVolume(old, XoProcess::KIND_VISUAL);
    EXPECT_EQ(huge->UpdateBoundingVolume(0), nullptr);
    EXPECT_EQ(huge->GetBoundingVolume(0), old.get());

    // Non-finite positions are left out of the bounds of several parts.
    StrongPtr<XoGeometry> mixed = new XoGeometry;
    StrongPtr<XoVertexData> bad = Points(2);
    bad->GetVectors()[1] = Vector3(std::nanf(""), 0, 0);
    mixed->Add(bad);
    mixed->Add(Points(3));
    ASSERT_NE(mixed->UpdateBoundingVolume(0), nullptr);
}

TEST(Geometry, RayPicksAndTheDoubleSidedOverride)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* g = new XoGeometry("g", root);
    StrongPtr<XoVertexData> tri = Facing();
    g->Add(tri);
    g->MoveTo(0, 0, 5);
    g->UpdateBoundingVolume(0);
    // The triangle's normal (B - A) x (C - A) is +z. A single-sided test is
    // hit by rays that run along the normal and missed by rays against it.
    DTreePicker picker;
    const Line3 against(Vector3(0, 0, 10), Vector3(0, 0, -1));
    const Line3 along(Vector3(0, 0, 0), Vector3(0, 0, 1));
    float d = 0;
    const bool culling = DTreePicker::Culling;
    EXPECT_EQ(picker.Pick(against, root, &d), nullptr) << "culled";
    EXPECT_EQ(picker.Pick(along, root, &d), g);
    EXPECT_FLOAT_EQ(d, 5.0f);
    EXPECT_EQ(picker.pickedVertexData.get(), tri.get());
    EXPECT_EQ(picker.pickedRenderState.get(), nullptr);

    StrongPtr<XoRenderFlagsProperty> two_sided = new XoRenderFlagsProperty;
    two_sided->SetFlags(0x1);
    StrongPtr<XoRenderState> state = StateWith(two_sided);
    g->SetRenderState(state);
    EXPECT_EQ(picker.Pick(against, root, &d), g) << "double-sided";
    EXPECT_FLOAT_EQ(d, 5.0f);
    EXPECT_EQ(picker.pickedRenderState.get(), state.get());
    EXPECT_EQ(DTreePicker::Culling, culling) << "restored after the node";
    const int32_t expected_triangle[3] = {0, 1, 2};
    EXPECT_TRUE(std::equal(picker.pickedTriangle, picker.pickedTriangle + 3, expected_triangle));

    // A multi-material part's state is what the pick records.
    auto* m = new XoMultiMtlGeometry("m", root);
    m->MoveTo(0, 0, 4);
    StrongPtr<XoRenderState> part_state = new XoRenderState;
    m->Add(Facing(), part_state);
    m->UpdateBoundingVolume(0);
    EXPECT_EQ(picker.Pick(against, root, &d), g) << "m, farther on this ray, is culled";
    EXPECT_EQ(picker.Pick(Line3(Vector3(0, 0, 3.5f), Vector3(0, 0, 1)), root, &d), m) << "nearer than g";
    EXPECT_EQ(picker.pickedRenderState.get(), part_state.get());
    EXPECT_FLOAT_EQ(d, 0.5f);
}

TEST(Geometry, LightingIntoVertexColours)
{
    StrongPtr<XoVertexData> shared = Facing();
    Vector3* n = shared->CreateNormals();
    for (int i = 0; i < 3; ++i)
        n[i] = Vector3(0, 0, 1);
    StrongPtr<XoGeometry> a = new XoGeometry, b = new XoGeometry;
    a->Add(shared);
    b->Add(shared);
    StrongPtr<XoLight> sun = new XoLight;
    sun->SetDirection(Vector3(0, 0, -1));
    XoLight* lights[] = {nullptr, sun.get()};
    EXPECT_FALSE(a->Illuminate(lights, 2)) << "no material";

    StrongPtr<XoMaterialProperty> m = new XoMaterialProperty;
    m->SetDiffuse(DColor(0.5f, 0.25f, 0));
    m->SetEmissive(DColor(0, 0, 0.25f));
    m->SetAlpha(0.5f);
    a->SetRenderState(StateWith(m));
    ASSERT_TRUE(a->Illuminate(lights, 2));
    XoVertexData* lit = a->GetVertexDataNo(0);
    ASSERT_NE(lit, shared.get()) << "a private copy";
    EXPECT_EQ(shared->GetColors(), nullptr) << "the shared one stays without colours";
    EXPECT_EQ(lit->GetColors()[2], DColorA(0.5f, 0.25f, 0.25f, 0.5f));
    EXPECT_EQ(b->GetVertexDataNo(0), shared.get());

    // With colours the shared vertex data is lit in place.
    shared->SetColors(DColorA(1, 1, 1, 1));
    b->SetRenderState(StateWith(m));
    ASSERT_TRUE(b->Illuminate(lights, 2));
    EXPECT_EQ(b->GetVertexDataNo(0), shared.get());
    EXPECT_EQ(shared->GetColors()[0], DColorA(0.5f, 0.25f, 0.25f, 0.5f));
    EXPECT_FALSE(b->Illuminate(nullptr, 3)) << "no lights: coloured, not lit";

    // Multi-material: each part by its own material; a part without one stays.
    StrongPtr<XoMultiMtlGeometry> multi = new XoMultiMtlGeometry;
    StrongPtr<XoMaterialProperty> green = new XoMaterialProperty;
    green->SetDiffuse(DColor(0, 1, 0));
    StrongPtr<XoVertexData> p0 = Facing(), p1 = Facing();
    for (XoVertexData* p : {p0.get(), p1.get()}) {
        Vector3* pn = p->CreateNormals();
        for (int i = 0; i < 3; ++i)
            pn[i] = Vector3(0, 0, 1);
    }
    multi->Add(p0, StateWith(green));
    multi->Add(p1, nullptr);
    ASSERT_TRUE(multi->Illuminate(lights, 2));
    EXPECT_EQ(multi->GetVertexDataNo(0)->GetColors()[0], DColorA(0, 1, 0, 1));
    EXPECT_EQ(multi->GetVertexDataNo(1), p1.get());
    EXPECT_EQ(p1->GetColors(), nullptr);
    // With an own state the part's material stands on top of it.
    multi->SetRenderState(StateWith(m));
    ASSERT_TRUE(multi->Illuminate(lights, 2));
    // Diffuse colours of both multiply: (0.5, 0.25, 0) x (0, 1, 0).
    EXPECT_EQ(multi->GetVertexDataNo(0)->GetColors()[0], DColorA(0, 0.25f, 0.25f, 0.5f));
    EXPECT_EQ(multi->GetVertexDataNo(1)->GetColors()[0], DColorA(0.5f, 0.25f, 0.25f, 0.5f));
}

TEST(Geometry, StoredListsRoundTrip)
{
    StrongPtr<XoMultiMtlGeometry> g = new XoMultiMtlGeometry("stored");
    StrongPtr<XoMaterialProperty> m = new XoMaterialProperty;
    m->SetAlpha(0.25f);
    g->Add(Points(3), StateWith(m));
    g->XoGeometry::Add(Points(4)); // the state list is shorter
    const std::vector<uint8_t> bytes = rendertest::Write(g);
    const long states = rendertest::Find(bytes, XoMultiMtlGeometry::kStatesChunk,
                                         rendertest::Find(bytes, XoGeometry::kDataChunk) + 1);
    ASSERT_GE(states, 0);
    EXPECT_EQ(rendertest::Get(bytes, states + 4), 12u);
    EXPECT_EQ(rendertest::Get(bytes, states + 8), 2u);
    EXPECT_EQ(rendertest::Get(bytes, states + 16), 0u) << "a null reference for the missing state";

    std::vector<StrongPtr<XoStreamed>> read = rendertest::ReadAll(bytes);
    XoMultiMtlGeometry* back = nullptr;
    for (auto& o : read)
        if (auto* q = zeph_cast<XoMultiMtlGeometry>(o))
            back = q;
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetVertexDataCount(), 2);
    EXPECT_EQ(back->GetVertexDataNo(1)->GetVertexCount(), 4);
    ASSERT_EQ(back->GetRenderStateCount(), 2);
    ASSERT_NE(back->GetRenderStateNo(0), nullptr);
    EXPECT_EQ(back->GetRenderStateNo(1), nullptr);
    EXPECT_EQ(RecordingRenderTarget::DescribeState(back->GetRenderStateNo(0)), "[XoMaterialProperty alpha=0.25]");
    EXPECT_EQ(back->GetKindBits(), XoProcess::KB_VISUAL);

    // A reference that is no vertex data leaves an empty entry, which is skipped.
    std::vector<uint8_t> odd = bytes;
    const long data = rendertest::Find(bytes, XoGeometry::kDataChunk);
    ASSERT_GE(data, 0);
    rendertest::Put(odd, size_t(data) + 12, 999);
    read = rendertest::ReadAll(odd);
    back = nullptr;
    for (auto& o : read)
        if (auto* q = zeph_cast<XoMultiMtlGeometry>(o))
            back = q;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetVertexDataCount(), 2);
    EXPECT_EQ(back->GetVertexDataNo(0), nullptr);
    EXPECT_NE(back->UpdateBoundingVolume(0), nullptr);
}

} // namespace
