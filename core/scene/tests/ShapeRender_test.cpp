// The shapes' Render: box, cylinder and sphere hand their render vertices to
// the target of the render context, with the info's transform and state, and
// build them once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TrackTestSupport.h"
#include "core/object/StrongPtr.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCylinder.h"
#include "core/scene/XoSphere.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/types/DTransform.h"

using Lines = std::vector<std::string>;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

// One open render of one context on a recording target.
struct Render {
    // The strong pointers keep the target and the state alive, while the context and the info hold
    // plain pointers into this object. A copy would therefore still refer to the original's
    // context and transform.
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    DRenderContext context;
    DTransform world;
    StrongPtr<XoRenderState> state = new XoRenderState;
    RenderInfo_t info;

    Render()
    {
        context.target = target.get();
        info.context = &context;
        info.world = &world;
        info.renderState = state.get();
        // The target is open and inside a render before a shape draws, and the calls made to get
        // there are cleared, so Calls() starts with the shape's own draw.
        target->Open();
        target->BeginRender(&context);
        target->ClearCalls();
    }
};

TEST(ShapeRender, VertexAndIndexCounts)
{
    // The type in each line is the geometry: 4 for the box's quads, 3 for triangles. The counts
    // follow from the shapes' layouts, for example sphere quality 3: 10 * 9 + 2 = 92 vertices and
    // 20 * 9 * 3 = 540 indices.
    const struct {
        const char* name;
        // The shape comes back unreferenced; the strong pointer in the loop takes it over and
        // releases it at the end of the pass.
        std::function<XoShape*()> make;
        const char* line;
    } cases[] = {
        {"box", [] { return new XoBox(Vector3(1, 2, 3)); }, "type=4 v=24 i=24"},
        {"cylinder", [] { return new XoCylinder(0.5f, 1.0f); }, "type=3 v=36 i=96"},
        {"cylinder without caps",
         [] {
             auto* c = new XoCylinder(0.5f, 1.0f);
             c->SetRenderCaps(false, false);
             return c;
         },
         "type=3 v=18 i=48"},
        {"cylinder without top",
         [] {
             auto* c = new XoCylinder(0.5f, 1.0f);
             c->SetRenderCaps(false, true);
             return c;
         },
         "type=3 v=27 i=72"},
        {"sphere 1",
         [] {
             auto* s = new XoSphere(1.0f);
             s->SetRenderQuality(1);
             return s;
         },
         "type=3 v=12 i=60"},
        {"sphere 2", [] { return new XoSphere(1.0f); }, "type=3 v=42 i=240"},
        {"sphere 3",
         [] {
             auto* s = new XoSphere(1.0f);
             s->SetRenderQuality(3);
             return s;
         },
         "type=3 v=92 i=540"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Render r;
        StrongPtr<XoShape> shape = c.make();
        shape->Render(r.info);
        // Comparing the complete list also fails on a second draw or an extra call, not just on
        // wrong counts.
        EXPECT_EQ(r.target->Calls(), Lines{std::string("DrawVertexData c1 ") + c.line + " at=identity state=[]"});
        EXPECT_TRUE(r.target->ProtocolErrors().empty());
    }
}

TEST(ShapeRender, DrawsWithTheInfosTransformAndState)
{
    Render r;
    StrongPtr<XoBox> box = new XoBox(2.0f);
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlags(1);
    r.state->Push(flags.get());
    // The info points at r.world, so a position set after the fixture was built still reaches the
    // draw without touching the info again.
    r.world.SetPosition(Vector3(0, 5, 0));
    box->Render(r.info);
    EXPECT_EQ(r.target->Calls(),
              Lines{"DrawVertexData c1 type=4 v=24 i=24 at=(0,5,0) state=[XoRenderFlagsProperty flags=0x1 masks=0x0]"});
}

TEST(ShapeRender, BuildsOnceAndRefillsPositionsAfterAChange)
{
    Render r;
    StrongPtr<XoSphere> sphere = new XoSphere(1.0f);
    sphere->Render(r.info);
    sphere->Render(r.info);
    ASSERT_EQ(r.target->Draws().size(), 2u);
    // The recorded pointer shows whether the shape kept its vertex data; equal counts alone could
    // not tell a reuse from a rebuild.
    const XoVertexData* first = r.target->Draws()[0].data;
    EXPECT_EQ(r.target->Draws()[1].data, first);

    sphere->SetRadius(3.0f);
    sphere->Render(r.info);
    ASSERT_EQ(r.target->Draws().size(), 3u);
    EXPECT_EQ(r.target->Draws()[2].data, first);
    // Vertex 0 is the pole on +z, so with a zero pivot its z is the radius itself.
    EXPECT_NEAR(r.target->Draws()[2].data->GetVectors()[0].z, 3.0f, 1e-6);

    // A new quality builds new render vertices.
    sphere->SetRenderQuality(4);
    sphere->Render(r.info);
    // Quality 4 gives 10 * 16 + 2 = 162 vertices.
    EXPECT_EQ(r.target->Draws()[3].vertices, 162);
}

TEST(ShapeRender, NoTargetNoDrawing)
{
    // The test passes if both calls return: Render has to check the context first and then the
    // target inside it.
    StrongPtr<XoCylinder> cylinder = new XoCylinder(1.0f, 2.0f);
    RenderInfo_t info;
    cylinder->Render(info); // no context
    DRenderContext context;
    info.context = &context;
    cylinder->Render(info); // a context without target
    SUCCEED();
}

// A quality that would make more vertices than 16-bit indices reach is
// refused with an error; the shape keeps drawing with its old quality.
TEST(ShapeRender, QualitiesBeyondSixteenBitIndicesAreRefused)
{
    // A sphere has 10 * q * q + 2 vertices: 64002 at quality 80, but 65612 at 81. A capped
    // cylinder has 4 * q + 4: exactly 65536 at 16383, whose last index 65535 still fits, and 65540
    // at 16384.
    const struct {
        const char* name;
        std::function<XoShape*()> make;
        int32_t highest;
        int32_t vertices; // at the highest quality
        const char* message;
    } cases[] = {
        {"sphere", [] { return new XoSphere(1.0f); }, 80, 64002, "Sphere render quality "},
        {"cylinder", [] { return new XoCylinder(1.0f, 1.0f); }, 16383, 65536, "Cylinder render quality "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<XoShape> shape = c.make();
        // A shape that is not a sphere is taken for a cylinder, here and in the setter below, so a
        // third kind of shape in the table needs its own branch in both.
        const auto quality = [&] {
            if (auto* s = zeph_cast<XoSphere>(shape.get()))
                return s->GetRenderQuality();
            return zeph_cast<XoCylinder>(shape.get())->GetRenderQuality();
        };
        const auto set = [&](int32_t q) {
            if (auto* s = zeph_cast<XoSphere>(shape.get()))
                s->SetRenderQuality(q);
            else
                zeph_cast<XoCylinder>(shape.get())->SetRenderQuality(q);
        };
        // The large values matter because of the arithmetic: 10 * q * q is 10^11 for 100000,
        // beyond 32 bits, and for 0x7FFFFFFF it exceeds even signed 64 bits. A limit check that
        // multiplied first could wrap round and accept them.
        for (const int32_t q : {c.highest + 1, 100000, 0x7FFFFFFF}) {
            // The log is shared, so it is emptied for each quality; a message found afterwards
            // must come from this call.
            tracktest::Log().clear();
            const int32_t before = quality();
            set(q);
            EXPECT_EQ(quality(), before);
            EXPECT_TRUE(tracktest::Logged(c.message + std::to_string(q) + " refused: more than 65536 vertices"));
        }
        set(c.highest);
        EXPECT_EQ(quality(), c.highest);
        Render r;
        shape->Render(r.info);
        ASSERT_EQ(r.target->Draws().size(), 1u);
        EXPECT_EQ(r.target->Draws()[0].vertices, c.vertices);
    }
}

// The sphere's new radius reaches bounds computed before, without a refill.
TEST(ShapeRender, SphereRadiusRewritesComputedBounds)
{
    Render r;
    StrongPtr<XoSphere> sphere = new XoSphere(1.0f);
    sphere->SetPivot(Vector3(1, 2, 3));
    sphere->Render(r.info);
    // The target records the data as const, while computing and invalidating the bounds needs
    // write access to the shape's own object.
    XoVertexData* vd = const_cast<XoVertexData*>(r.target->Draws()[0].data);
    ASSERT_NE(vd->CalculateBounds(), nullptr);
    sphere->SetRadius(4.0f);
    // There is no Render between SetRadius and this read, so SetRadius itself must have written
    // the bounds: the centre (1, 2, 3) minus and plus 4.
    const bounds_t* b = vd->GetBounds();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->min, Vector3(-3, -2, -1));
    EXPECT_EQ(b->max, Vector3(5, 6, 7));
    EXPECT_EQ(b->radius, 4.0f);
    // Without computed bounds there is nothing to rewrite.
    vd->InvalidateBounds();
    sphere->SetRadius(2.0f);
    // Invalidated bounds must stay absent, since SetRadius updates existing bounds and does not
    // create them.
    EXPECT_EQ(vd->GetBounds(), nullptr);
}

} // namespace
