// HUD faces: the atlas animation (stop on the last step, endless and
// back-and-forth runs), the atlas cell a frame shows, placement in pixels
// from the edges, faces that follow a point of the scene, the
// keep-on-screen rule, faces placed by their owner, and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "plugins/utils/hud/Xo2DFace.h"
#include "plugins/utils/hud/tests/HudTestSupport.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

// The atlas cell the quad shows, from its texture coordinates.
int32_t ShownCell(Xo2DFace& face)
{
    // UpdateVD must come first: a face has no quad until its first update, and a frame set since
    // then reaches the texture coordinates only through it.
    face.UpdateVD();
    const float* uv = face.GetQuad()->GetTextureSetNo(0);
    // The first vertex is the cell's left top corner, so its coordinates times the grid size give
    // whole numbers apart from float error, which lround removes. Frame 5 of a 4 x 2 atlas starts
    // at (0.25, 0.5): column 1, row 1, and 1 * 4 + 1 = 5.
    const int32_t column = static_cast<int32_t>(std::lround(uv[0] * face.GetColumns()));
    const int32_t row = static_cast<int32_t>(std::lround(uv[1] * face.GetRows()));
    return row * face.GetColumns() + column;
}

} // namespace

TEST(Face, AnimationStopsOnTheLastStepOrRunsBackAndForth)
{
    // Frame times and steps are in seconds and are binary fractions, so the added time is exact
    // and no step lands just short of a frame boundary. A loops value of -1 never stops, 0 plays
    // the cells once, and 1 plays them once more.
    const struct {
        const char* name;
        float frame_time;
        int32_t loops;
        bool ping_pong;
        double step;
        std::vector<int32_t> cells; // after each step
    } cases[] = {
        // Every second step of half the frame time advances; frame 7 after
        // the 12th step, and it stays.
        {"stop on the last", 0.125f, 0, false, 0.0625,
         {1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7, 7, 7, 7, 7}},
        {"back and forth", 0.125f, -1, true, 0.125,
         {1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2}},
        {"forwards for ever", 0.125f, -1, false, 0.125, {1, 2, 3, 4, 5, 6, 7, 0, 1}},
        // One repetition left: the run restarts once, then stops on the last.
        {"one more run", 0.125f, 1, false, 0.125, {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7}},
    };
    // The first step moves to cell 1 at once, even when it is only half a frame time long. In the
    // back-and-forth run the end cells 7 and 0 show for one step each, not two, when the direction
    // turns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new face for each case, so that no elapsed time, direction or used-up repetition
        // carries over from the case before.
        StrongPtr<Xo2DFace> face = new Xo2DFace;
        face->SetAtlas(4, 2);
        face->SetAnimation(c.frame_time, c.loops, c.ping_pong);
        EXPECT_EQ(ShownCell(*face), 0);
        std::vector<int32_t> shown;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            face->Animate(c.step);
            shown.push_back(ShownCell(*face));
        }
        // Comparing the whole run at once makes a failure print every cell, which shows where the
        // sequence went wrong.
        EXPECT_EQ(shown, c.cells);
    }

    // The update-callback form counts milliseconds.
    StrongPtr<Xo2DFace> face = new Xo2DFace;
    face->SetAtlas(4, 2);
    face->SetAnimation(0.125f, -1, false);
    // Two calls of 125 ms add up to 0.25 s, which is two frame times of 0.125 s and so frame 2.
    face->AutoUpdate(125);
    face->AutoUpdate(125);
    EXPECT_EQ(face->GetFrame(), 2);
}

TEST(Face, AFrameShowsItsAtlasCellInTheFaceColour)
{
    StrongPtr<Xo2DFace> face = new Xo2DFace;
    face->SetAtlas(4, 2);
    face->SetFrame(5);
    face->SetColor(DColorA(0.25f, 0.5f, 0.75f, 0.5f));
    face->UpdateVD();
    XoVertexData* quad = face->GetQuad();
    // The checks below read through this pointer, so a missing quad has to end the test here. The
    // index count is asserted for the same reason before six indices are read.
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(face->GetVertexDataNo(0), quad) << "the quad is what the face draws";
    EXPECT_EQ(quad->GetGeomType(), VD_GEOM_TRIANGLES);
    ASSERT_EQ(quad->GetIndexCount(), 6);
    // Two triangles that share the diagonal from vertex 1 to vertex 3. The vertices run left top,
    // right top, right bottom, left bottom, and the texture coordinates below follow the same
    // order.
    const uint16_t indices[6] = {0, 3, 1, 1, 3, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(quad->GetIndices()[i], indices[i]);
    const float* uv = quad->GetTextureSetNo(0);
    // Frame 5 is column 1, row 1 of 4 x 2 cells, so u runs from 1/4 to 2/4 and v from 1/2 to 1.
    const float expected[8] = {0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.25f, 1.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(uv[i], expected[i]) << "coordinate " << i;
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(quad->GetColors()[v], DColorA(0.25f, 0.5f, 0.75f, 0.5f));
    // Writing the colours also has to mark them as changed on the vertex data.
    EXPECT_NE(quad->GetChanges() & (1u << VD_COLORS), 0u);

    // Frames past the atlas: the last cell, or the mirrored one when running
    // back and forth; below it, cell 0.
    const struct {
        // The mirrored cell counts back from the last one: going back and forth over 8 cells
        // repeats after 14 frames, so frame 9 shows 14 - 9 = 5 and frame 13 shows 14 - 13 = 1.
        int32_t frame;
        bool ping_pong;
        int32_t cell;
    } beyond[] = {{9, false, 7}, {9, true, 5}, {13, true, 1}, {-3, false, 0}};
    for (const auto& b : beyond) {
        face->SetAnimation(0.1f, -1, b.ping_pong);
        face->SetFrame(b.frame);
        EXPECT_EQ(ShownCell(*face), b.cell) << "frame " << b.frame;
    }
}

TEST(Face, PlacedInPixelsFromTheEdges)
{
    hudtest::Screen screen;
    // The screen spans -1 to 1 on both axes, so a pixel is 2/800 wide and 2/600 high. Offsets from
    // an edge count inwards, while from the centre a positive y goes up: 200, -150 gives 200 *
    // 2/800 = 0.5 and -150 * 2/600 = -0.5.
    const struct {
        const char* name;
        int32_t x, y;
        Xo2DFace::rel_t x_ref, y_ref;
        float cx, cy;
    } cases[] = {
        // 10, 20 from the left and top: -0.975 and 0.9333, kept on the
        // screen by the half size (0.1, 0.1).
        {"left top", 10, 20, Xo2DFace::REL_LEFT, Xo2DFace::REL_TOP, -0.9f, 0.9f},
        {"right bottom", 10, 20, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, 0.9f, -0.9f},
        {"from the centre", 200, -150, Xo2DFace::REL_CENTER, Xo2DFace::REL_CENTER, 0.5f, -0.5f},
        {"far from the left", 400, 300, Xo2DFace::REL_LEFT, Xo2DFace::REL_BOTTOM, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<Xo2DFace> face = new Xo2DFace;
        // 80 x 60 pixels are 80 * 2/800 = 0.2 by 60 * 2/600 = 0.2, the scale expected in the
        // matrix below. Half of that is the margin that holds the first two cases at 0.9 instead
        // of 0.975 and 0.9333.
        face->SetAutoSize(80, 60);
        face->SetAutoPos(c.x, c.y, c.x_ref, c.y_ref);
        const auto draws = screen.Render(face);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NEAR(draws[0].position.x, c.cx, 1e-5f);
        EXPECT_NEAR(draws[0].position.y, c.cy, 1e-5f);
        EXPECT_NEAR(draws[0].matrix[0][0], 0.2f, 1e-6f);
        EXPECT_NEAR(draws[0].matrix[1][1], 0.2f, 1e-6f);
        EXPECT_NE(draws[0].state.find("flags=0x" + std::string("620")), std::string::npos) << draws[0].state;
        EXPECT_NEAR(face->GetPosition().x, c.cx, 1e-5f) << "the placement is the face's position";
    }
}

TEST(Face, KeptOnTheScreenOrLeftOutBeyondIt)
{
    hudtest::Screen screen;
    // The quad is one unit wide. Centred at 1.4 its left edge is at 0.9, still inside; at 1.6 it
    // is at 1.1, so the face is left out, or moved to 1 - 0.5 = 0.5 when it is kept. Not centred,
    // the position is the left edge: 1.2 is already outside, though a centred face there would
    // still show.
    const struct {
        float x;
        bool keep, centred;
        bool drawn;
        float drawn_x;
    } cases[] = {
        {1.6f, false, true, false, 0.0f}, // half width 0.5: beyond 1.5
        {1.4f, false, true, true, 1.4f},
        {1.6f, true, true, true, 0.5f},
        {-1.6f, true, true, true, -0.5f},
        {0.0f, true, false, true, 0.5f}, // the corner at the middle
        {1.2f, false, false, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << (c.keep ? " kept" : "") << (c.centred ? "" : " corner"));
        StrongPtr<Xo2DFace> face = new Xo2DFace;
        face->SetKeepOnScreen(c.keep);
        face->SetCentred(c.centred);
        face->MoveTo(c.x, 0.0f, 0.0f);
        const auto draws = screen.Render(face);
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_NEAR(draws[0].position.x, c.drawn_x, 1e-6f);
        }
        // Keeping a face on the screen moves only what is drawn: the face at 1.6 is drawn at 0.5
        // and still reports 1.6. A face placed in pixels differs, as its placement is written to
        // its position.
        EXPECT_EQ(face->GetPosition().x, c.x) << "an owner's face keeps the position it was given";
    }
}

TEST(Face, FollowsAPointOfTheScene)
{
    hudtest::Screen screen;
    // With 90 degrees the view is as wide to each side as it is deep, so a point 10 to the right
    // at depth 10 falls exactly on the right edge, x = 1. The far distance lies beyond the 5000 of
    // the last case.
    screen.camera->SetFOV(90.0f);
    screen.camera->SetNearDist(1.0f);
    screen.camera->SetFarDist(10000.0f);
    auto* anchor = new XoEntity("anchor", screen.world);
    anchor->MoveTo(10.0f, 0.0f, 0.0f);
    // The anchor's move has to reach its world transform before a face looks up a point through
    // it. The anchor then turns (0, 0, 10) into (10, 0, 10), the same place as the case before it.
    screen.world->UpdateTreeWorldSpace();

    const struct {
        const char* name;
        Vector3 point;
        XoEntity* anchor;
        float max_distance;
        bool drawn;
        float x;
    } cases[] = {
        {"ahead", Vector3(0, 0, 10), nullptr, 0.0f, true, 0.0f},
        {"at the right edge", Vector3(10, 0, 10), nullptr, 0.0f, true, 1.0f},
        {"through its anchor", Vector3(0, 0, 10), anchor, 0.0f, true, 1.0f},
        {"behind the camera", Vector3(0, 0, -5), nullptr, 0.0f, false, 0.0f},
        {"beyond the maximum distance", Vector3(0, 0, 10), nullptr, 5.0f, false, 0.0f},
        {"far, without a maximum", Vector3(0, 0, 5000), nullptr, 0.0f, true, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<Xo2DFace> face = new Xo2DFace;
        // A tenth of the size leaves a half width of 0.05, so the faces at x = 1 are still half on
        // the screen and are drawn.
        face->ScaleTo(Vector3(0.1f, 0.1f, 1.0f));
        face->SetAuto3DPos(c.point, false, c.anchor, c.max_distance);
        // Following a point sets the transform lock at once, before any render.
        EXPECT_NE(face->GetTransformLock(), 0u);
        const auto draws = screen.Render(face);
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_NEAR(draws[0].position.x, c.x, 2e-3f);
            EXPECT_NEAR(draws[0].position.y, 0.0f, 1e-5f);
        }
    }

    // Placing in pixels ends the following, and the other way round.
    StrongPtr<Xo2DFace> face = new Xo2DFace;
    // This point is behind the camera, where a following face is not drawn, so a draw after
    // SetAutoPos shows that the pixel placement took over.
    face->SetAuto3DPos(Vector3(0, 0, -5), true, nullptr, 0.0f);
    face->SetAutoPos(400, 300, Xo2DFace::REL_LEFT, Xo2DFace::REL_BOTTOM);
    EXPECT_EQ(screen.Render(face).size(), 1u) << "no longer behind the camera";
}

TEST(Face, DrawnOnlyInItsCamerasContextsAndWithAllOfAContext)
{
    hudtest::Screen screen;
    StrongPtr<Xo2DFace> face = new Xo2DFace;
    EXPECT_EQ(screen.Render(face).size(), 1u);
    // The second camera never belongs to the screen's viewport, so a face bound to it must stay
    // out of this render. Binding the face to the screen's own camera brings it back.
    StrongPtr<XoGroup> elsewhere = new XoGroup("elsewhere");
    StrongPtr<XoCamera> other = new XoCamera("other", elsewhere);
    face->SetCamera(other);
    EXPECT_EQ(screen.Render(face).size(), 0u);
    face->SetCamera(screen.camera);
    EXPECT_EQ(screen.Render(face).size(), 1u);

    ProcessInfo_t none;
    face->Process(none); // no context: nothing, and no crash
    // This context has a target but nothing else filled in. The face has to cope with it, and its
    // quad must still have its four vertices afterwards.
    DRenderContext half;
    half.target = screen.target;
    none.renderInfo.context = &half;
    face->Process(none);
    EXPECT_EQ(face->GetQuad()->GetVertexCount(), 4);
}

TEST(Face, ACopyHasItsOwnQuadAndRenderState)
{
    hudtest::Screen screen;
    StrongPtr<Xo2DFace> face = new Xo2DFace;
    face->SetAtlas(4, 2);
    face->SetFrame(5);
    face->SetColor(DColorA(1, 0, 0, 1));
    face->SetAutoSize(16, 12);
    face->SetAutoPos(30, 40, Xo2DFace::REL_RIGHT, Xo2DFace::REL_TOP);
    // Rendering the source first gives it a quad and a placement, so the checks below can tell
    // whether the copy wrongly took them over.
    screen.Render(face);

    StrongPtr<Xo2DFace> copy = static_cast<Xo2DFace*>(face->Copy());
    EXPECT_EQ(copy->GetVertexDataCount(), 0) << "no quad until its first update";
    // The render state must be a separate object with equal contents; a shared one would let a
    // change to the copy show on the source.
    EXPECT_NE(copy->GetRenderState(), face->GetRenderState());
    EXPECT_TRUE(copy->GetRenderState()->Compare(face->GetRenderState()));
    const auto draws = screen.Render(copy);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(copy->GetVertexDataCount(), 1);
    EXPECT_NE(copy->GetQuad(), face->GetQuad());
    EXPECT_EQ(ShownCell(*copy), 5);
    EXPECT_EQ(copy->GetColor(), DColorA(1, 0, 0, 1));
    // 30 pixels from the right edge is 1 - 0.075 = 0.925. With a half width of 0.02 the face ends
    // at 0.945, so the keep-on-screen rule does not move it.
    EXPECT_NEAR(draws[0].position.x, 1.0f - 30 * 2.0f / 800, 1e-5f);
    EXPECT_NEAR(draws[0].matrix[0][0], 16 * 2.0f / 800, 1e-6f);
}
