// The render protocol on the recording render target that the later tests
// use: the records of one render, one line per call with its arguments, the
// calling-order checks, the refusals it can be told to make, and the device
// service handing it out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephDevices.h"
#include "core/object/StrongPtr.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoShaderProperty.h"
#include "core/render/XoTexture.h"
#include "core/types/DTransform.h"

// A property class the recording target knows nothing of.
ZEPH_CLASS_DESC(RtTestProperty)
class RtTestProperty : public XoRenderProperty {
    // The two overrides below are what a concrete property class supplies here. The class has no
    // describer of its own, so a state line shows it by its bare name until a test registers one.
    ZEPH_DECLARE_CLASS(RtTestProperty)
    XoRenderProperty* Clone() const override { return new RtTestProperty; }
    // Instances hold no data of their own, so two of them have nothing to differ in and count as
    // equal.
    bool _Compare(const XoRenderProperty*) const override { return true; }
};
ZEPH_IMPLEMENT_CLASS(RtTestProperty, XoRenderProperty, "Test property", "zeph test")

using Lines = std::vector<std::string>;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

// A target opened, and one context that names it.
struct Stage {
    // Declared first and therefore destroyed last: context.target below is only the raw pointer
    // from get(), and this strong pointer keeps the target alive behind it.
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    DRenderContext context;
    DTransform world;
    RenderInfo_t info;

    // The records are wired to the members of this very object. A copied Stage would still point
    // at the context and world of the one it was copied from, so each test builds its own in
    // place.
    Stage()
    {
        context.target = target.get();
        info.context = &context;
        info.world = &world;
        target->Open();
        // Open itself leaves a line in the record. Clearing it lets the expected lists start with
        // the first call a test makes.
        target->ClearCalls();
    }
};

// Only the counts and the type are set, because these are what a draw line prints, as in "type=3
// v=42 i=240". No vertex or index values are filled in.
StrongPtr<XoVertexData> Triangles(int32_t vertices, int32_t indices)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(vertices);
    vd->CreateIndices(indices);
    vd->SetGeomType(3);
    return vd;
}

TEST(RenderRecords, Defaults)
{
    DRenderContext context;
    EXPECT_EQ(context.root, nullptr);
    EXPECT_EQ(context.target, nullptr);
    EXPECT_EQ(context.frustum.NumPlanes(), 6);
    // Six low bits, one for each of the six planes counted above, so every plane starts enabled.
    EXPECT_EQ(context.frustum.GetEnableMask(), 0x3Fu);
    EXPECT_EQ(context.lights.Count(), 0);
    EXPECT_EQ(context.lights.Step(), 16);
    EXPECT_EQ(context.ambient, zephTypes::DColor(0, 0, 0));

    const RenderInfo_t info;
    EXPECT_EQ(info.context, nullptr);
    // Thirty set bits, wider than the six of the frustum's own enable mask.
    EXPECT_EQ(info.planeMask, 0x3FFFFFFFu);
    EXPECT_EQ(info.renderState, nullptr);
    EXPECT_EQ(info.world, nullptr);
    EXPECT_EQ(info.listener, nullptr);
    EXPECT_EQ(info.soundDevice, nullptr);
}

TEST(RenderRecords, CopyingAContextCopiesPlanesAndLights)
{
    DRenderContext context;
    context.frustum.SetNearPlane(2.0f);
    // The address only serves as a recognisable pointer value. It is stored and compared but must
    // not be dereferenced, since no light lives there.
    context.lights.Add(reinterpret_cast<XoLight*>(&context));
    context.counters[2] = 7;
    context.ambient = zephTypes::DColor(0.25f, 0.5f, 1.0f);
    const float near_d = context.frustum.GetPlane(0).d;
    DRenderContext copy = context;
    // The original is changed only after the copy was made. If the two shared storage for lights
    // or planes, the emptied list and the moved near plane would show up in the copy.
    context.lights.RemoveAll();
    context.frustum.SetNearPlane(5.0f);
    ASSERT_EQ(copy.lights.Count(), 1);
    EXPECT_EQ(copy.lights[0], reinterpret_cast<XoLight*>(&context));
    EXPECT_EQ(copy.frustum.GetPlane(0).d, near_d);
    EXPECT_NE(copy.frustum.GetPlane(0).d, context.frustum.GetPlane(0).d);
    EXPECT_EQ(copy.counters[2], 7u);
    EXPECT_EQ(copy.ambient, context.ambient);
}

TEST(RecordingTarget, OneFrameLineByLine)
{
    Stage s;
    StrongPtr<XoVertexData> vd = Triangles(42, 240);
    StrongPtr<XoRenderState> state = new XoRenderState;
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    alpha->SetAlpha(0.5f);
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlags(1);
    // Push order decides the order within the state line: alpha first, then flags.
    state->Push(alpha.get());
    state->Push(flags.get());
    s.info.renderState = state.get();

    ASSERT_TRUE(s.target->BeginRender(&s.context));
    EXPECT_TRUE(s.target->IsRendering());
    EXPECT_TRUE(s.target->DrawVertexData(vd.get(), s.info, state.get()));
    // info.world points at this transform, so moving it is enough for the next draw to see the new
    // place. The first draw line must still read "at=identity", which shows that the record is
    // written at the time of the call.
    s.world.SetPosition(Vector3(1, 2, -3));
    s.world.SetScale(2.0f);
    // The state argument is what gets recorded. info.renderState is still set here, yet the line
    // ends in "state=none".
    EXPECT_TRUE(s.target->DrawVertexData(vd.get(), s.info, nullptr));
    EXPECT_TRUE(s.target->FlushRender(&s.context));
    EXPECT_TRUE(s.target->EndRender(&s.context));
    EXPECT_TRUE(s.target->Present());

    // Contexts are written as c1, c2 and so on in the order in which the target first meets them,
    // which keeps addresses out of the text. The scale of 2 appears as the diagonal of the matrix,
    // and the matrix is left out altogether for an identity transform.
    const Lines expected = {
        "BeginRender c1",
        "DrawVertexData c1 type=3 v=42 i=240 at=identity state=[XoAlphaProperty src=0x302 dest=0x303 alpha=0.5; "
        "XoRenderFlagsProperty flags=0x1 masks=0x0]",
        "DrawVertexData c1 type=3 v=42 i=240 at=(1,2,-3) m=[2 0 0; 0 2 0; 0 0 2] state=none",
        "FlushRender c1",
        "EndRender c1",
        "Present",
    };
    EXPECT_EQ(s.target->Calls(), expected);
    EXPECT_TRUE(s.target->ProtocolErrors().empty());
    ASSERT_EQ(s.target->Draws().size(), 2u);
    // Besides its text line, each draw is kept as a record with the data pointer and position, so
    // tests can compare values without parsing.
    EXPECT_EQ(s.target->Draws()[1].data, vd.get());
    EXPECT_EQ(s.target->Draws()[1].position, Vector3(1, 2, -3));
    EXPECT_EQ(s.target->GetPresentCount(), 1);
}

TEST(RecordingTarget, StateLinesShowTheEffectiveProperties)
{
    StrongPtr<XoRenderState> state = new XoRenderState;
    // An empty state is written as "[]", while a null state in a draw line is "none".
    EXPECT_EQ(RecordingRenderTarget::DescribeState(state.get()), "[]");
    StrongPtr<XoRenderFlagsProperty> low = new XoRenderFlagsProperty, high = new XoRenderFlagsProperty;
    low->SetFlags(0x1);
    // The two values share no bit, so the combined 0x1 | 0x10000 = 0x10001 proves that both
    // properties contributed.
    high->SetFlags(0x10000);
    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    wire->SetWidth(2.5f);
    StrongPtr<RtTestProperty> own = new RtTestProperty;
    state->Push(low.get());
    state->Push(wire.get());
    state->Push(own.get());
    state->Push(high.get());
    // Flags combine bottom-up; each class is written once, where it first
    // appears; a class without a describer by its name alone.
    EXPECT_EQ(RecordingRenderTarget::DescribeState(state.get()),
              "[XoRenderFlagsProperty flags=0x10001 masks=0x0; XoWireFrameProperty color=(1,1,1,1) width=2.5; "
              "RtTestProperty]");

    // The text returned by the describer follows the class name and a space, giving
    // "RtTestProperty id=-1" for an instance that was given no id.
    RecordingRenderTarget::DescribeProperty(&RtTestProperty::_CD,
                                            [](const XoRenderProperty& p) { return "id=" + std::to_string(p.GetID()); });
    EXPECT_EQ(RecordingRenderTarget::DescribeState(state.get()),
              "[XoRenderFlagsProperty flags=0x10001 masks=0x0; XoWireFrameProperty color=(1,1,1,1) width=2.5; "
              "RtTestProperty id=-1]");
    // Describers are registered through a static function, not on one target, so this one would
    // otherwise still be in place for tests that run later in the same program.
    RecordingRenderTarget::DescribeProperty(&RtTestProperty::_CD, nullptr);
}

TEST(RecordingTarget, MaterialTextureAndShaderStates)
{
    StrongPtr<XoRenderState> state = new XoRenderState;
    StrongPtr<XoMaterialProperty> plain = new XoMaterialProperty, lit = new XoMaterialProperty;
    StrongPtr<XoTextureProperty> textures = new XoTextureProperty;
    StrongPtr<XoShaderProperty> shader = new XoShaderProperty;
    StrongPtr<XoTexture> wall = new XoTexture("wall");
    state->Push(plain.get());
    // A material on which nothing was set is reported as "unused" instead of with a list of
    // default colours.
    EXPECT_EQ(RecordingRenderTarget::DescribeState(state.get()), "[XoMaterialProperty unused]");
    lit->SetDiffuse(zephTypes::DColor(0.5f, 0.25f, 1));
    lit->SetSpecular(zephTypes::DColor(1, 1, 1));
    lit->SetAlpha(0.5f);
    // Only stage 1 gets a map. Stage 0 still appears in the line, as "0 -", so the position of a
    // map can be read from the text.
    textures->SetMap(1, wall.get());
    shader->AddParameter(param_t{});
    // Pushed after the plain material, this one takes over the single material entry, so "unused"
    // disappears. Its power=20 was not set by the test and is the default.
    state->Push(lit.get());
    state->Push(textures.get());
    state->Push(shader.get());
    EXPECT_EQ(RecordingRenderTarget::DescribeState(state.get()),
              "[XoMaterialProperty diffuse=(0.5,0.25,1) specular=(1,1,1) power=20 alpha=0.5; "
              "XoTextureProperty stages=[0 -; 1 wall 0x2000000 0x1000200 0x0] factor=(1,1,1,1); "
              "XoShaderProperty params=1 program=none]");
}

TEST(RecordingTarget, TransformsAndNumbers)
{
    DTransform t;
    EXPECT_EQ(RecordingRenderTarget::DescribeTransform(nullptr), "none");
    EXPECT_EQ(RecordingRenderTarget::DescribeTransform(&t), "identity");
    // Numbers are written with at most four decimals and no trailing zeros: 0.5 stays "0.5", 1/3
    // becomes "0.3333", and -0.00001 rounds to zero and loses its sign.
    t.SetPosition(Vector3(0.5f, -0.00001f, 1.0f / 3.0f));
    EXPECT_EQ(RecordingRenderTarget::DescribeTransform(&t), "(0.5,0,0.3333)");
    t.SetEuler(zephTypes::HALF_PI_F, 0, 0);
    const std::string turned = RecordingRenderTarget::DescribeTransform(&t);
    // rfind with position 0 tests for a prefix. The rotation must add a matrix after the unchanged
    // position, but its entries are not compared.
    EXPECT_EQ(turned.rfind("(0.5,0,0.3333) m=[", 0), 0u) << turned;
    EXPECT_EQ(RecordingRenderTarget::Number(-0.0), "0");
    // Large values stay in plain notation, without an exponent or lost digits.
    EXPECT_EQ(RecordingRenderTarget::Number(1234567.25), "1234567.25");
}

TEST(RecordingTarget, RefusedBeginRenderEndsTheRender)
{
    Stage s;
    // From here on BeginRender answers false. The refusal is an ordinary outcome: it is recorded
    // with "-> false" and is not a breach of the protocol, and no EndRender is owed after it.
    s.target->SetBeginRenderAnswer(false);
    EXPECT_FALSE(s.target->BeginRender(&s.context));
    EXPECT_FALSE(s.target->IsRendering());
    EXPECT_EQ(s.target->Calls(), Lines{"BeginRender c1 -> false"});
    EXPECT_TRUE(s.target->ProtocolErrors().empty());
    // Nothing was finished, so presenting now breaks the protocol.
    s.target->Present();
    EXPECT_EQ(s.target->ProtocolErrors(), Lines{"Present without a finished render"});
}

TEST(RecordingTarget, ClosesItselfAfterTheRender)
{
    Stage s;
    s.target->SetCloseAfterEndRender(true);
    ASSERT_TRUE(s.target->BeginRender(&s.context));
    s.target->EndRender(&s.context);
    EXPECT_FALSE(s.target->IsOpen());
    // The target closes within EndRender, after the render was recorded as ended, so "Close" comes
    // last although the test does not call it.
    EXPECT_EQ(s.target->Calls(), (Lines{"BeginRender c1", "EndRender c1", "Close"}));
    // The finished picture is still presented; a closed target then renders
    // nothing until it is opened again.
    s.target->Present();
    // Unlike a refusal that was asked for, beginning on a closed target both fails and counts as a
    // protocol error.
    EXPECT_FALSE(s.target->BeginRender(&s.context));
    EXPECT_EQ(s.target->ProtocolErrors(), Lines{"BeginRender on a closed target"});
}

TEST(RecordingTarget, OrderBreaches)
{
    Stage s;
    DRenderContext other;
    other.target = s.target.get();
    StrongPtr<XoVertexData> vd = Triangles(3, 3);
    // Its world pointer keeps the null default, which the draw below needs.
    RenderInfo_t no_world;
    no_world.context = &s.context;

    // No render has begun yet. This call is also the first to name the stage's context, which
    // makes it c1; the other context becomes c2 when it first appears.
    s.target->DrawVertexData(vd.get(), s.info, nullptr);
    s.target->EndRender(&s.context);
    s.target->BeginRender(&s.context);
    // The second BeginRender is reported, but it still takes over: from here the current render is
    // that of c2, and calls for c1 are wrong.
    s.target->BeginRender(&other);
    // One call can report several breaches. This one names the wrong context and has no vertex
    // data, so it adds two errors; the next adds two as well, for the context and the missing
    // world.
    s.target->DrawVertexData(nullptr, s.info, nullptr);
    s.target->DrawVertexData(vd.get(), no_world, nullptr);
    s.target->FlushRender(nullptr);
    s.target->Present();
    // This matches the current render of c2 and adds no error. It leaves one finished picture,
    // which the first Present after it uses up, so only the second one is reported.
    s.target->EndRender(&other);
    s.target->Present();
    s.target->Present();

    const Lines expected = {
        "DrawVertexData outside a render",
        "EndRender c1 outside its render",
        "BeginRender c2 while c1 is rendering",
        "DrawVertexData for c1 during the render of c2",
        "DrawVertexData without vertex data",
        "DrawVertexData for c1 during the render of c2",
        "DrawVertexData without a world transform",
        "FlushRender without a context",
        "Present during the render of c2",
        "Present without a finished render",
    };
    EXPECT_EQ(s.target->ProtocolErrors(), expected);
    // Faulty calls are recorded too. Index 4 is the fifth call, the draw with null data, where
    // "null" stands in place of the type and counts.
    EXPECT_EQ(s.target->Calls()[4], "DrawVertexData c1 null at=identity state=none");
    EXPECT_EQ(s.target->Calls()[5], "DrawVertexData c1 type=3 v=3 i=3 at=none state=none");
}

TEST(RecordingTarget, SurfaceCallsAndOcclusionQueries)
{
    StrongPtr<RecordingRenderTarget> t = new RecordingRenderTarget;
    t->SetOpenAnswer(false);
    EXPECT_FALSE(t->Open());
    // The target is still closed after the refused Open, so there is no picture and the aspect
    // ratio is 0. Neither call leaves a line in the list below.
    EXPECT_EQ(t->GrabBitmapFull(), nullptr);
    EXPECT_EQ(t->GetAspectRatio(), 0.0);
    t->SetOpenAnswer(true);
    t->SetSurfaceSize(400, 300);
    zephTypes::DBitmap picture(40, 30);
    // The test does not call Open again, yet the expected list has "Open" just before
    // "ShowBitmap": the target is opened on the way.
    EXPECT_TRUE(t->ShowBitmapFull(picture));
    // The caller's bitmap is resized in place, from 40x30 to the surface's 400x300.
    EXPECT_EQ(picture.GetWidth(), 400);
    std::unique_ptr<zephTypes::DBitmap> grabbed = t->GrabBitmapFull();
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(grabbed->GetHeight(), 300);
    EXPECT_NEAR(t->GetAspectRatio(), 1.3333, 1e-4);
    t->InvalidateCamera(nullptr);
    // Without occlusion support the answer is -1 instead of a query id, and the call is recorded
    // all the same.
    EXPECT_EQ(t->StartOcclusionTest(Vector3(0, 0, 0), Vector3(1, 1, 1)), -1);
    t->SetOcclusionSupport(true, 100);
    const int32_t id = t->StartOcclusionTest(Vector3(0, 0, 0), Vector3(1, 1, 1));
    EXPECT_EQ(t->EndOcclusionTest(id), 100);
    // A query can be ended once. Its id is used up by the first call, which returned the 100 set
    // above, so the second gets -1.
    EXPECT_EQ(t->EndOcclusionTest(id), -1);
    // Plain questions such as IsOpen are recorded only after this call, which is why the list ends
    // with a single "IsOpen" line.
    t->LogQueries(true);
    EXPECT_TRUE(t->IsOpen());

    const Lines expected = {
        "Open -> false",
        "Open",
        "ShowBitmap 400x300 at 0,0",
        "GrabBitmap 0,0 400x300",
        "InvalidateCamera null",
        "StartOcclusionTest (0,0,0)-(1,1,1) -> -1",
        "StartOcclusionTest (0,0,0)-(1,1,1) -> 1",
        "EndOcclusionTest 1 -> 100",
        "EndOcclusionTest 1 -> -1",
        "IsOpen -> true",
    };
    EXPECT_EQ(t->Calls(), expected);
}

TEST(RecordingTarget, TheJournalKeepsTheOrderAcrossTargets)
{
    Stage a, b;
    // The journal is static and shared by all targets. It is cleared after both stages exist, so
    // that nothing from opening them or from earlier tests comes before the expected lines.
    RecordingRenderTarget::Journal().clear();
    b.target->BeginRender(&b.context);
    b.target->EndRender(&b.context);
    a.target->BeginRender(&a.context);
    a.target->EndRender(&a.context);
    a.target->Present();
    b.target->Present();
    // Each journal line starts with the tag of the target that wrote it. Both contexts are c1
    // because every target numbers contexts for itself.
    const std::string ta = a.target->GetTag() + " ", tb = b.target->GetTag() + " ";
    const Lines expected = {tb + "BeginRender c1", tb + "EndRender c1", ta + "BeginRender c1",
                            ta + "EndRender c1",   ta + "Present",      tb + "Present"};
    EXPECT_EQ(RecordingRenderTarget::Journal(), expected);
}

TEST(RecordingTarget, TheDeviceServiceHandsItOut)
{
    // Registration has to come first: the service can only hand out a class it knows.
    RecordingRenderTarget::Register();
    DevicePtr<XoRenderTarget> held;
    ASSERT_NE(held.Obtain(-1, false), nullptr);
    EXPECT_EQ(held.get(), RecordingRenderTarget::Newest());
    // The obtained target is already started, and opening it remains a separate step.
    EXPECT_TRUE(held->IsStarted());
    EXPECT_TRUE(held->Open());
}

} // namespace
