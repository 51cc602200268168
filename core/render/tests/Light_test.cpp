// Lights and lighting properties: settings and their limits, the intensity
// rules, the light pass (collection, ambient sum, range spheres against the
// frustum), objects included and excluded, lights leaving every list when
// deleted, lighting lists folded and compared, chunks of both classes, and
// vertex data lit on the processor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoSphere.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/TestFrustum.h"
#include "core/types/DFrustum.h"

namespace {

using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Plane3;
using zephTypes::Vector3;

// Lights made here share the name "light", so a test that compares names renames them. The
// returned StrongPtr owns the light; in a call such as Light(LIGHT_OFF)->Illuminate(...) it lives
// just to the end of that statement.
StrongPtr<XoLight> Light(lighttype_t type)
{
    StrongPtr<XoLight> l = new XoLight("light");
    l->SetType(type);
    return l;
}

// One light runs through the whole test, so later checks rest on what the earlier setters left
// behind.
TEST(Light, SettingsAndTheirLimits)
{
    StrongPtr<XoLight> l = new XoLight;
    EXPECT_STREQ(XoLight::_CD.GetDesc().c_str(), "3D World Light");
    EXPECT_EQ(l->GetKindBits(), XoProcess::KB_LIGHT);
    EXPECT_EQ(l->GetType(), LIGHT_DIRECTIONAL);
    EXPECT_EQ(l->GetColor(), DColor(1, 1, 1));
    EXPECT_EQ(l->GetRange(), 0.0);
    float inner, outer;
    l->GetCone(inner, outer);
    // Both angles start at pi/4, in radians, so by default there is no falloff band between the
    // inner and outer cone.
    EXPECT_FLOAT_EQ(inner, 0.7853982f);
    EXPECT_FLOAT_EQ(outer, 0.7853982f);

    float a0, a1, a2;
    // The linear factor is 10 / range, here 10 / 5 = 2, and the other two are cleared. The light
    // at distance d is then 1 / (2d), which falls to a tenth at the range itself: 1 / (2 * 5) =
    // 0.1.
    EXPECT_TRUE(l->SetRangeInv(5));
    l->GetAttenuation(a0, a1, a2);
    EXPECT_EQ(a0, 0.0f);
    EXPECT_EQ(a1, 2.0f);
    EXPECT_EQ(a2, 0.0f);
    EXPECT_EQ(l->GetRange(), 5.0);
    EXPECT_TRUE(l->SetRangeInv(-4));
    l->GetAttenuation(a0, a1, a2);
    EXPECT_EQ(a1, 2.5f) << "10 over the magnitude";
    // The quadratic factor is 10 over the range squared, 10 / 25 = 0.4, which again leaves a tenth
    // at the range. The linear factor of the call before must go back to 0, or both would dim the
    // light.
    EXPECT_TRUE(l->SetRangeInvSquare(5));
    l->GetAttenuation(a0, a1, a2);
    EXPECT_FLOAT_EQ(a2, 0.4f);
    EXPECT_EQ(a1, 0.0f);
    // A zero range would attenuate to nothing at every distance: refused.
    EXPECT_FALSE(l->SetRangeInv(0));
    EXPECT_FALSE(l->SetRangeInvSquare(0));
    // A refused call changes nothing: the factors and the range are still those of
    // SetRangeInvSquare(5).
    l->GetAttenuation(a0, a1, a2);
    EXPECT_FLOAT_EQ(a2, 0.4f);
    EXPECT_EQ(l->GetRange(), 5.0);

    // A range of 0 means no limit, and a range this large is stored or reported the same way, as
    // 0.
    l->SetRange(2e19f);
    EXPECT_EQ(l->GetRange(), 0.0) << "no limit";
    // The angles are given in the wrong order on purpose: the smaller one becomes the inner angle
    // whichever comes first.
    l->SetCone(1.0f, 0.5f);
    l->GetCone(inner, outer);
    EXPECT_EQ(inner, 0.5f);
    EXPECT_EQ(outer, 1.0f);
    // SetColor sets the specular colour along with the main one.
    l->SetColor(DColor(0.5f, 0.25f, 0));
    EXPECT_EQ(l->GetSpecularColor(), DColor(0.5f, 0.25f, 0));

    // With factors (1, 0, 0) the attenuation is 1 / (1 + 0 * d + 0 * d * d), so distance plays no
    // part.
    l->SetAttenuation(1, 0, 0);
    for (float d : {0.0f, 1.0f, 1000.0f})
        EXPECT_EQ(l->CalcAttenuation(d), 1.0f) << d;
    // An ID is handed out on the first request and stays the same on later ones. A copy takes over
    // the colour but not the ID, since two lights with one ID could not be told apart.
    EXPECT_EQ(l->GetID(), -1);
    const int32_t id = l->RequestID();
    StrongPtr<XoLight> copy = static_cast<XoLight*>(l->Copy());
    EXPECT_EQ(copy->GetID(), -1);
    EXPECT_EQ(copy->GetColor(), l->GetColor());
    EXPECT_EQ(l->RequestID(), id);
}

// The light travels along its direction D: a surface facing against D is
// fully lit, as the OpenGL device's light position (-D, 0) gives.
TEST(Light, IntensityRules)
{
    const Vector3 up(0, 1, 0);
    // The rows below fill these fields by position, so a field added or moved here shifts the
    // meaning of each row.
    const struct {
        const char* what;
        lighttype_t type;
        // Position and direction go straight to _Illuminate, not through the light's transform.
        // Rows leave {} where a vector has no bearing on the result, as with the direction of a
        // point light.
        Vector3 point, normal, light_position, light_direction;
        // A range of 0 is no limit, and the cone angles are in radians. The attenuation is 1 / (a0
        // + a1 * d + a2 * d * d), held to at most 1: at distance 4, a1 = 0.5 gives 0.5, while a1 =
        // 0.125 would give 2 and counts as 1.
        float range, inner, outer, a0, a1, a2;
        // The cosine between the normal and the way to the light, times attenuation and cone
        // factor. For the sun at 60 degrees, -(0.866, -0.5, 0) . (0, 1, 0) = 0.5. The spot at 0.3
        // has its normal tilted to face the light, so the cosine is 1 and the cone factor shows
        // alone: (0.4 - 0.3) / (0.4 - 0.2) = 0.5.
        float expected;
    } cases[] = {
        {"directional from above", LIGHT_DIRECTIONAL, {0, 0, 0}, up, {0, 9, 0}, {0, -1, 0}, 0, 0.78f, 0.78f, 1, 0, 0, 1},
        {"directional at 60 degrees", LIGHT_DIRECTIONAL, {0, 0, 0}, up, {}, {0.8660254f, -0.5f, 0}, 0, 0.78f, 0.78f,
         1, 0, 0, 0.5f},
        {"directional from below", LIGHT_DIRECTIONAL, {0, 0, 0}, up, {}, {0, 1, 0}, 0, 0.78f, 0.78f, 1, 0, 0, 0},
        {"directional beyond its range", LIGHT_DIRECTIONAL, {0, 0, 0}, up, {0, 9, 0}, {0, -1, 0}, 5, 0.78f, 0.78f,
         1, 0, 0, 0},
        {"point above", LIGHT_POINT, {0, 0, 0}, up, {0, 4, 0}, {0, 0, 1}, 0, 0.78f, 0.78f, 1, 0, 0, 1},
        {"point at 60 degrees", LIGHT_POINT, {0, 0, 0}, up, {0.8660254f, 0.5f, 0}, {}, 0, 0.78f, 0.78f, 1, 0, 0,
         0.5f},
        {"point behind the surface", LIGHT_POINT, {0, 0, 0}, up, {0, -4, 0}, {}, 0, 0.78f, 0.78f, 1, 0, 0, 0},
        {"point just inside its range", LIGHT_POINT, {0, 0, 0}, up, {0, 9.5f, 0}, {}, 10, 0.78f, 0.78f, 1, 0, 0, 1},
        {"point at 10.5 with range 10", LIGHT_POINT, {0, 0, 0}, up, {0, 10.5f, 0}, {}, 10, 0.78f, 0.78f, 1, 0, 0, 0},
        {"attenuated to a half", LIGHT_POINT, {0, 0, 0}, up, {0, 4, 0}, {}, 0, 0.78f, 0.78f, 0, 0.5f, 0, 0.5f},
        {"attenuation above 1 is not used", LIGHT_POINT, {0, 0, 0}, up, {0, 4, 0}, {}, 0, 0.78f, 0.78f, 0, 0.125f,
         0, 1},
        {"spot on its axis", LIGHT_SPOT, {0, 0, 0}, up, {0, 4, 0}, {0, -1, 0}, 0, 0.2f, 0.4f, 1, 0, 0, 1},
        {"spot at 0.3 of 0.2 to 0.4", LIGHT_SPOT, {4 * std::tan(0.3f), 0, 0}, Vector3(-std::sin(0.3f), std::cos(0.3f), 0),
         {0, 4, 0}, {0, -1, 0}, 0, 0.2f, 0.4f, 1, 0, 0, 0.5f},
        {"spot outside its cone", LIGHT_SPOT, {4, 0, 0}, up, {0, 4, 0}, {0, -1, 0}, 0, 0.2f, 0.4f, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<XoLight> l = Light(c.type);
        l->SetRange(c.range);
        l->SetCone(c.inner, c.outer);
        l->SetAttenuation(c.a0, c.a1, c.a2);
        EXPECT_NEAR(l->_Illuminate(c.point, c.normal, c.light_position, c.light_direction), c.expected, 1e-5f);
    }
    // A spot at 0.3 gives half of what a point light gives there.
    StrongPtr<XoLight> spot = Light(LIGHT_SPOT), point = Light(LIGHT_POINT);
    // Here the normal stays upright, so both lights carry the same cosine of 0.3 and it cancels
    // out in the comparison, leaving just the cone factor of a half.
    spot->SetCone(0.2f, 0.4f);
    const Vector3 p(4 * std::tan(0.3f), 0, 0);
    EXPECT_NEAR(spot->_Illuminate(p, up, {0, 4, 0}, {0, -1, 0}), 0.5f * point->_Illuminate(p, up, {0, 4, 0}, {}), 1e-5f);

    // In world space, through the light's own transform.
    StrongPtr<XoLight> sun = Light(LIGHT_DIRECTIONAL);
    sun->SetDirection(Vector3(0, -1, 0));
    // The point lies off to the side to show that a directional light without a range does not
    // depend on place.
    EXPECT_NEAR(sun->Illuminate(Vector3(3, 0, 3), up), 1.0f, 1e-5f);
    // Ambient light ignores place and normal and gives its full strength; a light that is off
    // gives none.
    EXPECT_EQ(Light(LIGHT_AMBIENT)->Illuminate(Vector3(), up), 1.0f);
    EXPECT_EQ(Light(LIGHT_OFF)->Illuminate(Vector3(), up), 0.0f);
}

// A light pass over a small tree: the frustum looks down +z from the origin.
struct LightPass {
    // The tests keep plain pointers to the lights they create under this root, so those pointers
    // are to be used only while the pass object lives.
    StrongPtr<XoGroup> root = new XoGroup("root");
    DRenderContext context;
    LightPass()
    {
        context.frustum = zeph::testing::FrustumDownZ();
        context.root = root.get();
    }
    void Run()
    {
        // Each run starts with an empty list and black ambient. The context outlives a run, so
        // without this a second Run would mix its lights and ambient sum with those of the first.
        context.lights.SetCount(0);
        context.ambient = DColor(0, 0, 0);
        ProcessInfo_t pi;
        // This is the bit that a light reports from GetKindBits, which makes the walk through the
        // tree a light pass.
        pi.mask = XoProcess::KB_LIGHT;
        pi.renderInfo.context = &context;
        root->Process(pi);
    }
    // Copied into a vector so that a test can compare the lights and their order in one
    // expectation.
    std::vector<XoLight*> Lights() const
    {
        return std::vector<XoLight*>(context.lights.begin(), context.lights.end());
    }
};

TEST(Light, ThePassCollectsLightsInViewAndSumsTheAmbientOnes)
{
    LightPass pass;
    // A new light is directional with no range. It has no sphere to hold against the frustum, so
    // it is collected wherever it stands.
    auto* sun = new XoLight("sun", pass.root);
    auto* near_lamp = new XoLight("near", pass.root);
    // With range 10 at z = 20 the sphere spans z = 10 to 30, in front of the eye.
    near_lamp->SetType(LIGHT_POINT);
    near_lamp->SetRange(10);
    near_lamp->MoveTo(0, 0, 20); // its sphere reaches into the view
    auto* far_lamp = new XoLight("behind", pass.root);
    far_lamp->SetType(LIGHT_SPOT);
    far_lamp->SetRange(10);
    // The sphere spans z = -30 to -10, so none of it passes the eye at the origin.
    far_lamp->MoveTo(0, 0, -20); // wholly behind the eye
    auto* sky = new XoLight("sky", pass.root);
    sky->SetType(LIGHT_AMBIENT);
    sky->SetColor(DColor(0.25f, 0.25f, 0.5f));
    auto* fill = new XoLight("fill", pass.root);
    fill->SetType(LIGHT_AMBIENT);
    fill->SetColor(DColor(0.25f, 0, 0));
    // A light that is off must show up neither in the list nor in the ambient sum.
    auto* off = new XoLight("off", pass.root);
    off->SetType(LIGHT_OFF);

    pass.Run();
    EXPECT_EQ(pass.Lights(), (std::vector<XoLight*>{sun, near_lamp}));
    // Sky and fill add up by channel: red 0.25 + 0.25 = 0.5, green 0.25, blue 0.5. Ambient lights
    // go into this sum and not into the list.
    EXPECT_EQ(pass.context.ambient, DColor(0.5f, 0.25f, 0.5f));
    ASSERT_NE(near_lamp->GetBoundingVolume(XoProcess::KIND_LIGHT), nullptr);
    EXPECT_EQ(zeph_cast<XoSphere>(near_lamp->GetBoundingVolume(XoProcess::KIND_LIGHT))->GetRadius(), 10.0f);
    EXPECT_EQ(sun->GetBoundingVolume(XoProcess::KIND_LIGHT), nullptr) << "no sphere for a directional light";

    // Changes of range, type and cone renew the sphere.
    far_lamp->SetRange(25);
    // From z = -20 a radius of 25 reaches z = 5, in front of the eye, so the next run collects
    // this light too.
    EXPECT_EQ(zeph_cast<XoSphere>(far_lamp->GetBoundingVolume(XoProcess::KIND_LIGHT))->GetRadius(), 25.0f);
    pass.Run();
    EXPECT_EQ(pass.Lights(), (std::vector<XoLight*>{sun, near_lamp, far_lamp}));
    // The range of 25 was set before, but a directional light drops its sphere all the same.
    far_lamp->SetType(LIGHT_DIRECTIONAL);
    EXPECT_EQ(far_lamp->GetBoundingVolume(XoProcess::KIND_LIGHT), nullptr);
    near_lamp->SetRange(0);
    EXPECT_EQ(near_lamp->GetBoundingVolume(XoProcess::KIND_LIGHT), nullptr) << "no limit, no sphere";
    pass.Run();
    // Neither lamp has a sphere any more, so nothing can rule them out and all three lights are
    // collected.
    EXPECT_EQ(pass.Lights().size(), 3u);
}

TEST(Light, IncludingAndExcludingObjects)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    StrongPtr<XoLight> a = Light(LIGHT_POINT), b = Light(LIGHT_POINT);
    // Named so that the text of the render state at the end can show which light is left in the
    // list.
    b->SetName("b");
    auto* plain = new XoEntity("plain", root);
    auto* styled = new XoEntity("styled", root);
    StrongPtr<XoRenderState> shared = new XoRenderState;
    shared->SetName("Stone");
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    shared->Push(alpha.get());
    styled->SetRenderState(shared);

    // The entity has no render state yet; including it makes one that holds a new lighting
    // property.
    a->IncludeObject(plain);
    ASSERT_NE(plain->GetRenderState(), nullptr);
    EXPECT_STREQ(plain->GetRenderState()->GetOwnName(), "[LightingProperty]");
    auto* lighting = static_cast<XoLightingProperty*>(
        plain->GetRenderState()->FindRenderProperty(&XoLightingProperty::_CD));
    ASSERT_NE(lighting, nullptr);
    EXPECT_FALSE(lighting->IsExcludeList());
    EXPECT_TRUE(lighting->combine) << "a new include list adds to the lights below";
    EXPECT_EQ(lighting->GetLightNo(0), a.get());
    // The second light joins the same property, so the pointer taken above stays good through the
    // following steps.
    b->IncludeObject(plain);
    EXPECT_EQ(lighting->GetLightCount(), 2);
    a->DetachObject(plain);
    EXPECT_EQ(lighting->GetLightCount(), 1);
    // Excluding from an include list only takes the light out. The list does not turn into an
    // exclude list, and here it ends up empty.
    b->ExcludeObject(plain); // an include list loses the light
    EXPECT_EQ(lighting->GetLightCount(), 0);

    // An entity with a state of its own gets a copy of it: the shared state
    // stays as it was.
    a->ExcludeObject(styled);
    XoRenderState* own = styled->GetRenderState();
    ASSERT_NE(own, shared.get());
    EXPECT_STREQ(own->GetOwnName(), "Stone[LightingProperty]");
    // The state is copied but its properties are not: the copy refers to the same alpha object,
    // and the lighting property is added to the copy alone.
    EXPECT_EQ(own->GetPropertyNo(0), alpha.get());
    EXPECT_EQ(shared->GetCount(), 1);
    auto* excluding = static_cast<XoLightingProperty*>(own->FindRenderProperty(&XoLightingProperty::_CD));
    ASSERT_NE(excluding, nullptr);
    EXPECT_TRUE(excluding->IsExcludeList());
    EXPECT_TRUE(excluding->combine);
    EXPECT_EQ(excluding->GetLightNo(0), a.get());
    b->ExcludeObject(styled);
    EXPECT_EQ(excluding->GetLightCount(), 2);
    // The reverse of the include list: on an exclude list, including a light means taking it out,
    // which leaves b as the one light kept away.
    a->IncludeObject(styled); // an exclude list loses the light
    EXPECT_EQ(excluding->GetLightCount(), 1);
    EXPECT_EQ(styled->GetRenderState(), own) << "no further copy";
    EXPECT_EQ(RecordingRenderTarget::DescribeState(own), "[XoAlphaProperty src=0x302 dest=0x303 alpha=1; "
                                                         "XoLightingProperty exclude [b]]");
    // Neither a null object nor a name that no child bears may cause trouble. There is nothing to
    // compare; the calls just have to return.
    a->IncludeObject(nullptr);
    a->DetachObject(root->FindChildByName("nobody"));
}

TEST(LightingProperty, ADeletedLightLeavesEveryList)
{
    StrongPtr<XoLight> keep = Light(LIGHT_POINT);
    StrongPtr<XoLight> gone = Light(LIGHT_POINT);
    std::vector<StrongPtr<XoLightingProperty>> lists;
    std::vector<uint32_t> stamps;
    for (int i = 0; i < 3; ++i) {
        lists.push_back(new XoLightingProperty);
        lists.back()->AttachLight(keep);
        lists.back()->AttachLight(gone);
        // Taken after both attachments, so a different stamp later can come only from the deletion
        // of the light.
        stamps.push_back(lists.back()->LastChange());
    }
    EXPECT_EQ(gone->GetAggregatorCount(), 3);
    // The lists do not keep a light alive. This drops the last owner, and the light must take
    // itself out of the three lists, which would otherwise hold a dangling pointer.
    gone = nullptr;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lists[i]->GetLightCount(), 1);
        EXPECT_EQ(lists[i]->GetLightNo(0), keep.get());
        EXPECT_NE(lists[i]->LastChange(), stamps[i]);
    }
    // A list that goes first leaves its lights' aggregator lists.
    EXPECT_EQ(keep->GetAggregatorCount(), 3);
    // The vector is the sole owner of the properties, so clearing it deletes them and each must
    // sign off from the light it still holds.
    lists.clear();
    EXPECT_EQ(keep->GetAggregatorCount(), 0);
}

TEST(LightingProperty, ListsAttachDetachAndCompare)
{
    StrongPtr<XoLight> a = Light(LIGHT_POINT), b = Light(LIGHT_POINT), c = Light(LIGHT_POINT);
    StrongPtr<XoLightingProperty> p = new XoLightingProperty;
    EXPECT_FALSE(p->AttachLight(nullptr));
    EXPECT_TRUE(p->AttachLight(a));
    EXPECT_FALSE(p->AttachLight(a));
    p->AttachLight(b);
    p->AttachLight(c);
    EXPECT_FALSE(p->DetachLight(nullptr));
    EXPECT_TRUE(p->DetachLight(a));
    EXPECT_FALSE(p->DetachLight(a));
    // Detaching fills the gap with the last entry instead of moving the rest up: a, b, c without a
    // becomes c, b. Code that walks a list while detaching must allow for this.
    EXPECT_EQ(p->GetLightNo(0), c.get()) << "the last entry takes the place";
    EXPECT_EQ(p->GetLightNo(1), b.get());
    EXPECT_EQ(p->GetLightNo(2), nullptr);
    EXPECT_EQ(a->GetAggregatorCount(), 0);

    StrongPtr<XoLightingProperty> q = new XoLightingProperty;
    q->AttachLight(b);
    q->AttachLight(c);
    EXPECT_TRUE(p->_Compare(q)) << "the order does not matter";
    // SetExcludeList also sets combine: on with true, off with false.
    q->SetExcludeList(true);
    EXPECT_TRUE(q->combine);
    EXPECT_FALSE(p->_Compare(q));
    q->SetExcludeList(false);
    EXPECT_FALSE(q->combine);
    q->DetachLight(c);
    EXPECT_FALSE(p->_Compare(q));

    StrongPtr<XoLightingProperty> copy = static_cast<XoLightingProperty*>(p->Clone());
    EXPECT_TRUE(copy->_Compare(p));
    // The clone registers with its lights like any other list, so b counts p, q and the copy.
    EXPECT_EQ(b->GetAggregatorCount(), 3);
    p->DetachAllLights();
    EXPECT_EQ(p->GetLightCount(), 0);
    EXPECT_EQ(b->GetAggregatorCount(), 2);
}

TEST(LightingProperty, FoldingUnitesSubtractsOrReplaces)
{
    StrongPtr<XoLight> a = Light(LIGHT_POINT), b = Light(LIGHT_POINT), c = Light(LIGHT_POINT);
    using Lights = std::vector<XoLight*>;
    const auto list = [](Lights lights, bool exclude) {
        StrongPtr<XoLightingProperty> p = new XoLightingProperty;
        for (XoLight* l : lights)
            p->AttachLight(l);
        // An include list is left as it was made. Calling SetExcludeList(false) would turn combine
        // off, and the list would replace those below instead of joining them.
        if (exclude) {
            p->SetExcludeList(true);
        }
        return p;
    };
    const auto fold = [](XoLightingProperty* below, XoLightingProperty* above) {
        StrongPtr<XoRenderState> state = new XoRenderState;
        // The order of the pushes decides the result: the property pushed later acts on the one
        // below it.
        state->Push(below);
        state->Push(above);
        // The StrongPtr takes hold of the result before the local state goes away at the end of
        // the lambda.
        return StrongPtr<XoLightingProperty>(
            static_cast<XoLightingProperty*>(state->MakeRenderProperty(&XoLightingProperty::_CD)));
    };
    const auto lights = [](XoLightingProperty* p) {
        Lights out;
        for (int32_t i = 0; i < p->GetLightCount(); ++i)
            out.push_back(p->GetLightNo(i));
        return out;
    };

    // Subtraction: {a, b} without {b, c} leaves a. That c was not in the lower list does no harm.
    StrongPtr<XoLightingProperty> f = fold(list({a, b}, false), list({b, c}, true));
    EXPECT_FALSE(f->IsExcludeList());
    EXPECT_EQ(lights(f), Lights{a});
    // An include list over an exclude list gives an include list with its own lights, and the
    // exclusion of a is lost.
    f = fold(list({a}, true), list({b}, false));
    EXPECT_FALSE(f->IsExcludeList());
    EXPECT_EQ(lights(f), Lights{b});
    // An empty include list adds nothing, so the exclude list below comes through unchanged.
    f = fold(list({a}, true), list({}, false));
    EXPECT_TRUE(f->IsExcludeList());
    EXPECT_EQ(lights(f), Lights{a});
    // A light found in both lists appears once in the union.
    f = fold(list({a}, false), list({a, b}, false));
    EXPECT_EQ(lights(f), (Lights{a, b}));
    f = fold(list({a}, true), list({c}, true));
    EXPECT_EQ(lights(f), (Lights{a, c}));

    // An include list set through SetExcludeList(false) replaces the lists below.
    StrongPtr<XoLightingProperty> replacing = list({c}, false);
    replacing->SetExcludeList(false);
    f = fold(list({a, b}, false), replacing);
    // With nothing to fold, the property itself comes back and not a copy of it.
    EXPECT_EQ(f.get(), replacing.get());
    // The lists and folds that held a were temporaries or earlier values of f, so once f is
    // released no list may still be registered with it.
    f = nullptr;
    EXPECT_EQ(a->GetAggregatorCount(), 0) << "folded copies let go of their lights";
}

TEST(LightingProperty, ChunkWrittenAndReadBack)
{
    StrongPtr<XoLight> a = Light(LIGHT_POINT), b = Light(LIGHT_SPOT);
    a->SetName("a");
    b->SetName("b");
    b->SetColor(DColor(0.5f, 0.25f, 1));
    // Gives a linear factor of 10 / 8 = 1.25, which is checked after reading back.
    b->SetRangeInv(8);
    b->SetCone(0.3f, 0.6f);
    b->SetSize(3);
    StrongPtr<XoLightingProperty> p = new XoLightingProperty;
    p->AttachLight(a);
    p->AttachLight(b);
    p->SetExcludeList(true);

    const std::vector<uint8_t> bytes = rendertest::Write(p);
    // The search starts at the base class's chunk, so a light's bytes written earlier cannot be
    // taken for this chunk.
    const long chunk = rendertest::Find(bytes, XoLightingProperty::_ID, rendertest::Find(bytes, XoRenderProperty::_ID));
    ASSERT_GE(chunk, 0);
    // The chunk has its ID at 0 and its size at 4. The data follows: the exclude flag, one byte,
    // at 8; the count at 9; a four-byte reference for each light at 13 and 17. That makes 1 + 4 +
    // 2 * 4 = 13 bytes of data.
    EXPECT_EQ(rendertest::Get(bytes, chunk + 4), 1u + 4 + 8);
    EXPECT_EQ(bytes[size_t(chunk) + 8], 1);
    EXPECT_EQ(rendertest::Get(bytes, chunk + 9), 2u);
    // Starting one byte past the first light's chunk finds the second one, which belongs to b.
    const long light = rendertest::Find(bytes, XoLight::_ID, rendertest::Find(bytes, XoLight::_ID) + 1);
    ASSERT_GE(light, 0);
    ASSERT_LT(light, chunk) << "the lights come first";

    // This vector owns what was read, so the plain pointers taken from it below are good while it
    // lives.
    std::vector<StrongPtr<XoStreamed>> read = rendertest::ReadAll(bytes);
    XoLightingProperty* back = nullptr;
    for (auto& o : read)
        if (auto* q = zeph_cast<XoLightingProperty>(o))
            back = q;
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->IsExcludeList());
    EXPECT_TRUE(back->combine);
    ASSERT_EQ(back->GetLightCount(), 2);
    XoLight* b_back = back->GetLightNo(1);
    EXPECT_STREQ(b_back->GetName(), "b");
    EXPECT_EQ(b_back->GetType(), LIGHT_SPOT);
    EXPECT_EQ(b_back->GetColor(), DColor(0.5f, 0.25f, 1));
    EXPECT_EQ(b_back->GetRange(), 8.0);
    EXPECT_EQ(b_back->GetSize(), 3.0f);
    float inner, outer, a0, a1, a2;
    b_back->GetCone(inner, outer);
    EXPECT_EQ(outer, 0.6f);
    b_back->GetAttenuation(a0, a1, a2);
    EXPECT_EQ(a1, 1.25f);
    EXPECT_EQ(b_back->GetAggregatorCount(), 1);

    // A reference to no light is left out; so is a second one to the same.
    const auto count_read = [](const std::vector<uint8_t>& data) {
        std::vector<StrongPtr<XoStreamed>> objects = rendertest::ReadAll(data);
        for (auto& o : objects)
            if (auto* q = zeph_cast<XoLightingProperty>(o))
                return q->GetLightCount();
        // Tells a file without a lighting property from one whose list is empty, which gives 0.
        return -1;
    };
    std::vector<uint8_t> lost = bytes;
    // Overwrites the first reference with a number that belongs to no object, so only b is left.
    rendertest::Put(lost, size_t(chunk) + 13, 999);
    EXPECT_EQ(count_read(lost), 1);
    std::vector<uint8_t> twice = bytes;
    // Puts the second reference in the place of the first, so both name b.
    rendertest::Put(twice, size_t(chunk) + 13, rendertest::Get(bytes, size_t(chunk) + 17));
    EXPECT_EQ(count_read(twice), 1);
    std::vector<uint8_t> huge = bytes;
    // Far more lights than the chunk has room for. The count is refused and logged, yet the
    // property itself is still read, with an empty list.
    rendertest::Put(huge, size_t(chunk) + 9, 100000);
    EXPECT_EQ(count_read(huge), 0);
    EXPECT_TRUE(rendertest::Logged("Invalid light count (100000)"));
}

TEST(Light, LightsVertexDataOnTheProcessor)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(3);
    Vector3* p = vd->GetVectors();
    p[0] = Vector3(0, 0, 0);
    p[1] = Vector3(1, 0, 0);
    p[2] = Vector3(2, 0, 0);
    StrongPtr<XoMaterialProperty> m = new XoMaterialProperty;
    m->SetDiffuse(DColor(1, 0.5f, 0.5f));
    m->SetAmbient(DColor(0.5f, 0.5f, 0.5f));

    StrongPtr<XoLight> sun = Light(LIGHT_DIRECTIONAL);
    sun->SetDirection(Vector3(0, -1, 0));
    EXPECT_FALSE(sun->IlluminateVertexData(m, vd, nullptr)) << "no normals";
    // The normals are changed through this pointer again further down, so it has to stay valid
    // through the lighting calls.
    Vector3* n = vd->CreateNormals();
    n[0] = Vector3(0, 1, 0);
    n[1] = Vector3(0, -1, 0);
    n[2] = Vector3(0.6f, 0.8f, 0);
    EXPECT_FALSE(sun->IlluminateVertexData(nullptr, vd, nullptr));
    ASSERT_TRUE(sun->IlluminateVertexData(m, vd, nullptr));
    const DColorA* c = vd->GetColors();
    ASSERT_NE(c, nullptr);
    // Facing the sun squarely, the vertex takes on the diffuse colour unscaled.
    EXPECT_EQ(c[0], DColorA(1, 0.5f, 0.5f, 1)) << "made black and lit";
    EXPECT_EQ(c[1], DColorA(0, 0, 0, 1)) << "facing away";
    // The cosine is (0.6, 0.8, 0) . (0, 1, 0) = 0.8, times a diffuse red of 1.
    EXPECT_NEAR(c[2].r, 0.8f, 1e-6);
    EXPECT_TRUE(vd->GetChanges() & (1u << VD_COLORS));

    // Ambient light adds its colour times the material's ambient.
    StrongPtr<XoLight> sky = Light(LIGHT_AMBIENT);
    sky->SetColor(DColor(0.5f, 0, 0));
    ASSERT_TRUE(sky->IlluminateVertexData(m, vd, nullptr));
    // 0.5 * 0.5 = 0.25 is added to the black of the vertex that faces away from the sun: ambient
    // light does not look at the normal.
    EXPECT_EQ(c[1], DColorA(0.25f, 0, 0, 1));
    m->useAmbient = false;
    EXPECT_FALSE(sky->IlluminateVertexData(m, vd, nullptr));
    sky->SetColor(DColor(0.005f, 0.005f, 0.005f));
    // Ambient is switched on again so that the darkness of the light is the only reason left for
    // refusing.
    m->useAmbient = true;
    EXPECT_FALSE(sky->IlluminateVertexData(m, vd, nullptr)) << "too dark to count";
    EXPECT_FALSE(Light(LIGHT_OFF)->IlluminateVertexData(m, vd, nullptr));

    // A transform takes the vertex data to world space: a point light above
    // the data's third vertex in world space.
    StrongPtr<XoLight> lamp = Light(LIGHT_POINT);
    lamp->MoveTo(10, 4, 0);
    zephTypes::DTransform placed;
    placed.SetPosition(Vector3(8, 0, 0));
    // Lighting adds to the colours already there, so they go back to black before the lamp is
    // measured.
    vd->SetColors(DColorA(0, 0, 0, 1));
    n[1] = n[2] = Vector3(0, 1, 0);
    ASSERT_TRUE(lamp->IlluminateVertexData(m, vd, &placed));
    EXPECT_NEAR(vd->GetColors()[2].r, 1.0f, 1e-6);
    // Moved by 8, the third vertex is at (10, 0, 0), right under the lamp, and gets 1. The second
    // is at (9, 0, 0): the way to the lamp is (1, 4, 0), of length sqrt(17), so the cosine with
    // the upright normal is 4 / sqrt(17), about 0.97.
    EXPECT_NEAR(vd->GetColors()[1].r, 4 / std::sqrt(17.0f), 1e-6);
    m->useDiffuse = false;
    // A point light works through the diffuse colour alone, so with that switched off nothing is
    // lit and the call says so.
    EXPECT_FALSE(lamp->IlluminateVertexData(m, vd, &placed));
}

} // namespace
