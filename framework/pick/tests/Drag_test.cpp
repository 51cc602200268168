// Dragging with the pick information tool in scripted sessions of 20 ms
// frames: when a drag starts, the planes it moves objects on, Shift
// switching planes, mouse rays that miss the plane, and the moves put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PickSupport.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "framework/pick/HxPickInfo.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::Session;
using picktest::MouseAt;
using picktest::Object;
using zephTypes::Vector3;

namespace {

// The initializer runs before main and registers the environment with gtest; the variable is there
// for that call and is read nowhere.
[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

::testing::AssertionResult At(XoEntity* entity, const Vector3& p, float tolerance = 2e-3f)
{
    // The world position is recomputed first, so that the check sees the present transform rather
    // than the one of an earlier update.
    entity->UpdateWorldSpace();
    const Vector3 w = entity->GetWorldPosition();
    if ((w - p).Length() <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << entity->GetName() << " at (" << w.x << ", " << w.y << ", " << w.z
                                         << "), not (" << p.x << ", " << p.y << ", " << p.z << ")";
}

// Builds the scene and starts the tool for each test. A fatal assertion in the constructor could
// not end the test, so a failed Begin leaves ok false and the pointers null, and each test asserts
// on ok before it goes on. The session is declared before the tool and therefore outlives it.
struct DragSession {
    DragSession()
    {
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        tool = new HxPickInfo;
        user->AddInputHandler(tool);
        // Two crates 2 m below the eye, 2 m wide.
        a = Object(session.World(), "A", Vector3(0, -2, 0), 1.0f);
        // A reaches from x = -1 to 1 and B from -4 to -2, so a grab at the centre of one never
        // touches the other.
        b = Object(session.World(), "B", Vector3(-3, -2, 0), 1.0f);
        Run("frames 1\nPICKINFO START");
    }
    void Run(const std::string& script)
    {
        const hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        // Lines pile up over all calls of Run; a test that counts them clears the transcript
        // first.
        transcript.insert(transcript.end(), result.transcript.begin(), result.transcript.end());
    }
    // Grabs at one point and lets go at another.
    void Drag(const Vector3& from, const Vector3& to)
    {
        // The frame before the press lets the user pick at the new mouse position. Two held frames
        // are only 40 ms, so it is the mouse movement, not the half second of holding, that starts
        // this drag.
        Run(MouseAt(from) + "\nframes 1\nbutton down\n" + MouseAt(to) + "\nframes 2\nbutton up\nframes 1");
    }
    // Looks for the grid in the viewport's list, since a grid that exists need not be drawn. The
    // null check keeps an empty list entry from passing for a missing grid.
    bool GridDrawn() const
    {
        DViewport& viewport = user->GetSpectator()->GetViewport();
        for (int32_t i = 0; i < viewport.GetDrawableCount(); ++i)
            if (tool->GetGrid() && viewport.GetDrawableNo(i) == tool->GetGrid())
                return true;
        return false;
    }
    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    StrongPtr<HxPickInfo> tool;
    XoGroup* a = nullptr;
    XoGroup* b = nullptr;
    std::vector<std::string> transcript;
};

} // namespace

TEST(PickInfoDrag, AQuickClickMovesNothing)
{
    DragSession s;
    ASSERT_TRUE(s.ok);
    // Forty frames are 0.8 s, longer than the hold that starts a drag, but the button is already
    // up.
    s.Run(MouseAt(Vector3(0.5f, -2, 0)) + "\nframes 1\nclick\nframes 40");
    EXPECT_EQ(s.tool->GetSelected(), s.a);
    EXPECT_FALSE(s.tool->IsMoving());
    EXPECT_EQ(s.tool->GetMovedCount(), 0);
    EXPECT_EQ(s.tool->GetGrid(), nullptr);
    EXPECT_TRUE(At(s.a, Vector3(0, -2, 0)));
}

TEST(PickInfoDrag, HoldingHalfASecondShowsTheGridBeforeTheObjectMoves)
{
    DragSession s;
    ASSERT_TRUE(s.ok);
    s.Run(MouseAt(Vector3(0.5f, -2, 0)) + "\nframes 1\nbutton down\nframes 20");
    EXPECT_FALSE(s.tool->IsMoving()) << "0.4 s";
    EXPECT_FALSE(s.GridDrawn());
    s.Run("frames 6");
    EXPECT_TRUE(s.tool->IsMoving()) << "0.52 s";
    ASSERT_TRUE(s.GridDrawn());
    EXPECT_TRUE(At(s.a, Vector3(0, -2, 0))) << "the mouse has not moved";
    // The record is made when the drag starts, before any displacement.
    EXPECT_EQ(s.tool->GetMovedCount(), 1);
    // The grid lies in the horizontal plane through the grab point, one
    // tenth of the camera's distance to a cell.
    XoGeometry* grid = s.tool->GetGrid();
    EXPECT_TRUE(At(grid, Vector3(0.5f, -2, 0)));
    // From the eye at (0, 0, -10) this is the root of 0.25 + 4 + 100, about 10.21 m, so a cell
    // measures about 1.02 m.
    const float distance = (Vector3(0, 0, -10) - Vector3(0.5f, -2, 0)).Length();
    EXPECT_NEAR(grid->GetTransform().GetDeformationMatrix()[0].Length(), 0.1f * distance, 1e-3f);
    EXPECT_NEAR(grid->GetTransform().GetDirection().y, 1.0f, 1e-5f);

    // Following the mouse across the plane: the grab point stays under it.
    s.Run(MouseAt(Vector3(1.5f, -2, 3)) + "\nframes 1");
    // The grab was 0.5 m right of the centre, so the mouse at x = 1.5 puts the centre at 1.0.
    EXPECT_TRUE(At(s.a, Vector3(1.0f, -2, 3)));
    s.Run(MouseAt(Vector3(-0.5f, -2, -1)) + "\nframes 1");
    EXPECT_TRUE(At(s.a, Vector3(-1.0f, -2, -1)));
    s.Run("button up\nframes 1");
    EXPECT_FALSE(s.tool->IsMoving());
    EXPECT_FALSE(s.GridDrawn());
    EXPECT_TRUE(At(s.a, Vector3(-1.0f, -2, -1))) << "released where it was dragged";
}

TEST(PickInfoDrag, ShiftSwitchesToTheUprightPlaneWithoutAJump)
{
    DragSession s;
    ASSERT_TRUE(s.ok);
    s.Run(MouseAt(Vector3(0, -2, 0)) + "\nframes 1\nbutton down\n" + MouseAt(Vector3(1, -2, 4)) + "\nframes 2");
    ASSERT_TRUE(s.tool->IsMoving());
    ASSERT_TRUE(At(s.a, Vector3(1, -2, 4)));
    // The mouse rests during these frames, so any movement would come from the change of plane
    // alone.
    s.Run("key down 16\nframes 3");
    EXPECT_TRUE(At(s.a, Vector3(1, -2, 4))) << "no jump";
    EXPECT_NEAR(s.tool->GetPlaneNormal().z, 1.0f, 1e-5f) << "facing the camera";
    // With the normal along z, the distance is the z of the point under the mouse, 4.
    EXPECT_NEAR(s.tool->GetPlaneDistance(), 4.0f, 1e-3f);
    // This ray rises from the eye and could not meet the old plane at y = -2, so only the upright
    // plane gives this position.
    s.Run(MouseAt(Vector3(1, 0.5f, 4)) + "\nframes 1");
    EXPECT_TRUE(At(s.a, Vector3(1, 0.5f, 4))) << "up, in the upright plane";
    s.Run("key up 16\nframes 1\n" + MouseAt(Vector3(2, 0.5f, 6)) + "\nframes 1");
    EXPECT_TRUE(At(s.a, Vector3(2, 0.5f, 6))) << "the horizontal plane through the new height";
    s.Run("button up");
}

TEST(PickInfoDrag, ARayThatMissesThePlaneLeavesTheObjectInPlace)
{
    DragSession s;
    ASSERT_TRUE(s.ok);
    s.Run(MouseAt(Vector3(0, -2, 0)) + "\nframes 1\nbutton down\n" + MouseAt(Vector3(1, -2, 2)) + "\nframes 2");
    ASSERT_TRUE(At(s.a, Vector3(1, -2, 2)));
    s.transcript.clear();
    // Above the horizon the ray meets the plane below the eye only behind
    // the viewer; on the horizon it runs along the plane.
    s.Run("mouse 0.2 0.5\nframes 3\nmouse 0.2 0\nframes 2");
    EXPECT_TRUE(At(s.a, Vector3(1, -2, 2)));
    int lines = 0;
    for (const std::string& line : s.transcript)
        lines += line.find("does not meet the drag plane") != std::string::npos ? 1 : 0;
    // Five frames at two mouse positions miss the plane, yet the tool writes a single line.
    EXPECT_EQ(lines, 1) << "one debug line until the ray meets the plane again";
    s.Run(MouseAt(Vector3(0, -2, 1)) + "\nframes 1");
    EXPECT_TRUE(At(s.a, Vector3(0, -2, 1)));
    s.Run("button up");
}

TEST(PickInfoDrag, LockPutsEveryDraggedObjectBackOnce)
{
    DragSession s;
    ASSERT_TRUE(s.ok);
    s.Drag(Vector3(0, -2, 0), Vector3(0, -2, 3));
    s.Drag(Vector3(-3, -2, 0), Vector3(-2, -2, 2));
    // A is dragged a second time from where the first drag left it. Its record must keep the first
    // start, z = 0 and not 3, for LOCK to bring it home.
    s.Drag(Vector3(0, -2, 3), Vector3(1, -2, 5));
    ASSERT_TRUE(At(s.a, Vector3(1, -2, 5)));
    ASSERT_TRUE(At(s.b, Vector3(-2, -2, 2)));
    EXPECT_EQ(s.tool->GetMovedCount(), 2) << "one record per object";
    EXPECT_TRUE(s.tool->EntCacheContains(s.a));
    s.Run("PICKINFO LOCK\nframes 1");
    EXPECT_TRUE(At(s.a, Vector3(0, -2, 0)));
    EXPECT_TRUE(At(s.b, Vector3(-3, -2, 0)));
    EXPECT_EQ(s.tool->GetMovedCount(), 0);
    // Locked, the tool neither clicks nor drags.
    s.Run(MouseAt(Vector3(0, -2, 0)) + "\nframes 1\nbutton down\n" + MouseAt(Vector3(0, -2, 3)) + "\nframes 30");
    EXPECT_TRUE(At(s.a, Vector3(0, -2, 0)));
    s.Run("button up\nPICKINFO UNLOCK");

    // A dragged object deleted meanwhile is skipped.
    s.Drag(Vector3(-3, -2, 0), Vector3(-3, -2, 4));
    s.Drag(Vector3(0, -2, 0), Vector3(0, -2, 1));
    EXPECT_EQ(s.tool->GetMovedCount(), 2);
    // This ends the object, so s.b must not be used from here on.
    s.b->SetParent(nullptr);
    s.Run("PICKINFO STOP");
    EXPECT_TRUE(At(s.a, Vector3(0, -2, 0)));
    EXPECT_EQ(s.tool->GetMovedCount(), 0);
}

TEST(PickInfoDrag, ADragStartsOnlyFromThePressThatGrabbed)
{
    DragSession s;
    ASSERT_TRUE(s.ok);
    s.Run(MouseAt(Vector3(0, -2, 0)) + "\nframes 1\nclick");
    ASSERT_EQ(s.tool->GetSelected(), s.a);
    // A press that another handler took never reaches the tool: the
    // selected object stays where it is.
    s.user->GetInput().SetKeyDown(1);
    s.Run(MouseAt(Vector3(0, -2, 4)) + "\nframes 30");
    s.user->GetInput().SetKeyUp(1);
    EXPECT_TRUE(At(s.a, Vector3(0, -2, 0)));
    EXPECT_EQ(s.tool->GetMovedCount(), 0);
}
