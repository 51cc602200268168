// The two-dimensional grid: its line list, extent and spacing, snapping, the
// flat bounding box, ray picks against its plane, line appearance through
// render properties, drawing, the stored form, and spacings and line counts
// that cannot make a grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoGrid2D.h"
#include "core/testing/RecordingRenderTarget.h"

using scenetest::Near;
using zephTypes::DColorA;
using zephTypes::Line3;
using zephTypes::Vector3;

namespace {

TEST(Grid2D, DefaultLineList)
{
    StrongPtr<XoGrid2D> grid = new XoGrid2D("grid");
    const XoVertexData* v = grid->GetGridVertices();
    ASSERT_NE(v, nullptr);
    // Ten lines on each side of the centre make 21 per direction, so 21 * 2 directions * 2 ends =
    // 84 vertices. The counts further down follow the same rule: 4 gives 36 and 3 gives 28.
    EXPECT_EQ(v->GetVertexCount(), 84);
    EXPECT_EQ(v->GetGeomType(), VD_GEOM_LINES);
    EXPECT_EQ(v->GetIndexCount(), 0);
    const Vector3* p = v->GetVectors();
    EXPECT_TRUE(Near(p[0], Vector3(-10, 0, -10.25f)));
    EXPECT_TRUE(Near(p[1], Vector3(-10, 0, 10.25f)));
    EXPECT_TRUE(Near(p[2], Vector3(-10.25f, 0, -10)));
    // Each step across the grid adds four vertices, one line along z and one along x, so the
    // eleventh step, the centre, starts at 40. Its lines end at 10 + 1 + 0.25, the others at 10 +
    // 0.25.
    EXPECT_TRUE(Near(p[40], Vector3(0, 0, -11.25f))) << "the centre lines are one spacing longer";
    EXPECT_TRUE(Near(p[43], Vector3(11.25f, 0, 0)));
    EXPECT_FLOAT_EQ(grid->GetExtent(), 10.0f);
    EXPECT_EQ(grid->GetKindBits(), XoProcess::KB_VISUAL);
    EXPECT_TRUE(grid->GetHints() & XoEntity::HINT_NO_PICK);

    auto* box = zeph_cast<XoBox>(grid->UpdateBoundingVolume(0));
    ASSERT_NE(box, nullptr);
    // The box spans twice the extent and leaves out the 0.25 by which the lines overhang. The
    // tolerance of 1e-7 is below the height of 0.00001, so a box of no height would fail.
    EXPECT_TRUE(Near(box->GetDimensions(), Vector3(20, 0.00001f, 20), 1e-7f));
    EXPECT_EQ(grid->GetBoundingVolume(0), box);
    EXPECT_NE(grid->UpdateBoundingVolume(0), box) << "made anew on each call";
}

TEST(Grid2D, ExtentSpacingAndSnapping)
{
    StrongPtr<XoGrid2D> grid = new XoGrid2D;
    ASSERT_TRUE(grid->SetSpacing(2.0f));
    grid->SetExtent(5.0f);
    EXPECT_EQ(grid->GetLineCount(), 2) << "2.5 rounds to even";
    grid->SetExtent(7.0f);
    // 7 / 2 = 3.5 goes up to 4, again the even neighbour; plain cutting off would give 3.
    EXPECT_EQ(grid->GetLineCount(), 4);
    EXPECT_EQ(grid->GetGridVertices()->GetVertexCount(), 36);

    const XoVertexData* lines = grid->GetGridVertices();
    const uint32_t change = grid->GetGridVertices()->LastChange();
    grid->Setup(1.0f, 10);
    // The step of 0.00001 is ignored altogether: the spacing stays 1.0 and is not merely stored
    // without new lines. The changed stamp below comes from Setup.
    grid->SetSpacing(1.00001f);
    EXPECT_FLOAT_EQ(grid->GetSpacing(), 1.0f);
    EXPECT_NE(grid->GetGridVertices()->LastChange(), change);
    const uint32_t after_setup = grid->GetGridVertices()->LastChange();
    grid->SetSpacing(1.00001f);
    EXPECT_EQ(grid->GetGridVertices()->LastChange(), after_setup) << "too small a change";
    grid->SetSpacing(1.1f);
    EXPECT_NE(grid->GetGridVertices()->LastChange(), after_setup);
    // Holders of the vertex data keep a valid pointer through a change of spacing and learn of it
    // from LastChange.
    EXPECT_EQ(grid->GetGridVertices(), lines) << "regenerated in place";

    grid->SetSpacing(1.0f);
    EXPECT_TRUE(Near(grid->SnapToGrid(Vector3(1.4f, 7, -2.6f)), Vector3(1, 0, -3)));
    // Halves go to the even neighbour here too: 0.5 to 0 and 1.5 to 2.
    EXPECT_TRUE(Near(grid->SnapToGrid(Vector3(0.5f, 0, 1.5f)), Vector3(0, 0, 2)));

    StrongPtr<XoGroup> root = new XoGroup("root");
    grid->SetParent(root);
    root->MoveTo(0, 1, 0);
    // The point is given in world space and the position is set in the parent's. With the parent
    // raised by 1 it becomes (2.4, 0, -1.6), which snaps to (2, 0, -2).
    grid->SnappedMoveTo(Vector3(2.4f, 1, -1.6f));
    EXPECT_TRUE(Near(grid->GetPosition(), Vector3(2, 0, -2)));
    grid->SetAz(zephTypes::HALF_PI_F);
    // The point is now 0.4 from the grid's origin along both axes, less than half a spacing, so
    // the quarter turn makes no difference and the grid stays put.
    grid->SnappedMoveTo(Vector3(2.4f, 1, -1.6f));
    EXPECT_TRUE(Near(grid->GetPosition(), Vector3(2, 0, -2))) << "already on its own intersection";
}

TEST(Grid2D, SpacingsAndLineCountsThatCannotMakeAGridAreRefused)
{
    StrongPtr<XoGrid2D> grid = new XoGrid2D;
    const uint32_t change = grid->GetGridVertices()->LastChange();
    tracktest::Log().clear();
    EXPECT_FALSE(grid->SetSpacing(0.0f));
    EXPECT_FALSE(grid->SetSpacing(NAN));
    EXPECT_FALSE(grid->SetLineCount(XoGrid2D::kMaxLineCount + 1));
    // A refused spacing refuses the whole call: the line count stays 10 although 3 would be valid.
    EXPECT_FALSE(grid->Setup(0.0f, 3));
    // At spacing 1 this asks for 1e30 lines, far past kMaxLineCount, so the extent is refused by
    // way of the line count.
    EXPECT_FALSE(grid->SetExtent(1e30f));
    EXPECT_TRUE(tracktest::Logged("Grid spacing refused"));
    EXPECT_TRUE(tracktest::Logged("Grid line count refused"));
    EXPECT_FLOAT_EQ(grid->GetSpacing(), 1.0f);
    EXPECT_EQ(grid->GetLineCount(), 10);
    EXPECT_EQ(grid->GetGridVertices()->LastChange(), change) << "the lines stay as they were";

    // SetProperty returns true although the value is refused, so its result does not tell whether
    // the spacing was taken.
    ASSERT_TRUE(grid->SetProperty("Spacing", "0"));
    EXPECT_FLOAT_EQ(grid->GetSpacing(), 1.0f) << "through the property too";
    ASSERT_TRUE(grid->SetProperty("LineCount", "3"));
    EXPECT_EQ(grid->GetGridVertices()->GetVertexCount(), 28);

    grid->SetLineCount(0);
    EXPECT_EQ(grid->GetGridVertices()->GetVertexCount(), 28) << "no lines: nothing made";

    // A stored grid with spacing 0 keeps the grid it meets.
    StrongPtr<XoGrid2D> stored = new XoGrid2D;
    stored->Setup(2.0f, 4);
    std::vector<uint8_t> bytes = tracktest::Write(stored);
    // The chunk is the last place the class id stands (the object header
    // carries it too).
    long at = -1;
    // Each search starts one byte after the last match, beginning at 0 since `at` is -1, and the
    // loop ends when nothing more is found. `at` then holds the last match.
    for (long found = 0; (found = tracktest::Find(bytes, XoGrid2D::kDataChunk, static_cast<size_t>(at + 1))) >= 0;)
        at = found;
    ASSERT_GT(at, 0);
    StrongPtr<XoStreamed> back = tracktest::Read(bytes);
    auto* read = zeph_cast<XoGrid2D>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetLineCount(), 4);
    EXPECT_FLOAT_EQ(read->GetSpacing(), 2.0f);
    EXPECT_EQ(read->GetGridVertices()->GetVertexCount(), 36);
    // Overwrites the stored spacing; four zero bytes are also 0.0 as a float. The reader then
    // drops the stored line count of 4 as well, which is why the default 84 vertices come back.
    tracktest::Put(bytes, static_cast<size_t>(at) + 12, 0);
    back = tracktest::Read(bytes);
    // The assignment above let go of the first object, so `read` has to be fetched again before
    // use.
    read = zeph_cast<XoGrid2D>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read->GetSpacing(), 1.0f);
    EXPECT_EQ(read->GetGridVertices()->GetVertexCount(), 84);
}

TEST(Grid2D, RayPicksAgainstItsPlane)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* grid = new XoGrid2D("grid", root);
    DTreePicker picker;
    const Line3 down(Vector3(0, 5, 0), Vector3(0, -1, 0));
    EXPECT_EQ(picker.Pick(down, root), nullptr) << "never picked while the hint is set";

    grid->ClearHint(XoEntity::HINT_NO_PICK);
    float t = 0.0f;
    EXPECT_EQ(picker.Pick(down, root, &t), grid);
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_EQ(picker.pickedVertexData.get(), grid->GetGridVertices());
    EXPECT_EQ(picker.pickedTriangle[1], 2);
    EXPECT_EQ(picker.Pick(Line3(Vector3(0, 5, 20), Vector3(0, -1, 0)), root), nullptr) << "outside the extent";
    EXPECT_EQ(picker.Pick(Line3(Vector3(0, 5, 0), Vector3(1, 0, 0)), root), nullptr) << "along the plane";

    root->MoveTo(0, -2, 0);
    grid->SetEl(zephTypes::HALF_PI_F); // the grid's plane now stands upright
    t = 0.0f;
    // The upright plane is z = 0 in the world, so the ray from z = -5 meets it after 5 units, at a
    // point well within the extent. No UpdateTreeWorldSpace is called after the moves: this picker
    // sees them by itself.
    EXPECT_EQ(picker.Pick(Line3(Vector3(1, 0, -5), Vector3(0, 0, 1)), root, &t), grid);
    EXPECT_FLOAT_EQ(t, 5.0f);
    grid->Hide();
    EXPECT_EQ(picker.Pick(Line3(Vector3(1, 0, -5), Vector3(0, 0, 1)), root), nullptr);
    picker.includeHidden = true;
    // includeHidden alone is not enough from the root, whose kinds went with its hidden child, so
    // the pick starts at the grid itself.
    EXPECT_EQ(picker.Pick(Line3(Vector3(1, 0, -5), Vector3(0, 0, 1)), grid), grid) << "its group holds nothing seen";
}

TEST(Grid2D, LineStateAndDrawing)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* grid = new XoGrid2D("grid", root);
    const DColorA red(1, 0, 0, 1);
    grid->SetState(2.0f, red, true);
    grid->SetState(3.0f, red, true);
    XoRenderState* state = grid->GetRenderState();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->GetCount(), 2) << "made once, then updated";
    auto* wire = static_cast<XoWireFrameProperty*>(state->FindRenderProperty(&XoWireFrameProperty::_CD));
    ASSERT_NE(wire, nullptr);
    EXPECT_FLOAT_EQ(wire->GetWidth(), 3.0f);
    EXPECT_FLOAT_EQ(wire->GetColor().r, 1.0f);
    auto* flags = static_cast<XoRenderFlagsProperty*>(state->FindRenderProperty(&XoRenderFlagsProperty::_CD));
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->GetFlags(), 0x10000u);
    // Switching the offset off clears the flags but keeps the property, so the count stays 2 and
    // the pointer taken above stays usable.
    grid->SetState(3.0f, red, false);
    EXPECT_EQ(flags->GetFlags(), 0u);
    EXPECT_EQ(state->GetCount(), 2);

    StrongPtr<XoGrid2D> plain = new XoGrid2D;
    plain->SetState(1.0f, red, false);
    EXPECT_EQ(plain->GetRenderState()->GetCount(), 1) << "no render flags without an offset";

    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->Open();
    DRenderContext context;
    context.root = root.get();
    context.target = target.get();
    ASSERT_TRUE(zeph_DoRenderContext(&context));
    ASSERT_EQ(target->Draws().size(), 1u);
    EXPECT_EQ(target->Draws()[0].data, grid->GetGridVertices());
    EXPECT_NE(target->Draws()[0].state.find("XoWireFrameProperty"), std::string::npos) << target->Draws()[0].state;
}

TEST(Grid2D, CopiesHaveLinesOfTheirOwn)
{
    StrongPtr<XoGrid2D> grid = new XoGrid2D("grid");
    grid->Setup(0.5f, 3);
    grid->ClearHint(XoEntity::HINT_NO_PICK);
    // The source has no parent, so nothing else would own the copy. The hint was cleared on the
    // source because a new grid starts with it set; a twin built without copying hints would show
    // it.
    StrongPtr<XoEntity> copy = grid->Copy();
    auto* twin = zeph_cast<XoGrid2D>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetLineCount(), 3);
    EXPECT_FLOAT_EQ(twin->GetSpacing(), 0.5f);
    EXPECT_NE(twin->GetGridVertices(), grid->GetGridVertices());
    EXPECT_EQ(twin->GetGridVertices()->GetVertexCount(), 28);
    EXPECT_FALSE(twin->GetHints() & XoEntity::HINT_NO_PICK) << "the hints are copied";
}

} // namespace
