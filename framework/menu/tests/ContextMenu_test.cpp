// Context menus in scripted sessions: menu files written into a temporary
// ContextMenuDir, groups built under the world, the menu text as the
// recording front end hears it, and the origins chosen actions run with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/object/ObjectHandles.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/testing/TempDir.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/menu/HxContextMenu.h"
#include "framework/safeptr/HxSafePointers.h"
#include "framework/scene/HxScene.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

namespace fs = std::filesystem;
using hxtest::Session;
using zephTypes::Vector3;

namespace {

// The initialiser runs before main, so the environment is registered with GoogleTest before a test
// starts. The pointer itself is not read again, hence the attribute.
[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

// Writes every text it hears, with the origin it came with, and appends its
// own item to every menu.
ZEPH_CLASS_DESC(MenuProbe)
class MenuProbe : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(MenuProbe)
    bool OnInput(int32_t id, const void* data) override
    {
        // The origin is read while the text is being delivered, because it belongs to that
        // delivery. "DOOR OPEN" run with the project's origin is stored as "DOOR OPEN as project",
        // which lets one string comparison check both text and origin.
        if (id == HXMSG_TEXT)
            heard.push_back(std::string(static_cast<const char*>(data)) + " as " +
                            HxOriginName(GetUser()->GetOrigin()));
        // The menu record arrives as const data although handlers are meant to append to it, so
        // the const has to be cast away. An empty extra leaves the menu untouched.
        if (id == HXMSG_CONTEXTMENU && !extra.empty())
            static_cast<HxContextMenu::ContextMenu*>(const_cast<void*>(data))->AddItem(extra);
        // Not consuming leaves the input to the handlers after this one, so the probe listens
        // without changing what the session does.
        return false;
    }

public:
    // Nothing here clears the list, so a test compares the whole sequence of texts since the probe
    // was added, in order.
    std::vector<std::string> heard;
    std::string extra;
};
ZEPH_IMPLEMENT_CLASS(MenuProbe, HxUserInputHandler, "Menu probe", "HxCore Test")

// A folder of menu files of the test's own, removed at the end.
struct MenuFolder {
    // The body runs after the members are initialised, so dir already has its value. The files a
    // test puts beside dir go into root, which exists from here on.
    MenuFolder() { fs::create_directories(dir); }
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before a menu is asked for.
    void Write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
    // The variable's text: the folder with its trailing separator.
    std::string Variable() const { return dir.string() + "/"; }

    // The order of these three members matters: root is taken from temp and dir from root, and
    // members are initialised in the order of declaration. The temporary folder must also outlive
    // the session that reads from it, so tests declare the MenuFolder before the MenuSession.
    zeph::testing::TempDir temp{"hxmenu"};
    fs::path root = temp.path();
    fs::path dir = root / "menus";
};

// Puts object elements into a complete menu document. The closing tag follows the objects
// directly, so a caller wanting a line break there ends its text with one.
std::string Menu(const std::string& objects)
{
    return "<?xml version=\"1.0\"?>\n<Skylume>\n" + objects + "</Skylume>\n";
}

// A session whose ContextMenuDir is the folder's.
struct MenuSession {
    // With with_dir false the ContextMenuDir variable is not set at all, which differs from naming
    // an empty folder. Tests assert ok before they use user or menu, since either may be null
    // after a failed start.
    explicit MenuSession(const MenuFolder& folder, bool with_dir = true)
        : session(Options(folder, with_dir))
    {
        ok = session.Begin();
        user = session.User();
        // The lookup goes by class descriptor, and the unchecked static_cast relies on that match.
        // Without a user the menu stays null as well.
        menu = user ? static_cast<HxContextMenu*>(user->FindHandler(&HxContextMenu::_CD)) : nullptr;
        // Drops what was heard during the start. The "CONTEXTMENU ACTIVE" notice sent then has the
        // prefix MenuTexts looks for and would otherwise be counted as a menu by the first Invoke.
        session.TakeTranscript();
    }
    // Static because it is called in the initialiser list to build session, before the other
    // members have their values.
    static hxtest::SessionOptions Options(const MenuFolder& folder, bool with_dir)
    {
        hxtest::SessionOptions options;
        if (with_dir)
            options.variables = {{"ContextMenuDir", folder.Variable()}};
        return options;
    }
    // The menu of the group, and the texts the front end heard meanwhile.
    std::vector<std::string> Invoke(XoEntity* group, XoEntity* entity = nullptr)
    {
        // Without an entity the group stands for both, as if the group itself had been picked.
        // Passing a null group alone therefore gives a request with no pick.
        menu->InvokeMenu(group, entity ? entity : group, Vector3(0, 0, 0));
        // Taking the transcript here keeps the calls apart: each result holds what was heard since
        // the last taking, not the menus of earlier calls.
        return session.TakeTranscript();
    }
    Session session;
    bool ok = false;
    // Both pointers refer to objects of the session and are not released here; they are of use
    // only while session lives.
    HxUser* user = nullptr;
    HxContextMenu* menu = nullptr;
};

// The lines that begin with the prefix.
std::vector<std::string> Lines(const std::vector<std::string>& lines, const std::string& prefix)
{
    // Keeps the order of the lines and repeated lines, so comparing the result with a list also
    // checks how often something was sent. A line shorter than the prefix compares unequal and is
    // left out.
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

std::vector<std::string> MenuTexts(const std::vector<std::string>& lines) { return Lines(lines, "TEXT CONTEXTMENU "); }

} // namespace

TEST(ContextMenu, EveryUserGetsOneAndAGenerateAddsNoSecond)
{
    MenuFolder folder;
    MenuSession s(folder);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.menu, nullptr);
    int32_t menus = 0;
    // Compares descriptors by address, so this counts handlers whose own class is HxContextMenu; a
    // derived class would not be counted.
    for (int32_t i = 0; i < s.user->GetHandlerCount(); ++i)
        menus += s.user->GetHandlerNo(i)->GetCD() == &HxContextMenu::_CD ? 1 : 0;
    EXPECT_EQ(menus, 1) << "the application generated the user twice";
    EXPECT_TRUE(s.menu->IsAutoInvoke());
}

// The pick is the chair, but the items speak of the room: Chair.xml does not exist, so the search
// goes up to Room, whose libname leads to furniture.xml. %n then gives "Room" and %libn
// "furniture".
TEST(ContextMenu, AChairInARoomOfTheFurnitureLibrary)
{
    MenuFolder folder;
    // The first object matches by the library's name. The Chair entry must stay out although a
    // chair was picked, because the file was reached through the room.
    folder.Write("furniture.xml",
                 Menu("<object name=\"furniture\"><ContextMenu><Item title=\"Sit on %n\" action=\"SIT %n\"/>"
                      "</ContextMenu></object>\n"
                      "<object name=\"Chair\"><ContextMenu><Item title=\"Never\" action=\"NO\"/></ContextMenu>"
                      "</object>\n"));
    // These items follow those of the library file. One object matches by the group's name, the
    // other has no name and so applies to every group.
    folder.Write("default.xml",
                 Menu("<object name=\"Room\"><ContextMenu><Item title=\"Light\" action=\"LIGHT %libn\"/>"
                      "</ContextMenu></object>\n"
                      "<object><ContextMenu><Item title=\"Info\" action=\"PICKINFO INFO\"/></ContextMenu></object>\n"));
    // Room.xml is never read: the room names its library.
    folder.Write("Room.xml", Menu("<object><ContextMenu><Item title=\"Room file\"/></ContextMenu></object>"));
    MenuSession s(folder);
    ASSERT_TRUE(s.ok);
    auto* room = new XoGroup("Room", s.session.World());
    room->SetProperty("libname", "furniture");
    auto* chair = new XoGroup("Chair", room);

    const std::vector<std::string> heard = s.Invoke(chair);
    const std::string dir = folder.Variable();
    EXPECT_EQ(MenuTexts(heard), std::vector<std::string>{
                                    "TEXT CONTEXTMENU Sit on Room,SIT Room,Light,LIGHT furniture,Info,PICKINFO INFO"});
    // The whole list is compared, so it also shows that default.xml gets no "Found" line even
    // though its items are in the menu.
    EXPECT_EQ(Lines(heard, "DEBUG: "),
              (std::vector<std::string>{"DEBUG: Failed to read XML Context Menu file " + dir + "Chair.xml",
                                        "DEBUG: Found context menu " + dir + "furniture.xml"}));
}

TEST(ContextMenu, WhatTheSearchReadsAndWhereItStops)
{
    MenuFolder folder;
    const std::string item = "<object><ContextMenu><Item title=\"T\" action=\"A\"/></ContextMenu></object>";
    // The file exists and holds a valid item, so an empty menu below proves that it was left
    // unread, not that there was nothing to read.
    folder.Write("$$hidden.xml", Menu(item));
    folder.Write("Shelf.xml", Menu(item));
    // Outside the folder, beside it, and a link inside the folder to it.
    std::ofstream(folder.root / "x.xml") << Menu(item);
    // A valid menu too: if a link or a "../" name were followed, its item would show up in the
    // menu text.
    std::ofstream(folder.root / "secret.xml") << Menu(item);
    // This overload throws when the link cannot be made, so on a system that refuses symbolic
    // links the test fails here.
    fs::create_symlink(folder.root / "secret.xml", folder.dir / "Linked.xml");
    MenuSession s(folder);
    ASSERT_TRUE(s.ok);
    XoGroup* world = s.session.World();

    // A group whose name begins with "$$" ends the search unread.
    auto* hidden = new XoGroup("$$hidden", world);
    auto* lamp = new XoGroup("Lamp", hidden);
    std::vector<std::string> heard = s.Invoke(lamp);
    EXPECT_TRUE(MenuTexts(heard).empty());
    // Lamp.xml is tried before the search reaches the "$$" group, so its failure is the one debug
    // line expected.
    EXPECT_EQ(Lines(heard, "DEBUG: "),
              std::vector<std::string>{"DEBUG: Failed to read XML Context Menu file " + folder.Variable() +
                                       "Lamp.xml"});

    // The group's own file ends the search; a parent that passes picks on
    // is skipped on the way up.
    auto* shelf = new XoGroup("Shelf", world);
    auto* part = new XoGroup("Part", shelf);
    part->SetHint(0x80);
    auto* book = new XoGroup("Book", part);
    heard = s.Invoke(book);
    EXPECT_EQ(MenuTexts(heard), std::vector<std::string>{"TEXT CONTEXTMENU T,A"});
    // There is no Part.xml, so an attempt to read it would leave a "Failed to read" line. The
    // absence of that line shows that the group was skipped, not tried in vain.
    EXPECT_TRUE(Lines(heard, "DEBUG: Failed to read XML Context Menu file " + folder.Variable() + "Part").empty());

    // Names that are not one plain file name, and a file that lies outside
    // through a link, read nothing.
    for (const char* name : {"..\\..\\x", "../x", "..", "Linked"}) {
        SCOPED_TRACE(name);
        auto* odd = new XoGroup(name, world);
        heard = s.Invoke(odd);
        EXPECT_TRUE(MenuTexts(heard).empty());
        EXPECT_TRUE(Lines(heard, "DEBUG: Found").empty());
        // Takes the group out of the world again, so each name is tested with no groups left from
        // earlier rounds.
        odd->SetParent(nullptr);
    }
    auto* library = new XoGroup("Library", world);
    // The library name has to pass the same check as a group's name. "../secret" would lead to the
    // existing secret.xml beside the folder, so a lost check would show as a menu.
    library->SetProperty("libname", "../secret");
    heard = s.Invoke(library);
    EXPECT_TRUE(MenuTexts(heard).empty());
    EXPECT_EQ(Lines(heard, "DEBUG: Context menu name"),
              std::vector<std::string>{"DEBUG: Context menu name \"../secret\" is no plain file name: not read"});
}

TEST(ContextMenu, ItemsAndSubMenusAsTheFileWritesThem)
{
    MenuFolder folder;
    // Element and object names match without regard to case: "desk" serves the group Desk, and
    // "contextmenu" and "ITEM" are accepted. The item with a separate end tag, the empty sub-menu
    // and the commented item are expected to add nothing.
    folder.Write("Desk.xml",
                 Menu("<object name=\"desk\"><contextmenu>\n"
                      "  <Item title=\"Ended\" action=\"NO\"></Item>\n"
                      "  <SubMenu title=\"Empty\"/>\n"
                      "  <ITEM action=\"UNTITLED\"/>\n"
                      "  <Item title=\"No action\"/>\n"
                      "  <Item title=\"Move, then rotate\" action=\"ROTATE 90\" auth=\"all\"/>\n"
                      "  <SubMenu title=\"Views of %n\"><Item title=\"Top\" action=\"VIEW TOP\"/>\n"
                      "    <SubMenu><Item title=\"Deep\" action=\"DEEP\"/></SubMenu></SubMenu>\n"
                      "  <!-- <Item title=\"Commented\" action=\"NO\"/> -->\n"
                      "</contextmenu></object>\n"
                      "<object name=\"Chair\"><ContextMenu><Item title=\"Other\" action=\"NO\"/></ContextMenu>"
                      "</object>\n"));
    MenuSession s(folder);
    ASSERT_TRUE(s.ok);
    auto* desk = new XoGroup("Desk", s.session.World());
    // An item without a title is sent as "Y" and a sub-menu without one as "X". The double commas
    // are no slip: "BEGINSUB," and "No action," each end in their own comma, and the one that
    // joins items follows. The inner sub-menu closes before the outer, each title coming with its
    // ENDSUB.
    EXPECT_EQ(MenuTexts(s.Invoke(desk)),
              std::vector<std::string>{"TEXT CONTEXTMENU Y,UNTITLED,No action,,Move\xEF\xBC\x8C then rotate,ROTATE 90,"
                                       "BEGINSUB,,Top,VIEW TOP,BEGINSUB,,Deep,DEEP,ENDSUB,X,ENDSUB,Views of Desk"});
}

// For a plain item the last comma separates title and action, and earlier ones become full-width
// commas (EF BC 8C in UTF-8): "a,b,c,d" has the title "a，b，c" and the action "d". For BEGINSUB and
// ENDSUB the first comma is the separator and the later ones are replaced. An item without a comma
// gets one appended, so the front end can still read the text in pairs.
TEST(ContextMenu, TheCommaRule)
{
    // Some literals are split after \x8C because a hex escape takes every hex digit that follows:
    // a "b" or "c" written directly behind it would become part of the escape.
    const struct {
        const char* item;
        const char* sent;
        const char* action; // null: no action
    } cases[] = {
        {"Move, then rotate,ROTATE 90", "Move\xEF\xBC\x8C then rotate,ROTATE 90", "ROTATE 90"},
        {"BEGINSUB,Views, more", "BEGINSUB,Views\xEF\xBC\x8C more", nullptr},
        {"ENDSUB,a,b", "ENDSUB,a\xEF\xBC\x8C" "b", nullptr},
        {"Title only", "Title only,", nullptr},
        {"Title,", "Title,", ""},
        {"a,b,c,d", "a\xEF\xBC\x8C" "b\xEF\xBC\x8C" "c,d", "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        std::vector<std::string> actions;
        EXPECT_EQ(HxContextMenu::MenuText({c.item}, &actions), std::string("CONTEXTMENU ") + c.sent);
        // Null and "" differ on purpose: "Title only" and "Title," are sent as the same text, but
        // the first records no action and the second records an empty one.
        EXPECT_EQ(actions, c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{});
    }
    EXPECT_EQ(HxContextMenu::MenuText({"A,a", "B"}), "CONTEXTMENU A,a,B,");
}

// One menu that uses the macros together. Six items in the file become eight in the text, as the
// %apn item is repeated for b, a and the world, nearest first. "%%n" keeps its first percent sign
// and expands the rest, "%x" stays as it is, and the dot after %libn is plain text.
TEST(ContextMenu, MacrosAndNamesWithCommas)
{
    MenuFolder folder;
    folder.Write("default.xml",
                 Menu("<object><ContextMenu>\n"
                      "  <Item title=\"%n %o\" action=\"SELECT %o\"/>\n"
                      "  <Item title=\"%ln\" action=\"LEAF %lo\"/>\n"
                      "  <Item title=\"Parent %pn\" action=\"PARENT %po\"/>\n"
                      "  <Item title=\"Up to %apn\" action=\"UP %apo\"/>\n"
                      "  <Item title=\"Open\" action=\"OPEN %n\"/>\n"
                      "  <Item title=\"%%n %x\" action=\"%libn.\"/>\n"
                      "</ContextMenu></object>\n"));
    MenuSession s(folder);
    ASSERT_TRUE(s.ok);
    // The expected numbers come from the scene's own pointer table. Storing an object a second
    // time must give the number the menu already used, or the comparison below fails.
    auto* pointers = zeph_cast<HxSafePointers>(s.session.Scene()->FindObject(&HxSafePointers::_CD));
    ASSERT_NE(pointers, nullptr);
    // world > a > b > group > leaf, the leaf passing picks on; the group
    // named to break an action, its library named likewise.
    XoGroup* world = s.session.World();
    auto* a = new XoGroup("a", world);
    auto* b = new XoGroup("b", a);
    auto* group = new XoGroup("a,LOADPLUG x", b);
    group->SetProperty("libname", "lib,x");
    auto* leaf = new XoGroup("leaf", group);
    leaf->SetHint(0x80);

    const std::vector<std::string> texts = MenuTexts(s.Invoke(group, leaf));
    ASSERT_EQ(texts.size(), 1u);
    const std::string w = "\xEF\xBC\x8C";
    const std::string g = std::to_string(pointers->StorePointer(group));
    const std::string l = std::to_string(pointers->StorePointer(leaf));
    const std::string pa = std::to_string(pointers->StorePointer(a));
    const std::string pb = std::to_string(pointers->StorePointer(b));
    const std::string pw = std::to_string(pointers->StorePointer(world));
    EXPECT_EQ(texts[0], "TEXT CONTEXTMENU a" + w + "LOADPLUG x " + g + ",SELECT " + g + ",leaf,LEAF " + l +
                            ",Parent b,PARENT " + pb + ",Up to b,UP " + pb + ",Up to a,UP " + pa +
                            ",Up to $$SCENE,UP " + pw + ",Open,OPEN a" + w + "LOADPLUG x,%a" + w +
                            "LOADPLUG x %x,lib" + w + "x.");
    // The numbers are the objects' handles.
    EXPECT_EQ(zeph_GetObjectByHandle(static_cast<uint32_t>(std::stoul(g))), group);
    // The name's comma never became the separator: the action offered is the
    // whole OPEN text, and "LOADPLUG x" alone is nothing the menu offered.
    StrongPtr<MenuProbe> probe = new MenuProbe;
    s.user->AddInputHandler(probe);
    // The choice has to carry the full-width comma, since the expanded action is what was
    // remembered. With it the text runs as project; the tail of the name alone runs as page.
    s.menu->RunChoice(("OPEN a" + w + "LOADPLUG x").c_str());
    s.menu->RunChoice("LOADPLUG x");
    EXPECT_EQ(probe->heard, (std::vector<std::string>{"OPEN a" + w + "LOADPLUG x as project", "LOADPLUG x as page"}));
}

TEST(ContextMenu, OtherHandlersAddItemsAndAnEmptyMenuIsNotSent)
{
    MenuFolder folder;
    MenuSession s(folder, false);
    ASSERT_TRUE(s.ok);
    StrongPtr<MenuProbe> probe = new MenuProbe;
    // The probe's extra is still empty here, so the first request finds no items from files or
    // handlers and nothing is sent.
    s.user->AddInputHandler(probe);
    auto* thing = new XoGroup("Thing", s.session.World());
    // No ContextMenuDir: no file items, and nothing to send.
    EXPECT_TRUE(MenuTexts(s.Invoke(thing)).empty());
    probe->extra = "From a handler,PROBE";
    EXPECT_EQ(MenuTexts(s.Invoke(thing)), std::vector<std::string>{"TEXT CONTEXTMENU From a handler,PROBE"});
    // Without a pick the other handlers still add theirs.
    s.menu->InvokeMenu(nullptr, nullptr, Vector3(0, 0, 0));
    // InvokeMenu was called directly, not through Invoke, so the transcript has to be taken here.
    EXPECT_EQ(MenuTexts(s.session.TakeTranscript()),
              std::vector<std::string>{"TEXT CONTEXTMENU From a handler,PROBE"});
}

// The number is read as in C: "0x10" is 16 and "010" is 8, both on, while "00" is zero. Text that
// is no number, or nothing at all, counts as zero and switches off. The rows alternate between off
// and on, starting from the default on, so a command that did nothing would fail its row.
TEST(ContextMenu, AutoInvokeWords)
{
    MenuFolder folder;
    MenuSession s(folder);
    ASSERT_TRUE(s.ok);
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"CONTEXTMENU AUTOINVOKE 0", false},      {"CONTEXTMENU AUTOINVOKE 1", true},
        {"CONTEXTMENU AUTOINVOKE x", false},      {"CONTEXTMENU AUTOINVOKE 0x10", true},
        {"CONTEXTMENU AUTOINVOKE 00", false},     {"contextmenu autoinvoke 7", true},
        {"CONTEXTMENU AUTOINVOKE ", false},       {"CONTEXTMENU AUTOINVOKE 010", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // From any origin, and never consumed.
        EXPECT_FALSE(s.user->OnText(c.text, HxOrigin::Session));
        EXPECT_EQ(s.menu->IsAutoInvoke(), c.on);
    }
}

// The match is against the actions of the last menu sent, character by character: a trailing
// space, another case or an item's title is not enough. Choosing an item does not use up the list,
// as DOOR LOCK still runs as project after DOOR OPEN.
TEST(ContextMenu, AChosenItemOfTheLastMenuRunsAsProjectAnyOtherTextAsPage)
{
    MenuFolder folder;
    folder.Write("Door.xml", Menu("<object><ContextMenu><Item title=\"Open\" action=\"DOOR OPEN\"/>"
                                  "<Item title=\"Lock, then leave\" action=\"DOOR LOCK\"/></ContextMenu></object>"));
    folder.Write("Gate.xml", Menu("<object><ContextMenu><Item title=\"Swing\" action=\"GATE SWING\"/>"
                                  "</ContextMenu></object>"));
    MenuSession s(folder);
    ASSERT_TRUE(s.ok);
    StrongPtr<MenuProbe> probe = new MenuProbe;
    s.user->AddInputHandler(probe);
    auto* door = new XoGroup("Door", s.session.World());
    auto* gate = new XoGroup("Gate", s.session.World());

    // Before any menu every text is a page's.
    s.menu->RunChoice("DOOR OPEN");
    s.Invoke(door);
    for (const char* text : {"DOOR OPEN", "DOOR LOCK", "DOOR OPEN ", "door open", "Open", "DOOR SMASH"})
        s.menu->RunChoice(text);
    // A new menu replaces the last one.
    s.Invoke(gate);
    // The same text ran as project before the gate's menu was sent; now it is no longer among the
    // remembered actions.
    s.menu->RunChoice("DOOR OPEN");
    s.menu->RunChoice("GATE SWING");
    // "DOOR OPEN  as page" has two spaces: one ends the text that was run, the other belongs to
    // the probe's " as ".
    EXPECT_EQ(probe->heard, (std::vector<std::string>{"DOOR OPEN as page", "DOOR OPEN as project",
                                                      "DOOR LOCK as project", "DOOR OPEN  as page",
                                                      "door open as page", "Open as page", "DOOR SMASH as page",
                                                      "DOOR OPEN as page", "GATE SWING as project"}));
}

TEST(ContextMenu, ADoubleClickOnAnObjectSendsItsMenu)
{
    MenuFolder folder;
    folder.Write("Box.xml", Menu("<object><ContextMenu><Item title=\"Hide %n\" action=\"PICKINFO TOGGLEHIDE\"/>"
                                 "</ContextMenu></object>"));
    MenuSession s(folder);
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.menu->IsInitialised());
    // The square stands 10 m before the camera, under the mouse.
    XoGroup* world = s.session.World();
    auto* box = new XoGroup("Box", world);
    auto* face = new XoGeometry("face", box);
    StrongPtr<XoVertexData> data = new XoVertexData;
    // Four vertices must exist before the corners are written through the pointer below.
    data->SetVertexCount(4);
    Vector3* v = data->GetVectors();
    v[0] = Vector3(-1, 1, 0);
    v[1] = Vector3(1, 1, 0);
    v[2] = Vector3(1, -1, 0);
    v[3] = Vector3(-1, -1, 0);
    // Two triangles share the diagonal from corner 0 to corner 2 and fill the square. Both run
    // counter-clockwise seen from the positive z side.
    static constexpr uint16_t kTriangles[6] = {0, 3, 2, 0, 2, 1};
    uint16_t* index = data->CreateIndices(6);
    std::copy(kTriangles, kTriangles + 6, index);
    data->SetGeomType(VD_GEOM_TRIANGLES);
    face->Add(data);
    // With this hint the face passes the pick on, so the menu is looked up for Box and %n gives
    // "Box".
    face->SetHint(0x80);
    // The bounds are computed after the vertex data is attached, and the world-space update
    // follows, so both are current before the first frame picks.
    face->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    world->UpdateTreeWorldSpace();

    // A frame after each move: the user picks under the mouse once a frame.
    const hxtest::ScriptResult result =
        s.session.Run("frames 1\nmouse 0 0\nframes 1\ndblclick\nmouse 0.9 0.9\nframes 1\ndblclick\n");
    EXPECT_EQ(MenuTexts(result.transcript), std::vector<std::string>{"TEXT CONTEXTMENU Hide Box,PICKINFO TOGGLEHIDE"});
    // Off: no menu.
    s.session.Run("CONTEXTMENU AUTOINVOKE 0\nmouse 0 0\nframes 1\n");
    EXPECT_TRUE(MenuTexts(s.session.Run("dblclick").transcript).empty());
}

// Uses a plain Session because MenuSession throws away what is heard during the start. The exact
// list also checks that the notice is sent once, and that it comes without a ContextMenuDir being
// set by the test.
TEST(ContextMenu, TheFrontEndsHearThatMenusAreActive)
{
    hxtest::Session session;
    ASSERT_TRUE(session.Begin());
    const std::vector<std::string> heard = session.TakeTranscript();
    EXPECT_EQ(Lines(heard, "TEXT CONTEXTMENU "), std::vector<std::string>{"TEXT CONTEXTMENU ACTIVE"});
}
