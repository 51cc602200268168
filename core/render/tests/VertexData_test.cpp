// The vertex-data container: counts, components, change tracking, ids and
// bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

// Fresh elements are filled with 0xFF bytes, and a float made of such bytes is a NaN that equals
// nothing, itself included. The fill is therefore checked byte by byte and not with float
// comparisons.
bool AllOnes(const void* data, size_t bytes)
{
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (b[i] != 0xFF)
            return false;
    // Zero bytes also give true, so a caller has to pass the real size of the range it wants
    // checked.
    return true;
}

// The returned pointer holds the object's one reference, so the object dies when the local leaves
// its scope. The id test depends on that moment.
StrongPtr<XoVertexData> Make()
{
    return StrongPtr<XoVertexData>(new XoVertexData);
}

// n vertices at (i, 2i, 3i).
void FillVectors(XoVertexData& vd, int32_t n)
{
    // The count has to come first: it gives the positions their storage, and GetVectors has
    // nothing to write to before it.
    vd.SetVertexCount(n);
    for (int32_t i = 0; i < n; ++i)
        vd.GetVectors()[i] = Vector3(float(i), float(2 * i), float(3 * i));
}

} // namespace

TEST(VertexData, NewObject)
{
    auto vd = Make();
    EXPECT_EQ(vd->GetVersionID(), 1u);
    EXPECT_EQ(vd->GetGeomType(), 0);
    // Geometry type 0 has no primitive size to divide by, so the answer is -1 and not 0.
    EXPECT_EQ(vd->GetPrimitiveCount(), -1);
    EXPECT_EQ(vd->GetVertexFormat(), 0u);
    EXPECT_EQ(vd->GetChanges(), 0u);
    EXPECT_EQ(vd->GetSizeOfVertex(), 0u);
    EXPECT_EQ(vd->GetTextureSetCount(), 8);
    EXPECT_EQ(vd->GetBounds(), nullptr);
    // With no vertices there is nothing to enclose; the calculation answers null instead of an
    // empty box.
    EXPECT_EQ(vd->CalculateBounds(), nullptr);
    EXPECT_STREQ(XoVertexData::_CD.GetDesc().c_str(), "Vertex data structure");
    EXPECT_STREQ(XoVertexData::_CD.GetProductName(), "zeph 3D");
}

TEST(VertexData, IdsComeFromTheBrokerOnFirstRequestAndGoBack)
{
    auto a = Make();
    const int32_t first = a->GetID();
    EXPECT_GE(first, 0);
    // A second request must not draw another id from the broker; the first one sticks to the
    // object.
    EXPECT_EQ(a->GetID(), first);
    int32_t second;
    {
        // The inner scope destroys b, which gives its id back before c asks for one. Without the
        // braces b would still hold it and c would get another.
        auto b = Make();
        second = b->GetID();
        EXPECT_NE(second, first);
    }
    // The id of the destroyed object is handed out again first.
    auto c = Make();
    EXPECT_EQ(c->GetID(), second);
}

TEST(VertexData, GrowingFillsWithOnesShrinkingKeepsTheFront)
{
    auto vd = Make();
    FillVectors(*vd, 3);
    vd->CreateNormals();
    vd->CreateColors();
    // Texture set n is stored as component 8 + n, so this one is read back below as component 9,
    // with two floats per vertex.
    vd->CreateTextureSet(1, 2);
    // Component 5 gets 3 bytes per vertex, a size that is no multiple of four, to show that sizes
    // are kept in bytes and not rounded up.
    vd->_Create(5, 3);
    for (int i = 0; i < 3; ++i)
        vd->GetNormals()[i] = Vector3(1, 0, 0);

    vd->SetVertexCount(5);
    EXPECT_EQ(vd->GetVertexCount(), 5);
    // Sizes are the vertex count times the element size: 5 * 12 = 60 for positions and normals, 5
    // * 16 = 80 for colours, 5 * 8 = 40 for the texture set and 5 * 3 = 15 for component 5.
    EXPECT_EQ(vd->_GetSize(VD_VECTORS), 60u);
    EXPECT_EQ(vd->_GetSize(VD_NORMALS), 60u);
    EXPECT_EQ(vd->_GetSize(VD_COLORS), 80u);
    EXPECT_EQ(vd->_GetSize(9), 40u);
    EXPECT_EQ(vd->_GetSize(5), 15u);
    EXPECT_EQ(vd->GetSizeOfVertex(), 12u + 12 + 16 + 8 + 3);
    // Vertices 3 and 4 are the new ones, 2 * 12 = 24 bytes, while vertex 2 below still has its z
    // of 3 * 2 = 6.
    EXPECT_TRUE(AllOnes(vd->GetVectors() + 3, 24));
    EXPECT_TRUE(AllOnes(vd->GetNormals() + 3, 24));
    EXPECT_TRUE(std::isnan(vd->GetColors()[4].a));
    EXPECT_EQ(vd->GetVectors()[2].z, 6.0f);

    vd->SetVertexCount(2);
    EXPECT_EQ(vd->_GetSize(VD_NORMALS), 24u);
    EXPECT_EQ(vd->GetVectors()[1].y, 2.0f);
    EXPECT_EQ(vd->GetNormals()[1].x, 1.0f);
    // Shrinking changes the block sizes but not the element sizes, so a later growth still knows
    // how many bytes a vertex takes.
    EXPECT_EQ(vd->GetTextureSetDim(1), 2);
    EXPECT_EQ(vd->_GetSizeOf(5), 3u);
}

TEST(VertexData, CountZeroKeepsIndicesAndClearsTheMask)
{
    auto vd = Make();
    FillVectors(*vd, 4);
    vd->CreateNormals();
    vd->CreateIndices(6);
    vd->SetVertexCount(0);
    EXPECT_EQ(vd->GetVertexCount(), 0);
    // Bit n of the format stands for component n. The indices are component 0, so 1 means that
    // they alone are left.
    EXPECT_EQ(vd->GetVertexFormat(), 1u);
    EXPECT_EQ(vd->GetIndexCount(), 6);
    // CreateIndices had set bit 0, yet the mask is empty although the indices still exist: going
    // to zero vertices drops pending changes of the surviving component too.
    EXPECT_EQ(vd->GetChanges(), 0u);

    FillVectors(*vd, 2);
    vd->CreateNormals();
    // RemoveVertices has to end in the same state as a count of zero; the six indices from above
    // are still there and give the 1 again.
    vd->RemoveVertices();
    EXPECT_EQ(vd->GetVertexFormat(), 1u);
    EXPECT_EQ(vd->GetChanges(), 0u);

    vd->SetGeomType(3);
    vd->CalculateBounds();
    vd->RemoveAll();
    EXPECT_EQ(vd->GetVertexFormat(), 0u);
    EXPECT_EQ(vd->GetIndexCount(), 0);
    EXPECT_EQ(vd->GetGeomType(), 0);
    EXPECT_EQ(vd->GetBounds(), nullptr);
}

TEST(VertexData, ChangeMaskAndVersion)
{
    auto vd = Make();
    FillVectors(*vd, 3);
    // Change bits use the component numbers as the format does: 1 for indices, 2 for positions, 4
    // for normals, 8 for colours.
    EXPECT_EQ(vd->GetChanges(), 2u);
    // SetChanges consumes the mask: it raises the version by one and clears the bits, so each
    // later check sees just what happened since.
    vd->SetChanges();
    EXPECT_EQ(vd->GetVersionID(), 2u);
    EXPECT_EQ(vd->GetChanges(), 0u);

    // Texture coordinates alone are never reported.
    vd->CreateTextureSet(0, 2);
    EXPECT_EQ(vd->GetChanges(), 0u);
    vd->CreateColors();
    EXPECT_EQ(vd->GetChanges(), 8u);

    // Removing clears a bit that an unconsumed change had set.
    vd->CreateNormals();
    EXPECT_EQ(vd->GetChanges(), 12u);
    vd->RemoveNormals();
    EXPECT_EQ(vd->GetChanges(), 8u);

    vd->SetChanges();
    vd->MarkAsChanged(1);
    EXPECT_EQ(vd->GetChanges(), 2u);
    vd->MarkAsChanged();
    // Without an argument the low eight bits are set, components 0 to 7. The texture sets from
    // component 8 on have no bit here.
    EXPECT_EQ(vd->GetChanges(), 0xFFu);
    vd->MarkAsChanged(99); // ignored
    vd->SetChanges();
    // Three calls of SetChanges have taken the version from 1 to 4; MarkAsChanged does not move
    // it.
    EXPECT_EQ(vd->GetVersionID(), 4u);
    EXPECT_EQ(vd->GetChanges(), 0u);

    // Setting a component to the size it has is no change.
    vd->CreateColors();
    EXPECT_EQ(vd->GetChanges(), 0u);
    vd->SetColors(DColorA(0.5f, 0.25f, 1, 1));
    // Writing values counts as a change even though the size stays the same, unlike the
    // CreateColors call before it. The last of the three vertices is then read to show that the
    // fill reaches the end.
    EXPECT_EQ(vd->GetChanges(), 8u);
    EXPECT_EQ(vd->GetColors()[2], DColorA(0.5f, 0.25f, 1, 1));
}

TEST(VertexData, PrimitiveCounts)
{
    // Positive types are lists that divide the count and drop the remainder: 9 / 2 = 4, 11 / 5 =
    // 2. Negative types are strips or fans, where each vertex after the first few adds a
    // primitive: -2 gives 9 - 1 = 8, -4 and -5 give 9 - 2 = 7. Types without a rule give -1.
    const struct {
        int32_t type;
        int32_t vertices;
        // When present, the indices are counted in place of the vertices: 5 indices of type 2 make
        // 2 primitives, where the 2 vertices would make 1.
        std::vector<uint16_t> indices;
        // For type -3 a run of n indices adds n - 2. In {3, 0, 1, 2, 0, 2, 1, 3} the run of 3
        // gives 1, the 0 ends the runs, and the 3 indices behind it give 1 more. {4, ..., 3, ...}
        // gives 2 + 1 = 3. The prefix 9 with two indices behind it still gives 9 - 2 = 7.
        int32_t expected;
    } cases[] = {
        {0, 9, {}, -1},
        {1, 9, {}, 9},
        {2, 9, {}, 4},
        {3, 9, {}, 3},
        {4, 9, {}, 2},
        {5, 11, {}, 2},
        {-1, 9, {}, 9},
        {-2, 9, {}, 8},
        {-4, 9, {}, 7},
        {-5, 9, {}, 7},
        {7, 9, {}, -1},
        {3, 9, {0, 1, 2, 2, 1, 3}, 2},
        {2, 2, {0, 1, 1, 0, 0}, 2},
        // Count-prefixed strips, then a plain list behind the 0.
        {-3, 4, {3, 0, 1, 2, 0, 2, 1, 3}, 2},
        {-3, 6, {4, 0, 1, 2, 3, 3, 3, 4, 5}, 3},
        {-3, 4, {}, -1},
        // A run longer than the indices stops at their end.
        {-3, 4, {9, 0, 1}, 7},
    };
    for (const auto& c : cases) {
        // The row is named in a failure, since the expectation below is the same line for each
        // case.
        SCOPED_TRACE(testing::Message() << "type " << c.type << " indices " << c.indices.size());
        auto vd = Make();
        vd->SetVertexCount(c.vertices);
        vd->SetGeomType(c.type);
        // Rows without indices skip the call, so their count has to come from the vertices. The
        // copy takes 2 bytes per index.
        if (!c.indices.empty())
            std::memcpy(vd->CreateIndices(int32_t(c.indices.size())), c.indices.data(), 2 * c.indices.size());
        EXPECT_EQ(vd->GetPrimitiveCount(), c.expected);
    }
}

TEST(VertexData, InsertVerticesMovesTheTailAndRaisesIndices)
{
    auto vd = Make();
    FillVectors(*vd, 4);
    vd->CreateTextureSet(0, 1);
    for (int i = 0; i < 4; ++i)
        vd->GetTextureSetNo(0)[i] = float(10 + i);
    const uint16_t indices[] = {0, 1, 2, 3, 2, 1};
    std::memcpy(vd->CreateIndices(6), indices, sizeof indices);

    // Two vertices go in at 1, so the old vertices 1 to 3 move to 3 to 5. The answer is the number
    // of the first inserted vertex.
    EXPECT_EQ(vd->InsertVertices(1, 2), 1);
    EXPECT_EQ(vd->GetVertexCount(), 6);
    const float expected_x[] = {0, 1, 2, 1, 2, 3}; // 1 and 2 keep their former contents
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(vd->GetVectors()[i].x, expected_x[i]) << i;
    // The texture set must move along with the positions: the value 13 of old vertex 3 is now at
    // 5.
    EXPECT_EQ(vd->GetTextureSetNo(0)[5], 13.0f);
    // Indices of 1 and above rise by the 2 inserted vertices, so that they still name the same
    // points; index 0 lies before the gap and stays.
    const uint16_t raised[] = {0, 3, 4, 5, 4, 3};
    EXPECT_EQ(std::memcmp(vd->GetIndices(), raised, sizeof raised), 0);

    // At or past the end: an append that answers the old count.
    EXPECT_EQ(vd->InsertVertices(6, 1), 6);
    EXPECT_EQ(vd->InsertVertices(100, 1), 7);
    EXPECT_EQ(vd->GetVertexCount(), 8);
    EXPECT_EQ(std::memcmp(vd->GetIndices(), raised, sizeof raised), 0);
    // Vertices 6 and 7 were appended and carry the 0xFF fill, unlike the gap of the insertion,
    // which kept old contents.
    EXPECT_TRUE(AllOnes(vd->GetVectors() + 6, 24));

    EXPECT_EQ(vd->InsertVertices(0, 0), -1);
    EXPECT_EQ(vd->InsertVertices(-1, 1), -1);
    EXPECT_EQ(vd->AddVertices(0), -1);
    EXPECT_EQ(vd->AddVertices(2), 8);
    EXPECT_EQ(vd->GetVertexCount(), 10);
    // 10 plus the largest int32_t does not fit, so the call is refused before anything changes,
    // and the count stays 10.
    EXPECT_EQ(vd->AddVertices(std::numeric_limits<int32_t>::max()), -1);
    EXPECT_EQ(vd->GetVertexCount(), 10);
}

TEST(VertexData, IndicesGrowAndGo)
{
    auto vd = Make();
    uint16_t* first = vd->CreateIndices(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(vd->GetChanges(), 1u);
    first[0] = 7;
    uint16_t* added = vd->AddIndices(2);
    ASSERT_NE(added, nullptr);
    // AddIndices answers the first new index and not the start of the block. Old values are read
    // through GetIndices from here on, since the growth may have moved the block that first points
    // to.
    EXPECT_EQ(added, vd->GetIndices() + 3);
    EXPECT_EQ(vd->GetIndexCount(), 5);
    EXPECT_EQ(vd->GetIndices()[0], 7);
    EXPECT_EQ(added[1], 0xFFFF);
    EXPECT_EQ(vd->AddIndices(0), nullptr);
    EXPECT_EQ(vd->CreateIndices(-1), nullptr);
    // The refused calls must leave the five existing indices as they were.
    EXPECT_EQ(vd->GetIndexCount(), 5);

    uint16_t* taken = vd->DetachIndices();
    EXPECT_EQ(taken[0], 7);
    // A detached block belongs to the caller and has to be released with free.
    std::free(taken);
    EXPECT_EQ(vd->GetIndexCount(), 0);
    EXPECT_EQ(vd->GetIndices(), nullptr);

    vd->CreateIndices(2);
    vd->RemoveIndices();
    EXPECT_EQ(vd->GetIndexCount(), 0);
    EXPECT_EQ(vd->GetVertexFormat(), 0u);
}

TEST(VertexData, ComponentNumberRules)
{
    auto vd = Make();
    // Without vertices nothing per vertex can be made.
    EXPECT_EQ(vd->CreateNormals(), nullptr);
    EXPECT_EQ(vd->CreateTextureSet(0, 2), nullptr);
    FillVectors(*vd, 2);

    // Sets 0 to 7 with 1 to 4 floats are accepted. Set 8 would be component 16, one past the last,
    // and -9 would be component -1.
    const struct {
        int32_t set;
        int32_t dim;
        bool made;
    } sets[] = {{0, 2, true}, {7, 4, true}, {8, 2, false}, {-9, 2, false},
                {0, 5, false}, {0, -1, false}, {3, 1, true}};
    for (const auto& s : sets) {
        SCOPED_TRACE(testing::Message() << "set " << s.set << " dim " << s.dim);
        EXPECT_EQ(vd->CreateTextureSet(s.set, s.dim) != nullptr, s.made);
        if (s.made) {
            EXPECT_EQ(vd->GetTextureSetDim(s.set), s.dim);
        }
    }
    // Dimension 0 removes the set.
    EXPECT_EQ(vd->CreateTextureSet(3, 0), nullptr);
    EXPECT_EQ(vd->GetTextureSetNo(3), nullptr);
    // 0x8102 is bit 15 for set 7, bit 8 for set 0 and bit 1 for the positions. Set 0 is still
    // there, so the refused dimensions 5 and -1 did not remove it, as 0 would have.
    EXPECT_EQ(vd->GetVertexFormat(), 0x8102u);

    // Set numbers -8 to -1 reach components 0 to 7.
    EXPECT_EQ(vd->GetTextureSetNo(-7), reinterpret_cast<float*>(vd->GetVectors()));
    EXPECT_EQ(vd->GetTextureSetNo(-9), nullptr);
    EXPECT_EQ(vd->GetTextureSetNo(8), nullptr);
    // The dimension is the element size in floats: component 1 has 12 bytes, hence 3.
    EXPECT_EQ(vd->GetTextureSetDim(-7), 3);

    EXPECT_EQ(vd->_Create(3, 4), nullptr) << "only custom and texture components";
    EXPECT_NE(vd->_Create(4, 6), nullptr);
    EXPECT_EQ(vd->_GetSizeOf(4), 6u);
    // Component numbers run from 0 to 15; 16 and -1 have to be turned away by the lookups and by
    // _set_size before they index anything.
    EXPECT_EQ(vd->_GetPtr(16), nullptr);
    EXPECT_EQ(vd->_GetSize(16), 0u);
    EXPECT_EQ(vd->_GetSizeOf(16), 0u);
    EXPECT_EQ(vd->_set_size(16, 8), nullptr);
    EXPECT_EQ(vd->_set_size(-1, 8), nullptr);

    // Positions and indices cannot be removed or detached by number.
    vd->_Remove(1);
    EXPECT_NE(vd->GetVectors(), nullptr);
    EXPECT_EQ(vd->_Detach(1), nullptr);
    EXPECT_EQ(vd->_Detach(0), nullptr);
    vd->_Remove(4);
    EXPECT_EQ(vd->_GetPtr(4), nullptr);
    vd->RemoveTextureSets();
    EXPECT_EQ(vd->GetVertexFormat(), 0x2u);
}

TEST(VertexData, DetachAndSwapHandOverBlocks)
{
    auto vd = Make();
    FillVectors(*vd, 2);
    vd->CreateNormals()[1] = Vector3(0, 1, 0);
    // The mask is emptied first, so that the 4 seen below can only come from the detach.
    vd->SetChanges();

    Vector3* normals = vd->DetachNormals();
    EXPECT_EQ(normals[1].y, 1.0f);
    EXPECT_EQ(vd->GetNormals(), nullptr);
    EXPECT_EQ(vd->_GetSize(VD_NORMALS), 0u);
    EXPECT_EQ(vd->GetChanges(), 4u) << "a detach marks the component changed";

    // A block swapped in keeps the stored size; the old block comes back.
    vd->CreateNormals();
    // The container hands blocks over for free, so a block given to it comes from malloc as well.
    // Its size must fit the component, here 2 * 12 = 24 bytes, because the swap is told no size.
    auto* mine = static_cast<Vector3*>(std::malloc(24));
    mine[0] = Vector3(5, 5, 5);
    Vector3* old = vd->SwapNormals(mine);
    EXPECT_EQ(vd->GetNormals()[0].x, 5.0f);
    EXPECT_EQ(vd->_GetSize(VD_NORMALS), 24u);
    std::free(old);
    // A null block empties the component.
    Vector3* back = vd->SwapNormals(nullptr);
    EXPECT_EQ(back, mine);
    EXPECT_EQ(vd->_GetSize(VD_NORMALS), 0u);
    // back is the same block as mine, so it is freed once, under one of the two names.
    std::free(back);
    std::free(normals);

    EXPECT_EQ(vd->_Swap(16, nullptr), nullptr);
    EXPECT_EQ(vd->DetachTextureSet(9), nullptr);
    auto* coords = static_cast<float*>(std::malloc(8));
    // Set 2 had no block, so nothing comes back, but the new block is taken in; the detach at the
    // end returns it for freeing.
    EXPECT_EQ(vd->SwapTextureSet(2, coords), nullptr);
    EXPECT_EQ(vd->GetTextureSetNo(2), coords);
    std::free(vd->DetachTextureSet(2));
}

TEST(VertexData, InterleavingAndCopies)
{
    auto vd = Make();
    FillVectors(*vd, 3);
    vd->CreateTextureSet(0, 2);
    struct Interleaved {
        Vector3 position;
        float uv[2];
        float pad;
    };
    Interleaved v[3] = {};
    for (int i = 0; i < 3; ++i) {
        v[i].uv[0] = float(i);
        v[i].uv[1] = float(-i);
    }
    // The last argument is the distance from one vertex to the next, here 12 + 8 + 4 = 24 bytes.
    // Float 5 of set 0 is then the second coordinate of vertex 2, which is -2.
    vd->_CopyFrom(8, &v[0].uv, sizeof(Interleaved));
    EXPECT_EQ(vd->GetTextureSetNo(0)[5], -2.0f);
    vd->_CopyTo(1, &v[0].position, sizeof(Interleaved));
    EXPECT_EQ(v[2].position.y, 4.0f);
    float packed[9];
    // A distance of 0 stands for tightly packed elements; packed[7] is the y of vertex 2, 2 * 2 =
    // 4.
    vd->_CopyTo(1, packed, 0);
    EXPECT_EQ(packed[7], 4.0f);

    // CopyVertex copies the components both have with equal element sizes.
    auto other = Make();
    FillVectors(*other, 2);
    other->CreateTextureSet(0, 3);
    other->CreateNormals();
    // The destination comes first: vertex 2 is written over vertex 0, whose z becomes 6.
    vd->CopyVertex(0, 2);
    EXPECT_EQ(vd->GetVectors()[0].z, 6.0f);
    EXPECT_EQ(vd->GetTextureSetNo(0)[0], 2.0f);
    other->CopyVertex(1, 2, vd);
    EXPECT_EQ(other->GetVectors()[1].x, 2.0f);
    EXPECT_TRUE(AllOnes(other->GetTextureSetNo(0) + 3, 12)) << "set 0 differs in size";
    // Vertex numbers outside the count, as destination or as source, make the call do nothing.
    vd->CopyVertex(3, 0);
    vd->CopyVertex(0, -1);
    other->CopyVertex(0, 3, vd);
    EXPECT_EQ(vd->GetVectors()[0].z, 6.0f);

    // The copy constructor copies everything but the id and version.
    vd->SetGeomType(-4);
    vd->CreateIndices(2)[1] = 9;
    vd->CalculateBounds();
    vd->SetChanges();
    vd->GetID();
    StrongPtr<XoVertexData> copy(vd->Clone());
    EXPECT_EQ(copy->GetGeomType(), -4);
    EXPECT_EQ(copy->GetVertexCount(), 3);
    EXPECT_EQ(copy->GetIndexCount(), 2);
    EXPECT_EQ(copy->GetIndices()[1], 9);
    EXPECT_EQ(copy->GetVertexFormat(), vd->GetVertexFormat());
    EXPECT_EQ(std::memcmp(copy->GetTextureSetNo(0), vd->GetTextureSetNo(0), 24), 0);
    ASSERT_NE(copy->GetBounds(), nullptr);
    // The copy needs bounds of its own: sharing the pointer would tie it to the original's
    // lifetime.
    EXPECT_NE(copy->GetBounds(), vd->GetBounds());
    EXPECT_EQ(copy->GetBounds()->radius, vd->GetBounds()->radius);
    EXPECT_EQ(copy->GetVersionID(), 1u);
    // Bits 0 and 1 are the indices and positions. The texture set is copied too but has no bit in
    // the mask.
    EXPECT_EQ(copy->GetChanges(), 0x3u) << "every copied component is marked";
    EXPECT_NE(copy->GetID(), vd->GetID());

    // Heap size: the object, its aggregator slots, the blocks, the bounds.
    const uint32_t full = copy->GetSizeEstimate();
    // The blocks are 3 * 12 = 36 bytes of positions, 3 * 8 = 24 of texture coordinates, 2 * 2 = 4
    // of indices and 28 of bounds. The slots come on top, hence a lower limit and not an exact
    // sum.
    EXPECT_GE(full, sizeof(XoVertexData) + 36u + 24u + 4u + 28u);
    copy->InvalidateBounds();
    EXPECT_EQ(full - copy->GetSizeEstimate(), 28u);
    copy->RemoveTextureSets();
    copy->RemoveIndices();
    EXPECT_EQ(full - copy->GetSizeEstimate(), 28u + 24u + 4u);
}

TEST(VertexData, BoundsLeaveOutPositionsThatAreNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto vd = Make();
    vd->SetVertexCount(4);
    Vector3* v = vd->GetVectors();
    // The NaN comes first on purpose: if the box started from vertex 0 unchecked, comparisons with
    // NaN would be false and could leave it there.
    v[0] = Vector3(nan, 0, 0);
    v[1] = Vector3(2, -2, 1);
    v[2] = Vector3(inf, 4, 1);
    v[3] = Vector3(-2, 0, -1);
    const bounds_t* b = vd->CalculateBounds();
    ASSERT_NE(b, nullptr);
    // Only vertices 1 and 3 count, even with a first vertex that is not a number.
    EXPECT_EQ(b->min, Vector3(-2, -2, -1));
    EXPECT_EQ(b->max, Vector3(2, 0, 1));
    // The box has its centre at (0, -1, 0). Vertex 1 lies (2, -1, 1) from it, so the radius is the
    // square root of 4 + 1 + 1, shorter than a guess from the longest side would show.
    EXPECT_FLOAT_EQ(b->radius, std::sqrt(6.0f));
    EXPECT_EQ(vd->GetBounds(), b);

    v[2] = Vector3(0, 4, 1);
    vd->CalculateBounds();
    // b is read again without being fetched anew: a second calculation has to update the same
    // bounds object.
    EXPECT_EQ(b->max, Vector3(2, 4, 1));
    EXPECT_FLOAT_EQ(b->radius, std::sqrt(4.0f + 9.0f + 1.0f)); // vertex 1 at (2, -3, 1) from the centre (0, 1, 0)

    // Nothing finite: no bounds.
    for (int i = 0; i < 4; ++i)
        v[i] = Vector3(nan, inf, 0);
    vd->InvalidateBounds();
    EXPECT_EQ(vd->CalculateBounds(), nullptr);
    vd->InvalidateBounds();
    EXPECT_EQ(vd->GetBounds(), nullptr);
}
