// The pick information tool in scripted sessions: its words and replies,
// clicks that select and report, measuring, the object report, and the
// words that act on the selection with the origins they need.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PickSupport.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/object/ObjectHandles.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoLODGroup.h"
#include "framework/pick/HxPickInfo.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::Session;
using picktest::MouseAt;
using picktest::Object;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

// Adds the tool without starting it, so that each test sends START itself and sees the reply. Run
// goes through the script, while Say hands a text with a chosen origin straight to the user. As in
// any such fixture, a failed Begin shows only in ok, which the tests assert on first.
struct ToolSession {
    ToolSession()
    {
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        tool = new HxPickInfo;
        user->AddInputHandler(tool);
        // Drops what the start of the session wrote, so that the first comparison holds only the
        // test's own lines.
        session.TakeTranscript();
    }
    // The script's transcript without its echoes of script lines.
    std::vector<std::string> Run(const std::string& script)
    {
        const hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        // The lines come back as recorded: "> " before a script line, "TEXT " before a text sent
        // to the front end, "DEBUG: " before a debug line, and "consumed" when a handler took the
        // input.
        return result.transcript;
    }
    // What the front end heard of a text with an origin.
    std::vector<std::string> Say(const char* text, HxOrigin origin)
    {
        // No script is involved, so the result has neither "> " lines nor "consumed". It does hold
        // whatever was written since the transcript was last taken; tests that call Select
        // directly empty it first.
        user->OnText(text, origin);
        return session.TakeTranscript();
    }
    // Compares addresses and never looks into the process, so it can also be asked about a cross
    // that the tool has already dropped.
    bool Drawn(XoProcess* process) const
    {
        DViewport& viewport = user->GetSpectator()->GetViewport();
        for (int32_t i = 0; i < viewport.GetDrawableCount(); ++i)
            if (viewport.GetDrawableNo(i) == process)
                return true;
        return false;
    }
    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    StrongPtr<HxPickInfo> tool;
};

// A line shorter than the prefix compares unequal and is kept; an empty prefix would drop every
// line.
std::vector<std::string> Without(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) != 0)
            kept.push_back(line);
    return kept;
}

// Asks the entity manager rather than the tool, so that the expected path has a source of its own.
// The text is copied into the returned string.
std::string Path(XoEntity* entity)
{
    auto* entities = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD));
    return entities->GetPath(entity).c_str();
}

} // namespace

// The tool's name must match in case, the word after it need not. A TEXT line appears only when
// the active state really changes, whereas "consumed" follows every line addressed to the tool,
// even one with an unknown word.
TEST(PickInfo, StartingStoppingAndLocking)
{
    ToolSession s;
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.Run("pickinfo START\n"
                    "PICKINFO start\n"
                    "PICKINFO START\n"
                    "PICKINFO LOCK\n"
                    "PICKINFO LOCK\n"
                    "PICKINFO UNLOCK\n"
                    "PICKINFO STOP\n"
                    "PICKINFO stop\n"
                    "PICKINFO Active\n"
                    "PICKINFO INACTIVE\n"
                    "PICKINFO START please\n"
                    "PICKINFO UNSELECT\n"),
              (std::vector<std::string>{
                  "> pickinfo START",                                        // not a word of this tool
                  "> PICKINFO start", "TEXT PICKINFO ACTIVE", "consumed",    //
                  "> PICKINFO START", "consumed",                            // active already
                  "> PICKINFO LOCK", "TEXT PICKINFO INACTIVE", "consumed",   //
                  "> PICKINFO LOCK", "consumed",                             //
                  "> PICKINFO UNLOCK", "TEXT PICKINFO ACTIVE", "consumed",   //
                  "> PICKINFO STOP", "TEXT PICKINFO INACTIVE", "consumed",   //
                  "> PICKINFO stop", "consumed",                             // needs the tool active
                  "> PICKINFO Active", "TEXT PICKINFO ACTIVE", "consumed",   //
                  "> PICKINFO INACTIVE", "TEXT PICKINFO INACTIVE", "consumed", //
                  "> PICKINFO START please", "consumed",                     // no word
                  "> PICKINFO UNSELECT", "consumed",                         // inactive
              }));
    // Started while locked: active only once unlocked.
    EXPECT_EQ(s.Run("PICKINFO LOCK\nPICKINFO START\nPICKINFO UNLOCK\n"),
              (std::vector<std::string>{"> PICKINFO LOCK", "consumed", "> PICKINFO START", "consumed",
                                        "> PICKINFO UNLOCK", "TEXT PICKINFO ACTIVE", "consumed"}));
    // The tool was inactive before this LOCK, so the ACTIVE reply at UNLOCK can only come from the
    // START that was remembered meanwhile.
    EXPECT_TRUE(s.tool->IsActive());
}

TEST(PickInfo, MeasuringTwoPoints)
{
    ToolSession s;
    ASSERT_TRUE(s.ok);
    // The wall reaches 4 m to each side in the plane z = 0, so both points, 1.5 m apart, lie on
    // it.
    Object(s.session.World(), "Wall", Vector3(0, 0, 0), 4.0f);
    const std::string p0 = MouseAt(Vector3(0, 0, 0));
    const std::string p1 = MouseAt(Vector3(1.5f, 0, 0));
    // A frame after each move: the user picks under the mouse once a frame.
    EXPECT_EQ(s.Run("PICKINFO START\nPICKINFO MEASURE ON\nPICKINFO measure on\n" + p0 + "\nframes 1\nclick\n" + p1 +
                    "\nframes 1\nclick\n"),
              (std::vector<std::string>{"> PICKINFO START", "TEXT PICKINFO ACTIVE", "consumed",
                                        "> PICKINFO MEASURE ON", "TEXT PICKINFO MEASURE ON", "consumed",
                                        "> PICKINFO measure on", "consumed", "> " + p0, "> frames 1", "> click",
                                        "consumed", "> " + p1, "> frames 1", "> click",
                                        "TEXT PICKINFO MEASURE Point 1: 0,0,0 \nPoint 2: 1500,0,0 \n"
                                        "Distance: 1500 mm\nDifference: 1500,0,0 \n",
                                        "consumed"}));
    // Both crosses must exist before their names are read, hence the fatal checks.
    ASSERT_NE(s.tool->GetCross1(), nullptr);
    ASSERT_NE(s.tool->GetCross2(), nullptr);
    EXPECT_STREQ(s.tool->GetCross1()->GetName(), "PickInfo MeasureCross 1");
    EXPECT_STREQ(s.tool->GetCross2()->GetName(), "PickInfo MeasureCross 2");
    EXPECT_TRUE(s.Drawn(s.tool->GetCross1()));
    EXPECT_TRUE(s.Drawn(s.tool->GetCross2()));

    // A third click starts a new measurement without a reply.
    XoGroup* old_second = s.tool->GetCross2();
    // The mouse still rests on the second point, so the new measurement begins there: the first
    // cross is set anew and the second is gone until the next click.
    EXPECT_EQ(s.Run("click"), (std::vector<std::string>{"> click", "consumed"}));
    EXPECT_EQ(s.tool->GetCross2(), nullptr);
    EXPECT_NE(s.tool->GetCross1(), nullptr);
    EXPECT_FALSE(s.Drawn(old_second));
    // Any word of the tool ends measuring and clears the crosses.
    XoGeometry* first = s.tool->GetCross1();
    // INFO has no reply of its own here, because clicks while measuring select nothing. Only the
    // end of measuring is announced.
    EXPECT_EQ(s.Run("PICKINFO INFO"), (std::vector<std::string>{"> PICKINFO INFO", "TEXT PICKINFO MEASURE OFF",
                                                                "consumed"}));
    EXPECT_FALSE(s.Drawn(first));
    EXPECT_EQ(s.tool->GetCross1(), nullptr);
    EXPECT_FALSE(s.tool->IsMeasuring());
}

TEST(PickInfo, MeasureReports)
{
    // Each case gives two points in metres and the text in millimetres, ordered x, z, y. In the
    // third case the difference is (2, -1, 0), its length is the root of 5, or 2236 mm, and it
    // prints as 2000,0,1000. In the last, 0.4 mm rounds to 0 and 0.6 mm to 1, while the distance
    // of 0.2 mm rounds to 0: every figure is rounded for itself, not computed from the rounded
    // points.
    const struct {
        Vector3 a, b;
        const char* text;
    } cases[] = {
        // The old figure was 1499: 1.5 x 999.99994 truncated.
        {{0, 0, 0}, {1.5f, 0, 0}, "Point 1: 0,0,0 \nPoint 2: 1500,0,0 \nDistance: 1500 mm\nDifference: 1500,0,0 \n"},
        // Differences are absolute; ground coordinates first, height last.
        {{1.5f, 0, 0}, {0, 0, 0}, "Point 1: 1500,0,0 \nPoint 2: 0,0,0 \nDistance: 1500 mm\nDifference: 1500,0,0 \n"},
        {{-1, 0.5f, 2}, {1, -0.5f, 2},
         "Point 1: -1000,2000,500 \nPoint 2: 1000,2000,-500 \nDistance: 2236 mm\nDifference: 2000,0,1000 \n"},
        {{0.0004f, 0, 0}, {0.0006f, 0, 0}, "Point 1: 0,0,0 \nPoint 2: 1,0,0 \nDistance: 0 mm\nDifference: 0,0,0 \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HxPickInfo::MeasureReport(c.a, c.b), std::string("PICKINFO MEASURE ") + c.text);
    }
}

TEST(PickInfo, TheReportOfAnEntityUnderLevelsABillboardAndAnAnimatedGroup)
{
    ToolSession s;
    ASSERT_TRUE(s.ok);
    // world > Turntable (animated) > Board (billboard) > Levels (LOD) >
    // Chair > seat (passes picks on).
    auto* turntable = new XoGroup("Turntable", s.session.World());
    // The report puts the height last, so (1, 2, 3) is expected as 1.000, 3.000, 2.000.
    turntable->MoveTo(1.0f, 2.0f, 3.0f);
    // Angles are set in radians and reported in degrees in another order: 0.25 becomes -14.3 in
    // first place and 0.5 becomes 28.6 in last. The negated first figure is also why an unturned
    // object shows -0.0.
    turntable->SetEuler(0.5f, 0.25f, 0.0f);
    turntable->ScaleTo(2.0f);
    StrongPtr<XoKeyFrameController> animation = new XoKeyFrameController;
    turntable->SetController(animation);
    // The time is set in milliseconds and reported in seconds, so 1500 reads as 1.5.
    animation->SetTime(1500);
    auto* board = new XoBillBoardGroup("Board", turntable);
    auto* levels = new XoLODGroup("Levels", board);
    auto* chair = new XoGroup("Chair");
    // Chair was made without a parent; this call is what puts it under Levels, as the path below
    // confirms. Its limit of 5 and the next level's 50 return in the LOD line, with 0 as the near
    // end of the first level.
    levels->SetMaxDistance(chair, 5.0f);
    levels->SetMaxDistance(new XoGroup("Far"), 50.0f);
    chair->SetProperty("Maker", "Orvane");
    chair->SetProperty("Info", "a chair");
    auto* seat = picktest::Square(chair, "seat", 0.5f);
    seat->SetHint(0x80);
    // Room belongs to Chair's parent, so it is expected among the debug lines only and not in the
    // text for the front end.
    levels->SetProperty("Room", "3");

    std::vector<std::string> debug;
    // One call yields both the text and the debug lines. The text gives absolute values only. The
    // debug lines add the relative ones, which are zero with scale 1, because Board, Levels and
    // Chair were never moved and the whole placement comes from Turntable.
    const std::string text = HxPickInfo::ObjectReport(chair, seat, Vector3(1.0f, 2.0f, 3.5f), &debug);
    const std::string path = Path(chair);
    // Checked literally once, so that the expectations below may build on the variable.
    EXPECT_EQ(path, "$$SCENE\\Turntable\\Board\\Levels\\Chair");
    EXPECT_EQ(text, "PICKINFO OBJECTINFO Name: Chair\n"
                    "     Path: " + path + " \n"
                    "LOD (0.0 -  5.000 - 50.000)\n"
                    "Billboard\n"
                    "Animated (time:        1.5)\n"
                    "Position:   1.000,   3.000,   2.000 m \n"
                    "Rotation: -14.3,  0.0, 28.6 degrees \n"
                    "Scale:  2.000 \n"
                    "Properties:\n"
                    "Maker=Orvane \n"
                    "Info=a chair \n");
    EXPECT_EQ(debug, (std::vector<std::string>{
                         "NODE Name: Chair",
                         "     Absolute Pick:   1.000,   3.500,   2.000 m",
                         "     Path: " + path,
                         "     This NODE has LOD (Range: 0.000 -  5.000 - 50.000)",
                         "     This NODE is a billboard",
                         "     This NODE is a animated (Current time:        1.5)",
                         "     Relative Position:   0.000,   0.000,   0.000 m",
                         "     Relative Rotation: -0.0,  0.0,  0.0 degrees",
                         "     Relative Scale:  1.000",
                         "     Absolute Position:   1.000,   3.000,   2.000 m",
                         "     Absolute Rotation: -14.3,  0.0, 28.6 degrees",
                         "     Absolute Scale:  2.000",
                         "     Max Properties:",
                         "        Maker=Orvane",
                         "        Info=a chair",
                         "     Parent Max Properties:",
                         "        Room=3",
                     }));

    // A plain object: none of the three lines, no property.
    auto* plain = Object(s.session.World(), "Plain", Vector3(0, 0, 0), 1.0f);
    // Emptied so that the lines counted from the end belong to the second report.
    debug.clear();
    EXPECT_EQ(HxPickInfo::ObjectReport(plain, plain->GetChildNo(0), Vector3(0, 0, 0), &debug),
              "PICKINFO OBJECTINFO Name: Plain\n     Path: $$SCENE\\Plain \nPosition:   0.000,   0.000,   0.000 m \n"
              "Rotation: -0.0,  0.0,  0.0 degrees \nScale:  1.000 \nProperties:\n");
    // The world is its parent, without properties.
    ASSERT_GE(debug.size(), 4u);
    // Stepping back four lines is valid only after the size check above; with fewer lines it would
    // leave the vector.
    EXPECT_EQ(std::vector<std::string>(debug.end() - 4, debug.end()),
              (std::vector<std::string>{"     Max Properties:", "        <no property>", "     Parent Max Properties:",
                                        "        <no property>"}));
}

TEST(PickInfo, AClickSelectsReportsAndNamesTheObjectByItsHandle)
{
    ToolSession s;
    ASSERT_TRUE(s.ok);
    XoGroup* box = Object(s.session.World(), "Box", Vector3(0, 0, 0), 1.0f);
    s.Run("frames 1\nPICKINFO START\n" + MouseAt(Vector3(0.5f, 0.5f, 0)));

    // The debug lines of the report have a test of their own and are left out here.
    std::vector<std::string> heard = Without(s.Run("click"), "DEBUG: ");
    // Taken while the object lives: the click has to send this same number, and it is looked up
    // again after the deletion.
    const std::string handle = std::to_string(zeph_GetObjectHandle(box));
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[0], "> click");
    // Forty characters reach just past the name to the indent of the path line, enough to tell
    // which object was reported; the full text is compared in the test before.
    EXPECT_EQ(heard[1].substr(0, 40), "TEXT PICKINFO OBJECTINFO Name: Box\n     ");
    EXPECT_EQ(heard[2], "TEXT PICKINFO SELECTED");
    EXPECT_EQ(heard[3], "TEXT entity:clicked:" + handle);
    EXPECT_EQ(heard[4], "consumed");
    EXPECT_EQ(s.tool->GetSelected(), box);
    // The pick hits the face, which passes it on to its group: the group becomes the selection and
    // the face is remembered as the leaf.
    EXPECT_EQ(s.tool->GetSelectedLeaf(), box->GetChildNo(0));
    // Highlighting works by giving the group the tool's own render state, so deselecting has to
    // put the former one back, here null.
    EXPECT_EQ(box->GetRenderState(), s.tool->GetHighlightState());
    EXPECT_EQ(zeph_GetObjectByHandle(static_cast<uint32_t>(std::stoul(handle))), box);

    // The selected object again: deselected, no "entity:clicked:".
    heard = Without(s.Run("click"), "DEBUG: ");
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[1].substr(0, 34), "TEXT PICKINFO OBJECTINFO Name: Box");
    EXPECT_EQ(heard[2], "TEXT PICKINFO UNSELECTED");
    EXPECT_EQ(heard[3], "consumed");
    EXPECT_EQ(s.tool->GetSelected(), nullptr);
    EXPECT_EQ(box->GetRenderState(), nullptr) << "its own state back";

    // Selected again, then a click on nothing: deselected, the click goes on.
    s.Run("click");
    // The box ends at about 0.17 across and 0.23 up in mouse units, so 0.9 is well beside it. The
    // missing "consumed" shows that the tool did not take the click.
    EXPECT_EQ(s.Run("mouse 0.9 0.9\nframes 1\nclick"),
              (std::vector<std::string>{"> mouse 0.9 0.9", "> frames 1", "> click", "TEXT PICKINFO UNSELECTED"}));

    // After the object's deletion its number names nothing.
    box->SetParent(nullptr);
    EXPECT_EQ(zeph_GetObjectByHandle(static_cast<uint32_t>(std::stoul(handle))), nullptr);
}

TEST(PickInfo, WordsOnTheSelection)
{
    ToolSession s;
    ASSERT_TRUE(s.ok);
    XoGroup* world = s.session.World();
    XoGroup* lone = Object(world, "Lone", Vector3(-2, 0, 0), 0.5f);
    auto* shelf = new XoGroup("Shelf", world);
    auto* pass = new XoGroup("Pass", shelf);
    // With this hint Pass is skipped on the way up, so the parent to select for Book is Shelf.
    pass->SetHint(0x80);
    XoGroup* book = Object(pass, "Book", Vector3(2, 0, 0), 0.5f);
    book->SetProperty("InfoText", "red cover");
    s.Run("frames 1\nPICKINFO START");

    // At the root's child, SELECTPARENT changes nothing.
    s.tool->Select(lone, nullptr);
    // Select reports to the front end as well; those lines must not mix with the reply under test.
    s.session.TakeTranscript();
    EXPECT_EQ(s.Say("PICKINFO SELECTPARENT", HxOrigin::Local), std::vector<std::string>{});
    EXPECT_EQ(s.tool->GetSelected(), lone);
    // Up past a group that passes events on.
    s.tool->Select(book, book->GetChildNo(0));
    s.session.TakeTranscript();
    EXPECT_EQ(s.Say("PICKINFO INFO", HxOrigin::Session),
              std::vector<std::string>{"TEXT PICKINFO INFO Object: \"" + Path(book) +
                                       "\"\nInfoText=red cover\nLeaf: \"Book face\"\n"});
    // Moving the selection up is a full change, with the old object deselected before the new one
    // is selected.
    EXPECT_EQ(s.Say("PICKINFO SELECTPARENT", HxOrigin::Local),
              (std::vector<std::string>{"TEXT PICKINFO UNSELECTED", "TEXT PICKINFO SELECTED"}));
    EXPECT_EQ(s.tool->GetSelected(), shelf);
    // The new selection came from a word and not from a pick, so there is no leaf.
    EXPECT_EQ(s.tool->GetSelectedLeaf(), nullptr);

    // TOGGLEHIDE twice leaves it shown and the list as it was.
    s.Say("PICKINFO TOGGLEHIDE", HxOrigin::Local);
    EXPECT_TRUE(shelf->IsHidden());
    EXPECT_EQ(s.tool->GetHiddenCount(), 1);
    s.Say("PICKINFO togglehide", HxOrigin::Local);
    EXPECT_FALSE(shelf->IsHidden());
    EXPECT_EQ(s.tool->GetHiddenCount(), 0);
    // UNHIDEALL shows every hidden object, also one deselected meanwhile.
    s.Say("PICKINFO TOGGLEHIDE", HxOrigin::Local);
    // Selecting another object must not show Shelf again or take it off the hidden list, hence the
    // count of 2 after the next word.
    s.tool->Select(lone, nullptr);
    s.Say("PICKINFO TOGGLEHIDE", HxOrigin::Local);
    EXPECT_EQ(s.tool->GetHiddenCount(), 2);
    s.Say("PICKINFO UNHIDEALL", HxOrigin::Local);
    EXPECT_FALSE(shelf->IsHidden());
    EXPECT_FALSE(lone->IsHidden());
    EXPECT_EQ(s.tool->GetHiddenCount(), 0);

    // The property pages are local words.
    EXPECT_EQ(s.Say("PICKINFO PP", HxOrigin::Page),
              std::vector<std::string>{"DEBUG: \"PICKINFO PP\" refused: origin page"});
    // Lone was selected with a null leaf: the word is accepted from this origin, but has nothing
    // to act on and gives no reply.
    EXPECT_EQ(s.Say("PICKINFO PPLEAF", HxOrigin::Local), std::vector<std::string>{}) << "no leaf";

    // DELETE asks; DELETEYES removes, from a page but not from a model.
    const auto handle = zeph_GetObjectHandle(lone);
    EXPECT_EQ(s.Say("PICKINFO DELETE", HxOrigin::Session), std::vector<std::string>{"TEXT PICKINFO DELETE?"});
    EXPECT_EQ(lone->GetParent(), world);
    EXPECT_EQ(s.Say("PICKINFO DELETEYES", HxOrigin::Model),
              std::vector<std::string>{"DEBUG: \"PICKINFO DELETEYES\" refused: origin model"});
    // A refused word must have no effect, so the object is still in the world.
    EXPECT_EQ(lone->GetParent(), world);
    EXPECT_EQ(s.Say("PICKINFO DELETEYES", HxOrigin::Page), std::vector<std::string>{"TEXT PICKINFO UNSELECTED"});
    // Looked up by number, because the pointer must not be used once the object is gone.
    EXPECT_EQ(zeph_GetObjectByHandle(handle), nullptr) << "removed from the world and gone";
    EXPECT_EQ(s.tool->GetSelected(), nullptr);
    // Words on the selection do nothing without one.
    EXPECT_EQ(s.Say("PICKINFO DELETE", HxOrigin::Local), std::vector<std::string>{});
}

TEST(PickInfo, ASelectedObjectDeletedIsForgotten)
{
    ToolSession s;
    ASSERT_TRUE(s.ok);
    XoGroup* box = Object(s.session.World(), "Box", Vector3(0, 0, 0), 1.0f);
    s.Run("PICKINFO START");
    s.tool->Select(box, nullptr);
    // The object goes without any word to the tool. From then on the selection has to read as null
    // and not as the old address, and UNSELECT has nothing left to announce.
    box->SetParent(nullptr);
    EXPECT_EQ(s.tool->GetSelected(), nullptr);
    s.session.TakeTranscript();
    EXPECT_EQ(s.Say("PICKINFO UNSELECT", HxOrigin::Local), std::vector<std::string>{});
    // The tool's end with a hidden object shows it again.
    XoGroup* kept = Object(s.session.World(), "Kept", Vector3(0, 0, 0), 1.0f);
    s.tool->Select(kept, nullptr);
    s.Say("PICKINFO TOGGLEHIDE", HxOrigin::Local);
    ASSERT_TRUE(kept->IsHidden());
    // The handler is taken out of the user before the last line drops the test's own reference, so
    // that the tool really ends here. The object stays in the world and can be checked afterwards
    // for both traces of the tool, hiding and highlight.
    s.user->RemoveInputHandler(s.tool);
    s.tool = nullptr;
    EXPECT_FALSE(kept->IsHidden());
    EXPECT_EQ(kept->GetRenderState(), nullptr);
}
