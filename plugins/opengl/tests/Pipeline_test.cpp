// The frame pipeline's queues and draw order, 2D items and their pixel
// projection, triangle counting and the statistics overlay, drawn for real
// and read back.
#include "GLTestSupport.h"

#include <regex>

using namespace gltest;
using zephTypes::Color32;
using zephTypes::DColorA;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

// Turns an RF_ flag, which is a bit index, into a mask that can be combined with |. The index must
// be below 32.
constexpr uint32_t Bit(int n) { return 1u << n; }

// Fixture for the drawing tests: a 400x300 renderer, a helper that draws one frame and reads it
// back, and access to the pipeline's statistics. Tests read pixels from the picture with y counted
// from the top.
struct PipelineTest : ::testing::Test {
    PipelineTest() : renderer({{"Width", "400"}, {"Height", "300"}}) {}
    std::unique_ptr<zephTypes::DBitmap> Draw(const std::vector<Item>& items, const std::string& name,
                                             const rtgl::FrameView* view = nullptr)
    {
        // Without a view the frame fills the whole window. The check is an EXPECT because a gtest
        // ASSERT cannot be used in a function that returns a value; callers therefore test the
        // picture for null before reading pixels.
        EXPECT_TRUE(RenderFrame(renderer.get(), view ? *view : View(400, 300), items));
        return Grab(renderer.get(), name);
    }
    const rtgl::PassStatistics& Stats() { return renderer->GetPipeline()->GetStatistics(); }
    Renderer renderer;
};

// Builds geometry for counting triangles, not for looking at. Vertices lie on a grid four to a
// row, 0.1 apart at depth 5, so vertex 5 is at (0.1, 0.1, 5). With an empty index list no index
// array is created and the vertices are drawn directly.
StrongPtr<XoVertexData> Indexed(int32_t type, std::vector<uint16_t> indices, int32_t vertices)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(vertices);
    Vector3* v = vd->GetVectors();
    for (int32_t i = 0; i < vertices; ++i)
        v[i] = Vector3(static_cast<float>(i % 4) * 0.1f, static_cast<float>(i / 4) * 0.1f, 5.0f);
    if (!indices.empty())
        std::copy(indices.begin(), indices.end(), vd->CreateIndices(static_cast<int32_t>(indices.size())));
    vd->SetGeomType(type);
    return vd;
}

} // namespace

TEST_F(PipelineTest, ThreeBlendedItemsAreDrawnFarthestFirst)
{
    auto alpha = Alpha(AF_SRC_ALPHA, AF_ONE_MINUS_SRC_ALPHA);
    auto state = State({alpha.get()});
    auto near = Square(-1, -1, 1, 1, 3.0f, DColorA(1, 0, 0, 0.5f));
    auto far = Square(-1, -1, 1, 1, 6.0f, DColorA(0, 0, 1, 0.5f));
    auto mid = Square(-1, -1, 1, 1, 4.5f, DColorA(0, 1, 0, 0.5f));
    auto picture = Draw({{near.get(), state.get()}, {far.get(), state.get()}, {mid.get(), state.get()}},
                        "blended_back_to_front");
    ASSERT_NE(picture, nullptr);
    // Drawn far, mid, near over black, each layer halves what is below and adds half of its own
    // colour: (0, 0, 128), then (0, 128, 64), then (128, 64, 32). The queue order near, far, mid
    // would end with green strongest.
    EXPECT_TRUE(Near(At(*picture, 200, 150), 128, 64, 32, 4));
    EXPECT_EQ(Stats().blended, 3);
    EXPECT_EQ(Stats().opaque, 0);
}

TEST_F(PipelineTest, TwoBlendedItemsKeepTheirQueueOrder)
{
    auto alpha = Alpha(AF_SRC_ALPHA, AF_ONE_MINUS_SRC_ALPHA);
    auto state = State({alpha.get()});
    auto near = Square(-1, -1, 1, 1, 3.0f, DColorA(1, 0, 0, 0.5f));
    auto far = Square(-1, -1, 1, 1, 6.0f, DColorA(0, 0, 1, 0.5f));
    auto picture = Draw({{near.get(), state.get()}, {far.get(), state.get()}}, "");
    ASSERT_NE(picture, nullptr);
    // Two items are not sorted by depth. The near red goes first and gives (128, 0, 0), then the
    // far blue halves it to (64, 0, 128). The blue shows at all only because the near square does
    // not hide it by depth.
    EXPECT_TRUE(Near(At(*picture, 200, 150), 64, 0, 128, 4));
}

TEST_F(PipelineTest, OpaqueItemsComeBeforeBlendedOnes)
{
    auto alpha = Alpha(AF_SRC_ALPHA, AF_ONE_MINUS_SRC_ALPHA);
    auto blended = State({alpha.get()});
    auto glass = Square(-1, -1, 1, 1, 3.0f, DColorA(1, 0, 0, 0.5f));
    auto wall = Square(-4, -4, 4, 4, 8.0f, DColorA(1, 1, 1, 1));
    auto picture = Draw({{glass.get(), blended.get()}, {wall.get(), nullptr}}, "opaque_then_blended");
    ASSERT_NE(picture, nullptr);
    // Half red over a white wall gives (255, 128, 128). Had the glass been drawn first, it would
    // have blended with black instead.
    EXPECT_TRUE(Near(At(*picture, 200, 150), 255, 128, 128, 4));
    // A point projects to 200 + 200 * x / z pixels across. The glass, 1 wide each way at depth 3,
    // ends near 267 and the wall at 300, so 280 meets the wall alone.
    EXPECT_TRUE(Near(At(*picture, 200 + 80, 150), 255, 255, 255)) << "the wall beside the glass";
}

TEST_F(PipelineTest, NotBlendedFlagKeepsAnItemOpaque)
{
    auto alpha = Alpha(AF_SRC_ALPHA, AF_ONE_MINUS_SRC_ALPHA);
    // The state asks for blending, and this flag overrides it when the pipeline picks a queue.
    auto flags = Flags(Bit(RF_NOT_BLENDED));
    auto state = State({alpha.get(), flags.get()});
    auto square = Square(-1, -1, 1, 1, 3.0f, DColorA(1, 0, 0, 1));
    Draw({{square.get(), state.get()}}, "");
    EXPECT_EQ(Stats().blended, 0);
    EXPECT_EQ(Stats().opaque, 1);
}

TEST_F(PipelineTest, AViewport2DItemCoversTheViewportAndIsDrawnLast)
{
    auto flags = Flags(Bit(RF_VIEWPORT_2D));
    auto overlay = State({flags.get()});
    // For a viewport item, -1 to 1 spans the whole viewport whatever the camera is; the depth of 0
    // does not matter.
    auto cover = Square(-1, -1, 1, 1, 0.0f, DColorA(0, 0, 1, 1));
    auto scene = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 0, 0, 1));
    // Queued before the scene, drawn after it, with no depth test.
    auto picture = Draw({{cover.get(), overlay.get()}, {scene.get(), nullptr}}, "viewport_2d_last");
    ASSERT_NE(picture, nullptr);
    // The four corner pixels prove that the cover reaches every edge, the centre that it lies over
    // the scene.
    for (auto [x, y] : {std::pair{0, 0}, {399, 0}, {0, 299}, {399, 299}, {200, 150}})
        EXPECT_TRUE(Near(At(*picture, x, y), 0, 0, 255)) << x << "," << y;
    EXPECT_EQ(Stats().twoD, 1);
}

TEST_F(PipelineTest, Screen2DItemsArePixelsFromTheBottomLeft)
{
    auto flags = Flags(Bit(RF_SCREEN_2D));
    auto state = State({flags.get()});
    // In pixels: x 10 to 30, y 10 to 20 from the bottom. The first two samples lie just inside
    // opposite corners, the last two just outside the left and top edges.
    auto box = Square(10, 10, 30, 20, 0.0f, DColorA(0, 1, 0, 1));
    auto picture = Draw({{box.get(), state.get()}}, "screen_2d");
    ASSERT_NE(picture, nullptr);
    // y from the top: 300 - 20 .. 300 - 10.
    EXPECT_TRUE(Near(At(*picture, 11, 289), 0, 255, 0));
    EXPECT_TRUE(Near(At(*picture, 29, 281), 0, 255, 0));
    EXPECT_TRUE(Near(At(*picture, 9, 285), 0, 0, 0));
    EXPECT_TRUE(Near(At(*picture, 20, 278), 0, 0, 0));
}

TEST_F(PipelineTest, TwoDItemsInAnOffsetViewport)
{
    rtgl::FrameView view = View(400, 300);
    // The viewport's y runs from the bottom: 50 to 200 there is 300 - 200 = 100 to 300 - 50 = 250
    // from the top.
    view.x0 = 100;
    view.y0 = 50;
    view.x1 = 300;
    view.y1 = 200;
    view.window[2] = -0.75f;
    view.window[3] = 0.75f;
    auto viewport_flags = Flags(Bit(RF_VIEWPORT_2D));
    auto screen_flags = Flags(Bit(RF_SCREEN_2D));
    auto cover_state = State({viewport_flags.get()});
    auto pixel_state = State({screen_flags.get()});
    auto cover = Square(-1, -1, 1, 1, 0.0f, DColorA(0, 0, 1, 1));
    // 20 pixels square from the viewport's own origin, so it covers x 100..119 and, from the top,
    // y 230..249. It shows over the cover because it is queued after it.
    auto corner = Square(0, 0, 20, 20, 0.0f, DColorA(1, 1, 0, 1));
    auto picture = Draw({{cover.get(), cover_state.get()}, {corner.get(), pixel_state.get()}}, "offset_viewport_2d",
                        &view);
    ASSERT_NE(picture, nullptr);
    // The viewport spans x 100..299 and, from the top, y 100..249.
    EXPECT_TRUE(Near(At(*picture, 150, 105), 0, 0, 255));
    EXPECT_TRUE(Near(At(*picture, 298, 101), 0, 0, 255));
    EXPECT_TRUE(Near(At(*picture, 99, 150), 0, 0, 0));
    EXPECT_TRUE(Near(At(*picture, 300, 150), 0, 0, 0));
    EXPECT_TRUE(Near(At(*picture, 150, 99), 0, 0, 0));
    EXPECT_TRUE(Near(At(*picture, 150, 250), 0, 0, 0));
    // The pixel square sits in the viewport's bottom-left corner.
    EXPECT_TRUE(Near(At(*picture, 101, 248), 255, 255, 0));
    EXPECT_TRUE(Near(At(*picture, 118, 231), 255, 255, 0));
    EXPECT_TRUE(Near(At(*picture, 122, 240), 0, 0, 255));

    // A viewport whose left edge equals its width still projects.
    view.x0 = 100;
    // Left edge and width are now both 100. A projection that mixed up the right edge and the
    // width would have no extent here, and the square would vanish.
    view.x1 = 200;
    picture = Draw({{corner.get(), pixel_state.get()}}, "", &view);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 105, 245), 255, 255, 0));
}

TEST_F(PipelineTest, OpaqueInstancesShareTheirBucketAndStates)
{
    // One and zero simply overwrite the target, so this item still counts as opaque. It only
    // serves to make a state that differs from the plain one.
    auto alpha = Alpha(AF_ONE, AF_ZERO, 1.0f);
    auto plain = State({});
    auto other = State({alpha.get()});
    auto square = Square(-0.2f, -0.2f, 0.2f, 0.2f, 4.0f, DColorA(1, 1, 1, 1));
    // The items hold pointers to these transforms, so they must outlive the Draw call.
    DTransform left, right, middle;
    left.SetPosition(Vector3(-1, 0, 0));
    right.SetPosition(Vector3(1, 0, 0));
    middle.SetPosition(Vector3(0, 0, 0));
    auto picture = Draw({{square.get(), plain.get(), &left},
                         {square.get(), other.get(), &middle},
                         {square.get(), plain.get(), &right}},
                        "instances");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Stats().opaque, 3);
    EXPECT_EQ(Stats().unique, 1);
    // In queue order, plain, other, plain, there would be three changes; sorting brings the two
    // plain items together.
    EXPECT_EQ(Stats().stateChanges, 2) << "sorted by state: plain, plain, other";
    for (int x : {150, 200, 250})
        EXPECT_TRUE(Near(At(*picture, x, 150), 255, 255, 255)) << x;
    // The three instances share one geometry, so it is uploaded to a single buffer entry.
    EXPECT_EQ(renderer->GetPipeline()->Buffers().GetEntryCount(), 1);
}

TEST_F(PipelineTest, TrianglesAreCountedByGeometryType)
{
    // A strip of n indices makes n - 2 triangles. In a strip list each strip follows its length,
    // and a length of 0 turns the rest into plain triangles: 4 indices give 2, 3 give 1, and the
    // six after the 0 give 2, in all 5. The short list announces 5 indices but has 3, which gives
    // 1. Lines, points and the unlisted type count as 0.
    const struct {
        const char* name;
        int32_t type;
        std::vector<uint16_t> indices;
        int32_t vertices;
        int32_t triangles;
    } cases[] = {
        {"triangles", VD_GEOM_TRIANGLES, {0, 1, 2, 1, 2, 3}, 4, 2},
        {"quads", VD_GEOM_QUADS, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 4},
        {"strip", VD_GEOM_TRIANGLE_STRIP, {0, 1, 2, 3, 4}, 5, 3},
        {"strip list", VD_GEOM_STRIP_LIST, {4, 0, 1, 2, 3, 3, 4, 5, 6, 0, 7, 8, 9, 0, 1, 2}, 10, 5},
        {"strip list cut short", VD_GEOM_STRIP_LIST, {5, 0, 1, 2}, 3, 1},
        {"lines", VD_GEOM_LINES, {0, 1}, 2, 0},
        {"points", VD_GEOM_POINTS, {}, 3, 0},
        {"unlisted type", VD_GEOM_POLYGONS5, {0, 1, 2}, 3, 0},
        {"arrays", VD_GEOM_TRIANGLES, {}, 6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto vd = Indexed(c.type, c.indices, c.vertices);
        auto flags = Flags(Bit(RF_DOUBLE_SIDED));
        auto state = State({flags.get()});
        ASSERT_TRUE(RenderFrame(renderer.get(), View(400, 300), {{vd.get(), state.get()}}));
        EXPECT_EQ(renderer->GetTriangleCount(), c.triangles);
    }
}

TEST_F(PipelineTest, TheOverlayShowsFpsAndStatistics)
{
    ASSERT_TRUE(renderer->SetProperty("DrawFps", "true"));
    ASSERT_TRUE(renderer->SetProperty("DrawStats", "true"));
    auto square = Square(-1, -1, 1, 1, 4.0f, DColorA(1, 1, 1, 1));
    auto picture = Draw({{square.get()}}, "overlay_stats");
    ASSERT_NE(picture, nullptr);
    const std::vector<std::string>& lines = renderer->GetOverlayLines();
    // An ASSERT, since the checks below index into the lines.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("[0-9]+\\.[0-9]fps"))) << lines[0];
    EXPECT_EQ(lines[1], "tri_count=2; mtps=0.00");
    EXPECT_EQ(lines[2], "opaque=1, blended=0, unique=1, 2d=0");
    EXPECT_EQ(lines[3], "state_changes=1");
    EXPECT_EQ(lines[4], "wnd=400x300,bpp=24,alpha=0,depth=24,stencil=0,aa=na");
    // The texture part is 65536 bytes, which is 64.00Kb; the same number is added to the buffer
    // memory in the property check below.
    EXPECT_TRUE(std::regex_match(lines[5], std::regex("mem_vb=~[0-9]+\\.[0-9]{2}Kb,mem_tx=~64\\.00Kb"))) << lines[5];
    EXPECT_EQ(lines[6], "passes=1");
    const int32_t vb = renderer->GetPipeline()->Buffers().GetMemory();
    EXPECT_EQ(renderer->GetPropertyByName("Allocated memory")->ToInt(), vb + 65536);

    // Yellow text on the first line, green below, both from the top left.
    auto count = [&](int y0, int y1, int r, int g, int b) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 200; ++x)
                n += Near(At(*picture, x, y), r, g, b, 40) ? 1 : 0;
        return n;
    };
    // Lines are 14 pixels high and start at row 2, so the first covers rows 2 to 15 and the second
    // 16 to 29. An eighth would start at 2 + 7 * 14 = 100, the band checked last. The white square
    // reaches into that band but does not match green.
    EXPECT_GT(count(2, 16, 255, 255, 0), 20);
    EXPECT_EQ(count(2, 16, 0, 255, 0), 0);
    EXPECT_GT(count(16, 30, 0, 255, 0), 20);
    EXPECT_EQ(count(100, 114, 0, 255, 0), 0) << "seven lines only";

    // Statistics without the fps line draw nothing.
    ASSERT_TRUE(renderer->SetProperty("DrawFps", "false"));
    // The counting lambda captures the picture by reference, so after this assignment it scans the
    // new frame.
    picture = Draw({{square.get()}}, "");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(count(2, 30, 255, 255, 0) + count(2, 30, 0, 255, 0), 0);
}

TEST_F(PipelineTest, FpsIsCountedOverAtLeastASecond)
{
    // Only the start is covered: the rate is 0 before any Present and stays 0 after the first.
    EXPECT_EQ(renderer->GetFps(), 0.0);
    renderer->Present();
    EXPECT_EQ(renderer->GetFps(), 0.0) << "the first call only records the time";
}

TEST_F(PipelineTest, A2DItemGetsItsOwnFlagsWhenItsKeyEqualsAnOpaqueOne)
{
    // The opaque square has no properties; the 2D one only render flags, whose
    // place in its key the queue empties: the two keys are equal.
    auto scene = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 0, 0, 1));
    // Double-sided is the flag that tells the two items apart. If the 2D item were drawn with the
    // flags of the opaque one, its reversed triangles would be culled and the centre would stay
    // red.
    auto flags = Flags(Bit(RF_VIEWPORT_2D) | Bit(RF_DOUBLE_SIDED));
    auto overlay = State({flags.get()});
    // Wound the other way round: only double-sided drawing shows it.
    auto cover = Square(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, DColorA(0, 1, 0, 1));
    uint16_t* indices = cover->GetIndices();
    // Swapping two indices in each of the square's two triangles reverses the winding of both
    // without moving a vertex.
    std::swap(indices[1], indices[2]);
    std::swap(indices[4], indices[5]);
    auto picture = Draw({{scene.get(), nullptr}, {cover.get(), overlay.get()}}, "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 200, 150), 0, 255, 0));
}
