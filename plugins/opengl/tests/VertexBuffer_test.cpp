// Vertex buffers: one per vertex data, kept until the data changes, a failed
// map falls back to client memory and is rebuilt, deletion frees the buffer.
#include "GLTestSupport.h"

#include <GL/glew.h>

using namespace gltest;
using zephTypes::DColorA;

namespace {

// Turns a flag's number into its mask; n has to be from 0 to 31.
constexpr uint32_t Bit(int n) { return 1u << n; }

// Unlike a frame, a direct lookup or GL call does not bring its own context, so the tests that
// make one call MakeCurrent first.
struct BufferTest : ::testing::Test {
    BufferTest() : renderer({{"Width", "64"}, {"Height", "64"}}) {}
    ngl_VertexBufferObjects& Buffers() { return renderer->GetPipeline()->Buffers(); }
    // Draws a whole frame and gives its middle pixel. A failed grab gives 0, which matches none of
    // the colours expected here, so the caller's check fails as well.
    zephTypes::Color32 Centre(XoVertexData* data, XoRenderState* state = nullptr)
    {
        EXPECT_TRUE(RenderFrame(renderer.get(), View(64, 64), {{data, state}}));
        auto picture = Grab(renderer.get(), "");
        return picture ? At(*picture, 32, 32) : zephTypes::Color32(0u);
    }
    Renderer renderer;
};

// Bytes of a Square's components.
constexpr int32_t kSquareBytes = 4 * 12 + 4 * 16 + 4 * 8 + 4 * 12 + 6 * 2;

} // namespace

TEST_F(BufferTest, OneBufferPerVertexDataKeptAcrossFrames)
{
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 0, 0, 1));
    EXPECT_TRUE(Near(Centre(square.get()), 255, 0, 0));
    ASSERT_EQ(Buffers().GetEntryCount(), 1);
    renderer->MakeCurrent();
    NGLVERTEXBUFFER* entry = Buffers().FindOrMake(square.get(), false);
    ASSERT_NE(entry, nullptr);
    // The number is copied because the second frame and lookup could change the entry; comparing
    // with the copy shows whether the buffer was replaced.
    const uint32_t buffer = entry->buffer;
    EXPECT_NE(buffer, 0u);
    EXPECT_TRUE(glIsBufferARB(buffer));
    EXPECT_FALSE(entry->remade);
    // Vectors 48, colours 64, texture coordinates or the like 32, normals 48 and indices 12 add up
    // to 204 bytes.
    EXPECT_EQ(Buffers().GetMemory(), kSquareBytes);
    EXPECT_EQ(square->GetChanges(), 0u) << "the upload took the change";

    EXPECT_TRUE(Near(Centre(square.get()), 255, 0, 0));
    entry = Buffers().FindOrMake(square.get(), false);
    EXPECT_EQ(entry->buffer, buffer) << "not uploaded again";
    EXPECT_FALSE(entry->remade);
}

TEST_F(BufferTest, AChangedVertexDataIsUploadedAgain)
{
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 0, 0, 1));
    EXPECT_TRUE(Near(Centre(square.get()), 255, 0, 0));
    square->SetColors(DColorA(0, 0, 1, 1));
    square->RemoveNormals();
    // Called after the edits, so that the next lookup uploads them together.
    square->MarkAsChanged();
    EXPECT_TRUE(Near(Centre(square.get()), 0, 0, 255));
    EXPECT_EQ(Buffers().GetEntryCount(), 1);
    // Four normals of 12 bytes are gone: 204 - 48 leaves 156.
    EXPECT_EQ(Buffers().GetMemory(), kSquareBytes - 4 * 12) << "moved by the size difference";
}

TEST_F(BufferTest, AFailedMapDrawsFromClientMemoryAndRebuildsLater)
{
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(0, 1, 0, 1));
    renderer->MakeCurrent();
    // Makes a single map fail, so it has to come right before the lookup that is meant to meet the
    // failure.
    Buffers()._FailNextMap();
    NGLVERTEXBUFFER* entry = Buffers().FindOrMake(square.get(), false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->buffer, 0u) << "nothing written through a null map";
    // With no buffer bound, GL takes the offsets as plain addresses. They therefore have to point
    // at the vertex data's own arrays, which must stay alive while the entry is drawn from.
    EXPECT_EQ(entry->offsets[VD_VECTORS], reinterpret_cast<uintptr_t>(square->GetVectors()));
    EXPECT_NE(square->GetChanges(), 0u) << "still to be uploaded";
    // The next lookup makes the buffer, and the square draws.
    EXPECT_TRUE(Near(Centre(square.get()), 0, 255, 0));
    entry = Buffers().FindOrMake(square.get(), false);
    EXPECT_NE(entry->buffer, 0u);
    EXPECT_FALSE(entry->remade);
    EXPECT_EQ(Buffers().GetMemory(), kSquareBytes);

    // A failure while drawing: the frame still shows the square.
    square->SetColors(DColorA(1, 1, 1, 1));
    square->MarkAsChanged();
    Buffers()._FailNextMap();
    // White proves that the new colours were drawn from client memory; the older buffer would
    // still have shown green.
    EXPECT_TRUE(Near(Centre(square.get()), 255, 255, 255));
}

TEST_F(BufferTest, NoBufferObjectFlagDrawsFromClientMemory)
{
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 1, 0, 1));
    // The flag reaches the device through the render state and not through the vertex data, so the
    // same square could be buffered in another draw.
    auto flags = Flags(Bit(RF_NO_BUFFER_OBJECT));
    auto state = State({flags.get()});
    EXPECT_TRUE(Near(Centre(square.get(), state.get()), 255, 255, 0));
    // No entry and no memory: the cache was passed by, so the picture cannot have come from a
    // buffer.
    EXPECT_EQ(Buffers().GetEntryCount(), 0);
    EXPECT_EQ(Buffers().GetMemory(), 0);
}

TEST_F(BufferTest, ADeletedVertexDataLeavesTheCache)
{
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 0, 1, 1));
    EXPECT_TRUE(Near(Centre(square.get()), 255, 0, 255));
    renderer->MakeCurrent();
    // The number is taken while the entry exists, as it is the only way to ask GL about the buffer
    // after the deletion.
    const uint32_t buffer = Buffers().FindOrMake(square.get(), false)->buffer;
    square = nullptr;
    EXPECT_EQ(Buffers().GetEntryCount(), 0);
    EXPECT_EQ(Buffers().GetMemory(), 0);
    EXPECT_FALSE(glIsBufferARB(buffer));
}

TEST_F(BufferTest, TwoRenderersBothSeeAChange)
{
    Renderer other({{"Width", "64"}, {"Height", "64"}});
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 0, 0, 1));
    EXPECT_TRUE(Near(Centre(square.get()), 255, 0, 0));
    // Both devices draw the red square first, so each holds a copy that the change makes out of
    // date.
    ASSERT_TRUE(RenderFrame(other.get(), View(64, 64), {{square.get()}}));
    square->SetColors(DColorA(0, 1, 0, 1));
    square->MarkAsChanged();
    // The first device's upload clears the change marks on the shared vertex data, so the second
    // one cannot rely on those marks alone to learn that its copy is old.
    EXPECT_TRUE(Near(Centre(square.get()), 0, 255, 0));
    ASSERT_TRUE(RenderFrame(other.get(), View(64, 64), {{square.get()}}));
    auto picture = Grab(other.get(), "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 32, 32), 0, 255, 0)) << "the second renderer's copy is not stale";
}
