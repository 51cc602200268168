// Vertex-data fillers: the growth rule of the arrays, Finalize cutting the
// counts, positional and indexed primitives mixed, colour arrays made late,
// refills that keep the vertex data, and drawing through a recording render
// target.
#include <gtest/gtest.h>

#include <cstring>

#include "RenderTestSupport.h"
#include "core/render/DRenderContext.h"
#include "core/render/DVertexDataFiller.h"
#include "core/render/XoRenderState.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/types/DTransform.h"

namespace {

using zephTypes::DColorA;
using zephTypes::Vector3;

Vector3 V(float x) { return Vector3(x, 0, 0); }

TEST(Filler, ArraysGrowBy16ThenDoubleAndFinalizeCutsThem)
{
    DPointFiller f;
    f.Initialize();
    EXPECT_EQ(f.AddVertex(V(0)), 0);
    XoVertexData* vd = f.GetVertexData();
    ASSERT_NE(vd, nullptr);
    // Until Finalize the vertex count is the room in the arrays, not the number of vertices
    // written.
    EXPECT_EQ(vd->GetVertexCount(), 16);
    for (int i = 1; i < 16; ++i)
        f.AddVertex(V(float(i)));
    EXPECT_EQ(vd->GetVertexCount(), 16);
    // The seventeenth vertex no longer fits, so the room doubles from 16 to 32; Finalize then cuts
    // it to the 17 in use.
    EXPECT_EQ(f.AddVertex(V(16)), 16);
    EXPECT_EQ(vd->GetVertexCount(), 32);
    EXPECT_FALSE(f.CanRender()) << "not finalised";
    f.Finalize();
    EXPECT_EQ(vd->GetVertexCount(), 17);
    EXPECT_EQ(vd->GetGeomType(), VD_GEOM_POINTS);
    EXPECT_EQ(vd->GetVectors()[16], V(16));
    EXPECT_EQ(vd->GetChanges(), 0xFFu);
    EXPECT_TRUE(f.CanRender());

    // A second Finalize changes nothing; neither does a copy's.
    vd->SetChanges();
    f.Finalize();
    EXPECT_EQ(vd->GetChanges(), 0u);
    DPointFiller copy = f;
    EXPECT_EQ(copy.GetVertexData(), vd);
    // The filler and its copy hold one reference each; the plain pointer vd holds none.
    EXPECT_EQ(vd->GetRefCount(), 2);

    // The next fill reuses the vertex data and its arrays.
    f.Initialize();
    EXPECT_FALSE(f.CanRender()) << "no vertex written";
    EXPECT_EQ(f.GetVertexData(), vd);
    EXPECT_EQ(vd->GetVertexCount(), 17);
    f.AddVertex(V(5));
    EXPECT_EQ(vd->GetVertexCount(), 17) << "room enough";
    f.Finalize();
    EXPECT_EQ(vd->GetVertexCount(), 1);

    // A larger request than the doubling takes what it needs.
    DVertexDataFiller big;
    big.Initialize();
    // AllocVector returns the index of the first vertex of the block. Forty are more than the
    // first step of 16, so the room becomes exactly 40, and one more vertex doubles it to 80.
    EXPECT_EQ(big.AllocVector(40), 0);
    EXPECT_EQ(big.GetVertexData()->GetVertexCount(), 40);
    EXPECT_EQ(big.AllocVector(1), 40);
    EXPECT_EQ(big.GetVertexData()->GetVertexCount(), 80);
}

TEST(Filler, PositionalTrianglesLeaveNoIndices)
{
    DTriFiller f;
    // Finalize must drop this reserved index array, since no primitive of the fill uses an index.
    f.ReserveIndices(8); // left over from an earlier use
    f.Initialize();
    EXPECT_EQ(f.AddTri(V(0), V(1), V(2)), 0);
    EXPECT_EQ(f.AddTri(V(3), V(4), V(5)), 3);
    f.Finalize();
    XoVertexData* vd = f.GetVertexData();
    EXPECT_EQ(vd->GetGeomType(), VD_GEOM_TRIANGLES);
    EXPECT_EQ(vd->GetIndices(), nullptr);
    EXPECT_EQ(vd->GetIndexCount(), 0);
    EXPECT_EQ(vd->GetVertexCount(), 6);
}

TEST(Filler, MixingIndexedAndPositionalPrimitives)
{
    DTriFiller f;
    f.Initialize();
    f.AddVertex(V(0));
    f.AddVertex(V(1));
    f.AddVertex(V(2));
    f.AddTri(0, 2, 1);
    // Once there are indices, a positional triangle has to add its own as well: its vertices land
    // at 3, 4 and 5, and the same numbers are appended to the index list.
    EXPECT_EQ(f.AddTri(V(10), V(11), V(12)), 3) << "its indices follow";
    f.Finalize();
    XoVertexData* vd = f.GetVertexData();
    ASSERT_EQ(vd->GetIndexCount(), 6);
    const uint16_t expected[] = {0, 2, 1, 3, 4, 5};
    EXPECT_EQ(std::memcmp(vd->GetIndices(), expected, sizeof expected), 0);
    EXPECT_EQ(vd->GetVertexCount(), 16) << "with indices only their count is cut";

    DQuadFiller q;
    q.Initialize();
    q.AddQuad(0, 1, 2, 3);
    // The indexed quad wrote no vertices, so this one starts at vertex 0 and fills indices 4 to 7
    // with 0 to 3.
    EXPECT_EQ(q.AddQuad(V(0), V(1), V(2), V(3)), 0);
    q.Finalize();
    EXPECT_EQ(q.GetVertexData()->GetGeomType(), VD_GEOM_QUADS);
    EXPECT_EQ(q.GetVertexData()->GetIndexCount(), 8);
    EXPECT_EQ(q.GetVertexData()->GetIndices()[7], 3);

    DLinesFiller l;
    l.Initialize();
    l.AddLine(V(0), V(1));
    // The order counts: the line before this one was added without indices and gets none
    // afterwards, so only 1 and 0 are in the list.
    l.AddLine(1, 0);
    l.Finalize();
    EXPECT_EQ(l.GetVertexData()->GetGeomType(), VD_GEOM_LINES);
    EXPECT_EQ(l.GetVertexData()->GetIndexCount(), 2) << "the positional line came before any index";
}

TEST(Filler, ALateColourArrayHoldsFFBytesForEarlierVertices)
{
    DLinesFiller f;
    f.Initialize();
    f.AddLine(V(0), V(1));
    EXPECT_EQ(f.GetVertexData()->GetColors(), nullptr);
    // The first colour creates the array when vertices 0 and 1 already exist without one.
    f.AddLine(V(2), V(3), DColorA(1, 0, 0, 1));
    f.Finalize();
    const DColorA* c = f.GetVertexData()->GetColors();
    ASSERT_NE(c, nullptr);
    uint32_t bits;
    // Read as a float, these bits are a NaN, which compares unequal even to itself, so the raw
    // bits are compared instead.
    std::memcpy(&bits, &c[1].g, 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    EXPECT_EQ(c[2], DColorA(1, 0, 0, 1));
    EXPECT_EQ(c[3], DColorA(1, 0, 0, 1));

    DPointFiller p;
    p.ReserveVertices(3);
    // Reserving creates the vertex data even before Initialize, with exactly the room asked for.
    EXPECT_EQ(p.GetVertexData()->GetVertexCount(), 3);
    p.Initialize();
    p.AddVertex(V(1), DColorA(0, 1, 0, 0.5f));
    p.Finalize();
    EXPECT_EQ(p.GetVertexData()->GetColors()[0], DColorA(0, 1, 0, 0.5f));
}

TEST(Filler, RenderDrawsThroughTheContextsTarget)
{
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    DRenderContext context;
    // The context gets a plain pointer; the StrongPtr above keeps the target alive for the whole
    // test.
    context.target = target.get();
    zephTypes::DTransform world;
    StrongPtr<XoRenderState> state = new XoRenderState;
    RenderInfo_t info;
    info.context = &context;
    info.world = &world;
    info.renderState = state.get();

    DTriFiller f;
    EXPECT_FALSE(f.Render(info)) << "nothing to draw";
    f.Initialize();
    EXPECT_FALSE(f.Render(info));
    f.AddTri(V(0), V(1), V(2));
    ASSERT_TRUE(target->Open());
    // Forgets what Open recorded, so that the expected list starts with BeginRender.
    target->ClearCalls();
    ASSERT_TRUE(target->BeginRender(&context));
    EXPECT_TRUE(f.Render(info)) << "finalised on the way";
    EXPECT_TRUE(f.IsFinalized());
    target->EndRender(&context);
    // v=3 and not 16 shows that Render had finalised the filler before it drew.
    const std::vector<std::string> expected = {"BeginRender c1", "DrawVertexData c1 type=3 v=3 i=0 at=identity state=[]",
                                               "EndRender c1"};
    EXPECT_EQ(target->Calls(), expected);

    // Only the context differs from the call that worked, and the filler is finalised already, so
    // the refusal comes from the missing target.
    RenderInfo_t no_target = info;
    DRenderContext empty;
    no_target.context = &empty;
    EXPECT_FALSE(f.Render(no_target));
}

} // namespace
