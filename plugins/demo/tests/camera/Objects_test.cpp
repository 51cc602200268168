// The demo camera's object commands and click highlighting in a scripted
// session: command in, reply out, and the objects' poses, parents, looks and
// visibility afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/kernel/ZephResources.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/user/tests/PickScene.h"
#include "plugins/demo/tests/camera/DemoSession.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using zephTypes::Vector3;

namespace {

// Degrees in one radian, 180 / pi; the entity gives its angles in radians.
constexpr float kDegrees = 57.29578f;

// Takes the position in scene order x, y, z and passes it on unchanged. The replies to GETPIVOT
// swap the last two, so the numbers in the tests look different from those given here.
XoGroup* Group(XoGroup* parent, const char* name, Vector3 at = {0.0f, 0.0f, 0.0f})
{
    auto* group = new XoGroup(name, parent);
    group->MoveTo(at);
    return group;
}

} // namespace

// Moves with a time below 0.001 are applied within the command, longer ones are only noted. The
// steps build on each other, since each starts from the pose the last one left.
TEST(ObjectCommands, LocationActsAtOnceOnlyBelowOneMillisecond)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    XoGroup* chair = Group(s.session.World(), "chair");
    // An unknown name falls back to the last target. None has been set yet, so the command is
    // consumed and the chair stays where it is.
    EXPECT_EQ(s.Replies("LOCATION 0 nothing ABSOLUTE 1 2 3"), Lines{"consumed"});
    EXPECT_EQ(chair->GetPosition(), Vector3(0.0f, 0.0f, 0.0f)) << "no earlier target";

    s.Replies("LOCATION 0 chair ABSOLUTE 1 2 3");
    EXPECT_EQ(chair->GetPosition(), Vector3(1.0f, 2.0f, 3.0f));
    s.Replies("LOCATION 2 chair ABSOLUTE 5 5 5");
    EXPECT_EQ(chair->GetPosition(), Vector3(1.0f, 2.0f, 3.0f)) << "a timed move is only recorded";
    EXPECT_TRUE(s.camera->GetObjectCommands().IsMovePending());
    // A time of 0.0009 is just below the limit. The name is unknown, so the chair moves again: (1,
    // 2, 3) plus (1, 0, -1) is (2, 2, 2). The waiting move to (5, 5, 5) has no part in the sum.
    s.Replies("LOCATION 0.0009 nothing RELATIVE 1 0 -1");
    EXPECT_EQ(chair->GetPosition(), Vector3(2.0f, 2.0f, 2.0f)) << "an unknown name acts on the last target";
    s.Replies("LOCATION 0 chair SCALE 2 3 4");
    // LOCATION takes its numbers in scene order, so the second one, 3, is the scale along y.
    EXPECT_FLOAT_EQ(chair->GetTransform()._ScaleNU().y, 3.0f);

    // Out of range angles are shifted by one turn only: 370 becomes 10 and -30 becomes 330, but
    // 800 becomes 440 and not 80.
    const struct {
        const char* angle;
        float degrees;
    } turns[] = {{"370", 10.0f}, {"-30", 330.0f}, {"800", 440.0f}, {"90", 90.0f}};
    for (const auto& turn : turns) {
        s.Replies(std::string("LOCATION 0 chair ROTZ ") + turn.angle);
        EXPECT_NEAR(chair->GetAz() * kDegrees, turn.degrees, 0.01f) << turn.angle;
    }
    // ROTZ takes degrees; here 0.5 arrives unchanged as an angle in radians.
    s.Replies("LOCATION 0 chair ABSOLUTEROT 0.5 0 0");
    EXPECT_NEAR(chair->GetAz(), 0.5f, 1e-5f) << "the numbers as given";
}

TEST(ObjectCommands, SetParentPivotScaleAndVolume)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    XoGroup* world = s.session.World();
    XoGroup* room = Group(world, "room", {1.0f, 0.0f, 0.0f});
    Group(room, "lamp");
    XoGroup* chair = Group(world, "chair", {1.0f, 2.0f, 3.0f});
    chair->ScaleTo(Vector3(2.0f, 3.0f, 4.0f));
    Group(world, "inside", {0.5f, 0.25f, 0.75f});
    // Its x of 1.0 lies exactly on the box face at 1000 thousandths, so it must be left out of the
    // volume reply.
    Group(world, "onface", {1.0f, 0.5f, 0.5f});
    // A frame passes between placing the groups and asking for their poses, as it does again after
    // SETPARENT.
    s.Run("frames 1");

    // The reply gives x, z, y: the chair at (1, 2, 3) is reported as 1 3 2, and its scale (2, 3,
    // 4) as 2 4 3.
    EXPECT_EQ(s.Replies("GETPIVOT chair"), (Lines{"consumed", "TEXT PIVOT chair 1.000000 3.000000 2.000000"}));
    EXPECT_EQ(s.Replies("GETPIVOT nothing"), Lines{"consumed"});
    EXPECT_EQ(s.Replies("GETSCALE chair"), (Lines{"consumed", "TEXT SCALE chair 2.000000 4.000000 3.000000"}));

    // Box in thousandths: minimum x, z, y, then maximum x, z, y; strict.
    EXPECT_EQ(s.Replies("OBJECTINVOL 0 0 0 1000 1000 1000 chair onface nothing inside"),
              (Lines{"consumed", "TEXT OBJINVOLUMN inside "}));
    // The box now ends at 0.001, so no object is inside. The reply still comes, with the keyword
    // and its blank but no name.
    EXPECT_EQ(s.Replies("OBJECTINVOL 0 0 0 1 1 1 inside"), (Lines{"consumed", "TEXT OBJINVOLUMN "}));

    // With an unknown first name nothing is moved, and the command is consumed without the OK
    // line.
    EXPECT_EQ(s.Replies("SETPARENT nothing chair"), Lines{"consumed"});
    EXPECT_EQ(chair->GetParent(), world);
    // The first name picks the new parent indirectly: the chair goes under the lamp's parent, the
    // room, not under the lamp. A name that does not exist is passed over and the reply is still
    // OK.
    EXPECT_EQ(s.Replies("SETPARENT lamp chair missing"), (Lines{"consumed", "TEXT SETPARENT OK"}));
    EXPECT_EQ(chair->GetParent(), room);
    s.Run("frames 1");
    // The room stands at x 1, so an unchanged world position of 1 means that the chair's own x has
    // become 0.
    EXPECT_EQ(s.Replies("GETPIVOT chair"), (Lines{"consumed", "TEXT PIVOT chair 1.000000 3.000000 2.000000"}))
        << "the world pose is kept";
}

// Forty names of at least 15 characters come to more than 600, well past the limit of 255. The
// reply must therefore be shortened, and at a blank rather than inside a name.
TEST(ObjectCommands, VolumeReplyEndsWithTheLastWholeName)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    std::string names;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "object_number_" + std::to_string(i);
        Group(s.session.World(), name.c_str(), {0.5f, 0.5f, 0.5f});
        names += " " + name;
    }
    s.Run("frames 1");
    // The command itself is cut at 255: the names that reach the camera.
    const Lines replies = s.Replies("OBJECTINVOL 0 0 0 1000 1000 1000" + names);
    ASSERT_EQ(replies.size(), 2u);
    // Drops the five characters of "TEXT ", which are not part of the limited length.
    const std::string reply = replies[1].substr(5);
    EXPECT_LE(reply.size(), 255u);
    EXPECT_TRUE(reply.ends_with(" ")) << reply;
    EXPECT_TRUE(reply.starts_with("OBJINVOLUMN object_number_0 object_number_1 ")) << reply;
}

// The list of frames is named by a property of the object and searched for along the folders in
// TextureDir. The second half follows one record through start, stop and a second start.
TEST(ObjectCommands, AnimatedTextureListsAlongTextureDir)
{
    demotest::TempDir folders;
    // Only folder "b" is created, although "a" comes first in TextureDir, so the search has to go
    // on past a folder that does not exist.
    fs::create_directories(folders.Path() / "b");
    // Leading blanks, a tab, both kinds of line end and an empty line are mixed on purpose.
    // Exactly two clean names are expected from them.
    std::ofstream(folders.Path() / "b" / "frames.txt") << "  red.bmp \r\n\r\n\tblue.bmp\n";
    hxtest::SessionOptions options = DemoSession::Options();
    const std::string a = (folders.Path() / "a").string(), b = (folders.Path() / "b").string();
    // Set before the session is made, which takes the variables from its options. Folders are
    // separated by a semicolon and end with a slash.
    options.variables = {{"TextureDir", a + "/;" + b + "/"}};
    DemoSession s(options);
    ASSERT_TRUE(s.ok);
    XoGroup* world = s.session.World();
    XoGeometry* sign = picktest::Square(world, "sign", 1.0f);
    sign->SetProperty("ANITEXTURE", "frames.txt");
    auto* map = new XoTextureProperty;
    map->SetMap(0, zeph_CreateTexture("start"));
    sign->CreateRenderState()->SetRenderProperty(map);
    XoGeometry* plain = picktest::Square(world, "plain", 1.0f);
    // This object has a list too but was given no texture, so START has nothing to switch and
    // makes no record.
    plain->SetProperty("ANITEXTURE", "frames.txt");

    EXPECT_EQ(s.Replies("ANITEXTURE sign STOP 1"), Lines{"consumed"});
    EXPECT_EQ(s.camera->GetObjectCommands().GetTextures().Count(), 0) << "never started";
    s.Replies("ANITEXTURE plain START 1 2");
    EXPECT_EQ(s.camera->GetObjectCommands().GetTextures().Count(), 0) << "no texture to switch";

    s.Replies("ANITEXTURE sign START 0.5 3");
    const auto& textures = s.camera->GetObjectCommands().GetTextures();
    ASSERT_EQ(textures.Count(), 1);
    ASSERT_EQ(textures[0].frames.Count(), 2);
    EXPECT_EQ(textures[0].frames[0], "red.bmp");
    EXPECT_EQ(textures[0].frames[1], "blue.bmp");
    EXPECT_EQ(textures[0].cycle_limit, 3);
    EXPECT_TRUE(textures[0].playing);

    // The number after STOP is a frame index counted from 0, so 1 shows the second name,
    // "blue.bmp".
    s.Replies("ANITEXTURE sign STOP 1");
    EXPECT_FALSE(textures[0].playing);
    EXPECT_STREQ(map->GetMap(0)->GetTexture()->GetFilename(), "blue.bmp");
    s.Replies("ANITEXTURE sign STOP 7");
    EXPECT_STREQ(map->GetMap(0)->GetTexture()->GetFilename(), "blue.bmp") << "outside the list: nothing shown";
    // Starting again changes the interval in the existing record. A second record for the same
    // object would raise the count to 2.
    s.Replies("ANITEXTURE sign START 2");
    EXPECT_EQ(textures.Count(), 1) << "the record is reused";
    EXPECT_FLOAT_EQ(textures[0].interval, 2.0f);
}

namespace {

// A box before the camera under a parent carrying the record key and the
// click look, and a second pair for swapping.
struct ClickScene {
    // The key and the look are set on the parent while the click lands on the box, so both must be
    // found by going up from the object that was hit. The box's own render state is kept for
    // comparing later.
    explicit ClickScene(DemoSession& s)
    {
        XoGroup* world = s.session.World();
        parent = Group(world, "desk");
        parent->SetProperty("HxDBRecord", "42");
        parent->SetProperty("CLICKOBJECT", "RGB 0 1 0");
        box = picktest::Square(parent, "box", 1.0f);
        look = box->CreateRenderState();
        s.Run("frames 1");
    }
    // Plain pointers, good only while the desk is in the world; the unloading test removes it and
    // then lets this object go.
    XoGroup* parent;
    XoGeometry* box;
    XoRenderState* look;
};

// Null when the entity has no render state or the state holds no material. The search is by class,
// which is what makes the cast valid.
XoMaterialProperty* Material(XoEntity* entity)
{
    XoRenderState* state = entity->GetRenderState();
    return state ? static_cast<XoMaterialProperty*>(state->FindRenderProperty(&XoMaterialProperty::_CD)) : nullptr;
}

} // namespace

TEST(Highlighting, ColourSelectionAndItsUndo)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    ClickScene scene(s);
    s.Run("mouse 0 0");
    // Highlighting is still off: the click reports the record key without SELECTED, and the look
    // stays the same.
    const Lines disabled = s.Run("frames 1\nbutton down");
    EXPECT_EQ(disabled.back(), "TEXT 3DDBASE REQUEST 42");
    EXPECT_EQ(scene.box->GetRenderState(), scene.look);

    s.Replies("CLICKOBJECT 1");
    EXPECT_EQ(s.Run("frames 1\nbutton down").back(), "TEXT 3DDBASE REQUEST 42 SELECTED");
    XoMaterialProperty* green = Material(scene.box);
    // "RGB 0 1 0" is on a scale of 0 to 1, and it goes to the diffuse and the emissive colour.
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->diffuse.g, 1.0f);
    EXPECT_EQ(green->diffuse.r, 0.0f);
    EXPECT_EQ(green->emissive.g, 1.0f);

    // A context menu gives the look back and keeps the selection.
    s.camera->OnInput(HXMSG_CONTEXTMENU, nullptr);
    EXPECT_EQ(scene.box->GetRenderState(), scene.look);
    EXPECT_EQ(s.camera->GetHighlighter().GetSelected(), scene.box);

    // The look was already given back by the context menu, so this click has only the selection
    // left to end.
    EXPECT_EQ(s.Run("frames 1\nbutton down").back(), "TEXT 3DDBASE REQUEST 42 UNSELECTED");
    EXPECT_EQ(scene.box->GetRenderState(), scene.look);
    EXPECT_EQ(s.camera->GetHighlighter().GetSelected(), nullptr);

    // Empty space and an object without a key.
    s.Run("mouse 0.9 0.9");
    EXPECT_EQ(s.Run("frames 1\nbutton down").back(), "TEXT 3DDBASE NULL");
    // Without the key the reply says NOID, but the object is still selected, since its look does
    // not depend on the key.
    scene.parent->RemoveProperty("HxDBRecord");
    s.Run("mouse 0 0");
    EXPECT_EQ(s.Run("frames 1\nbutton down").back(), "TEXT 3DDBASE NOID SELECTED");
}

// All the squares stand in the same place, so one at a time is shown and the click can hit only
// that one. Selecting the door hides it and shows "door_open" in its stead.
TEST(Highlighting, SwapForTheAlternativeAndBack)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    XoGroup* world = s.session.World();
    XoGeometry* door = picktest::Square(world, "door", 1.0f);
    door->SetProperty("HxDBRecord", "7");
    door->SetProperty("CLICKOBJECT", "door_open");
    XoGeometry* open = picktest::Square(world, "door_open", 1.0f);
    open->SetProperty("HIGHLIGHTCLICKOBJ", "1");
    open->Hide();
    XoGeometry* gate = picktest::Square(world, "gate", 1.0f);
    gate->SetProperty("CLICKOBJECT", "no_such_object");
    gate->Hide();
    s.Run("frames 1");
    s.Replies("CLICKOBJECT 1");

    EXPECT_EQ(s.Run("mouse 0 0\nframes 1\nbutton down").back(), "TEXT 3DDBASE REQUEST 7 SELECTED");
    EXPECT_TRUE(door->IsHidden());
    EXPECT_FALSE(open->IsHidden());
    EXPECT_EQ(s.camera->GetHighlighter().GetHidden(), door);

    // This click hits the alternative, which has no record key, hence NOID. It ends the selection
    // and brings the door back.
    EXPECT_EQ(s.Run("frames 1\nbutton down").back(), "TEXT 3DDBASE NOID UNSELECTED");
    EXPECT_FALSE(door->IsHidden());
    EXPECT_TRUE(open->IsHidden());

    // An alternative that does not exist: an empty reply.
    door->Hide();
    gate->Show();
    EXPECT_EQ(s.Run("frames 1\nbutton down").back(), "TEXT ");
}

TEST(Highlighting, AClickAfterTheSceneWasUnloadedTouchesNothingOld)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    {
        ClickScene scene(s);
        s.Replies("CLICKOBJECT 1");
        EXPECT_EQ(s.Run("mouse 0 0\nframes 1\nbutton down").back(), "TEXT 3DDBASE REQUEST 42 SELECTED");
        // Unloaded: the selected box is gone with its parent.
        s.session.World()->RemoveChild(scene.parent);
    }
    s.Run("frames 1");
    EXPECT_EQ(s.camera->GetHighlighter().GetSelected(), nullptr);
    // A second desk with the same names must start unselected, so the first click selects and the
    // next one undoes it. The mouse is still where the first scene left it.
    ClickScene again(s);
    EXPECT_EQ(s.Run("frames 1\nbutton down").back(), "TEXT 3DDBASE REQUEST 42 SELECTED");
    EXPECT_EQ(s.Run("frames 1\nbutton down").back(), "TEXT 3DDBASE REQUEST 42 UNSELECTED");
    EXPECT_EQ(again.box->GetRenderState(), again.look);
}
