// The handler menu and the small handlers in scripted sessions (recording
// render target): the menu's columns, hit boxes, clicks and commands; the
// auto cursor's notifications; the head light and the fill light it
// softens; the colour buttons' commands and when they show; the Print-key
// commands.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoLight.h"
#include "core/scene/XoCamera.h"
#include "core/testing/WaitUntil.h"
#include "framework/HxMessages.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "framework/user/tests/PickScene.h"
#include "framework/world/HxTriggers.h"
#include "plugins/features/controls/HxAutoCursor.h"
#include "plugins/features/controls/HxBGColorPicker.h"
#include "plugins/features/controls/HxHandlerMenu.h"
#include "plugins/features/controls/HxHeadLight.h"
#include "plugins/features/controls/HxOnScreenKeys.h"
#include "plugins/features/controls/Sys_PrintScreenKey.h"

using hxtest::Session;
using zephTypes::DColor;

// Handler classes of the test's own, so that the menu has two columns.
#define MENU_FILLER(N)                                                                         \
    ZEPH_CLASS_DESC(MenuFiller##N)                                                             \
    class MenuFiller##N : public HxUserInputHandler {                                          \
        ZEPH_DECLARE_CLASS(MenuFiller##N)                                                      \
    };                                                                                         \
    ZEPH_IMPLEMENT_CLASS(MenuFiller##N, HxUserInputHandler, "Menu filler " #N, "HxCore Test")
// Each use defines a separate handler class with its own descriptor, but does not register it;
// RegisterClasses does that. Together with the plug-in's handlers they have to bring the menu to
// at least 27 entries, or the column test stops.
MENU_FILLER(1);
MENU_FILLER(2);
MENU_FILLER(3);
MENU_FILLER(4);
MENU_FILLER(5);
MENU_FILLER(6);
MENU_FILLER(7);
MENU_FILLER(8);
MENU_FILLER(9);
MENU_FILLER(10);
MENU_FILLER(11);
MENU_FILLER(12);
MENU_FILLER(13);
MENU_FILLER(14);
MENU_FILLER(15);
MENU_FILLER(16);
#undef MENU_FILLER

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

using Lines = std::vector<std::string>;

// The front end's lines that begin with the text.
Lines Starting(const hxtest::ScriptResult& result, const std::string& start)
{
    // Keeps the order of the transcript. A line shorter than the text does not match, and an exact
    // match counts too.
    Lines out;
    for (const std::string& line : result.transcript)
        if (line.compare(0, start.size(), start) == 0)
            out.push_back(line);
    return out;
}

// The result points into the menu's own list, so it is good only while the menu lives and keeps
// its entries in place. The closing entry has a null class, so asking for null would find that
// one.
const HxHandlerMenu::Entry* EntryOf(const HxHandlerMenu& menu, ClassDesc* cd)
{
    for (const HxHandlerMenu::Entry& entry : menu.GetEntries())
        if (entry.cd == cd)
            return &entry;
    return nullptr;
}

// std::to_string writes six decimals: Mouse(0.5f, -0.03f) gives "mouse 0.500000 -0.030000". The
// coordinates run from -1 to 1 with y up.
std::string Mouse(float x, float y) { return "mouse " + std::to_string(x) + " " + std::to_string(y); }

// The plug-in's classes and the fillers registered, once.
void RegisterClasses()
{
    // The static makes the lambda run on the first call only, however many tests of this program
    // ask for it, so no class is registered twice.
    static const bool done = [] {
        zeph_LoadPlugIn("HxFeatures");
        for (ClassDesc* cd : std::initializer_list<ClassDesc*>{&MenuFiller1::_CD, &MenuFiller2::_CD, &MenuFiller3::_CD, &MenuFiller4::_CD,
                              &MenuFiller5::_CD, &MenuFiller6::_CD, &MenuFiller7::_CD, &MenuFiller8::_CD,
                              &MenuFiller9::_CD, &MenuFiller10::_CD, &MenuFiller11::_CD, &MenuFiller12::_CD,
                              &MenuFiller13::_CD, &MenuFiller14::_CD, &MenuFiller15::_CD, &MenuFiller16::_CD})
            zeph_RegisterClass(cd);
        // The value has no meaning of its own; it gives the static something to be initialised
        // with.
        return true;
    }();
    (void)done;
}

} // namespace

TEST(HandlerMenu, ColumnsOf26EntriesAndTheClosingEntryLast)
{
    // Must come before the menu is created and added, because the menu lists the classes it finds
    // registered.
    RegisterClasses();
    Session session;
    ASSERT_TRUE(session.Begin());
    StrongPtr<HxHandlerMenu> menu = new HxHandlerMenu;
    session.User()->AddInputHandler(menu.get());
    EXPECT_TRUE(menu->IsActive()) << "open at once";
    const auto& entries = menu->GetEntries();
    // Stops the test here if there are too few entries, since entries[26] is read below without a
    // further check.
    ASSERT_GE(entries.size(), 27u) << "enough handler classes for two columns";
    EXPECT_EQ(entries.back().cd, nullptr);
    EXPECT_STREQ(entries.back().text->GetText(), "Close Menu");
    // The bound leaves out the last entry, which closes the menu and has no class.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        ClassDesc* cd = entries[i].cd;
        ASSERT_NE(cd, nullptr);
        // Only classes that can be created belong in the menu: handlers that are not abstract, and
        // not the base class itself.
        EXPECT_TRUE(cd->IsKindOf(&HxUserInputHandler::_CD) && !cd->IsAbstract()) << cd->GetNameText();
        EXPECT_NE(cd, &HxUserInputHandler::_CD);
    }
    EXPECT_FLOAT_EQ(entries[0].text->GetPosition().x, -1.0f);
    EXPECT_FLOAT_EQ(entries[0].text->GetPosition().y, 1.0f);
    // Row 26 starts at 1 - 25 * 0.075 = -0.875 and ends at -0.95. One more row would reach down to
    // -1.025, past the lower edge of the screen at -1.
    EXPECT_NEAR(entries[25].text->GetPosition().y, 1.0f - 25 * 0.075f, 1e-5f) << "the 26th ends the first column";
    EXPECT_FLOAT_EQ(entries[25].text->GetPosition().x, -1.0f);
    EXPECT_FLOAT_EQ(entries[26].text->GetPosition().x, 0.0f) << "the 27th starts the second";
    EXPECT_FLOAT_EQ(entries[26].text->GetPosition().y, 1.0f);
    const std::string label = entries[0].text->GetText();
    // Either word is right: it depends on whether the user already has a handler of that class.
    EXPECT_TRUE(label == std::string("Create ") + entries[0].cd->GetNameText() ||
                label == std::string("Remove ") + entries[0].cd->GetNameText())
        << label;
}

TEST(HandlerMenu, HitBoxEdges)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    StrongPtr<HxHandlerMenu> menu = new HxHandlerMenu;
    session.User()->AddInputHandler(menu.get());
    // The second entry is used so that its box has a neighbour above. at() throws if the menu has
    // fewer than two entries.
    const HxHandlerMenu::Entry& entry = menu->GetEntries().at(1); // at (-1, 0.925)
    // The entry's position is its top left corner, and the box extends 1 to the right and 0.075
    // down from there.
    const float ex = -1.0f, ey = 1.0f - 0.075f;
    // The left and top edges belong to the box, the right edge does not: x + 0.999 hits, x + 1
    // misses. The bottom is probed on both sides, at 0.074 and 0.076, rather than on the rounded
    // value itself.
    const struct {
        float x, y;
        bool hit;
    } cases[] = {
        {ex, ey, true},           {ex + 0.999f, ey, true},  {ex + 1.0f, ey, false}, {ex - 0.001f, ey, false},
        {ex, ey + 0.001f, false}, {ex, ey - 0.074f, true},  {ex, ey - 0.076f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HxHandlerMenu::Hits(entry, c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(HandlerMenu, AClickCreatesAndAnotherRemovesAHandler)
{
    RegisterClasses();
    Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    StrongPtr<HxHandlerMenu> menu = new HxHandlerMenu;
    user->AddInputHandler(menu.get());
    const HxHandlerMenu::Entry* entry = EntryOf(*menu, &HxHeadLight::_CD);
    ASSERT_NE(entry, nullptr);
    const zephTypes::Vector3 at = entry->text->GetPosition();
    // Half a unit right of the corner and 0.03 below it, well inside a box 1 wide and 0.075 high.
    const std::string on_it = Mouse(at.x + 0.5f, at.y - 0.03f);
    EXPECT_STREQ(entry->text->GetText(), "Create HxHeadLight");

    ASSERT_TRUE(session.Run(on_it + "\nclick").ok);
    EXPECT_NE(user->FindHandler(&HxHeadLight::_CD), nullptr);
    // The label follows at once, in the same entry object, without the menu being opened again.
    EXPECT_STREQ(entry->text->GetText(), "Remove HxHeadLight");
    // No mouse line is needed: the pointer still rests on the entry, so the same spot now removes
    // the handler.
    ASSERT_TRUE(session.Run("click").ok);
    EXPECT_EQ(user->FindHandler(&HxHeadLight::_CD), nullptr);
    EXPECT_STREQ(entry->text->GetText(), "Create HxHeadLight");

    // Closed in lower case: clicks do nothing; opened again.
    const hxtest::ScriptResult off = session.Run("handlermenu off\n" + on_it + "\nclick\nframes 1");
    EXPECT_FALSE(menu->IsActive());
    EXPECT_TRUE(menu->GetMenuGroup()->IsHidden());
    // The click went to the place of the head light's entry while the menu was closed and must not
    // have created one.
    EXPECT_EQ(user->FindHandler(&HxHeadLight::_CD), nullptr);
    // The mixed case shows that the command word is matched regardless of case.
    ASSERT_TRUE(session.Run("HandlerMenu on\nframes 1").ok);
    EXPECT_TRUE(menu->IsActive());
    EXPECT_FALSE(menu->GetMenuGroup()->IsHidden());

    // "HANDLERMENU" without its blank is no menu command.
    EXPECT_FALSE(menu->OnInput(HXMSG_TEXT, "HANDLERMENUOFF"));
    EXPECT_TRUE(menu->OnInput(HXMSG_TEXT, "HANDLERMENU what")) << "consumed, nothing changes";
    EXPECT_TRUE(menu->IsActive());

    // The closing entry.
    const zephTypes::Vector3 close = menu->GetEntries().back().text->GetPosition();
    // Clicking the last entry has the same effect as the "off" command: the menu turns inactive
    // and its group is hidden.
    ASSERT_TRUE(session.Run(Mouse(close.x + 0.2f, close.y - 0.03f) + "\nclick\nframes 1").ok);
    EXPECT_FALSE(menu->IsActive());
    EXPECT_TRUE(menu->GetMenuGroup()->IsHidden());
}

TEST(AutoCursor, HandOverASelectTriggerOncePerChange)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    XoGeometry* square = picktest::Square(session.World(), "lamp", 1.0f);
    // The trigger stands entirely in the property's name, with no value. The table test below
    // covers the form that uses the value.
    square->SetProperty("HxTrigger select exshow lamp", nullptr);
    StrongPtr<HxAutoCursor> cursor = new HxAutoCursor;
    user->AddInputHandler(cursor.get());

    // Six frames in all: on the square, still there for a second frame, off it, still off after
    // two frames and another move, and back on. Only the three changes may send a text, so a
    // message on every frame or every move would fail.
    const hxtest::ScriptResult moves =
        session.Run("mouse 0 0\nframes 2\nmouse 0.9 0.9\nframes 2\nmouse 0.8 0.9\nframes 1\nmouse 0 0\nframes 1");
    EXPECT_EQ(Starting(moves, "TEXT CURSOR"),
              (Lines{"TEXT CURSOR HAND", "TEXT CURSOR DEFAULT", "TEXT CURSOR HAND"}))
        << moves.Text();
}

TEST(AutoCursor, SelectTriggerTable)
{
    const struct {
        // The trigger text may follow "HxTrigger" in the name or stand in the value, with leading
        // blanks skipped. The blank after "HxTrigger" can be missing, but the prefix in lower case
        // is not recognised, and a trigger for another event gives no hand.
        const char* name;
        const char* value;
        // Whether the child, which has no trigger of its own, gets the hint that lets the parent's
        // trigger count for it. In the third row it does not, and only the parent gives a hand.
        bool child_passes_on;
        bool hand_on_parent, hand_on_child;
    } cases[] = {
        {"HxTrigger select exshow lamp", nullptr, true, true, true},
        {"HxTrigger1", "select exshow lamp", true, true, true},
        {"HxTrigger1", "  select", false, true, false},
        {"HxTrigger anim exshow lamp", nullptr, true, false, false},
        {"HxTriggerselect", nullptr, true, true, true},
        {"hxtrigger select", nullptr, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for every row, so that properties and hints do not carry over.
        StrongPtr<XoGroup> parent = new XoGroup("parent");
        auto* child = new XoGroup("child", parent.get());
        parent->SetProperty(c.name, c.value);
        if (c.child_passes_on)
            child->SetHint(HxTriggers::HINT_PASS_ON);
        EXPECT_EQ(HxAutoCursor::HasSelectTrigger(parent.get()), c.hand_on_parent);
        EXPECT_EQ(HxAutoCursor::HasSelectTrigger(child), c.hand_on_child);
    }
}

TEST(HeadLight, GeneratedTwiceAndDestroyedLeavesTheFillLightAsItWas)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    // The fill light has to exist under this name before the handler is added, since that is when
    // its colours are changed.
    auto* fill = new XoLight("DefaultFillLight", session.World());
    // Colour and specular colour differ from each other and from the softened value, so swapping
    // them or failing to restore either would be noticed.
    fill->SetColor(DColor(0.9f, 0.8f, 0.6f));
    fill->SetSpecularColor(DColor(0.3f, 0.2f, 0.1f));
    StrongPtr<HxHeadLight> headlight = new HxHeadLight;
    user->AddInputHandler(headlight.get());
    ASSERT_NE(headlight->GetLight(), nullptr);
    EXPECT_EQ(fill->GetColor(), DColor(0.7f, 0.7f, 0.75f));
    EXPECT_EQ(fill->GetSpecularColor(), DColor(0.7f, 0.7f, 0.75f));
    // The point of the test: a second Generate finds the fill light already softened. If it stored
    // those colours as the originals, the checks after the handler is gone would find 0.7, 0.7,
    // 0.75 instead of 0.9, 0.8, 0.6.
    headlight->Generate();
    ASSERT_NE(headlight->GetLight(), nullptr);
    EXPECT_EQ(headlight->GetLight()->GetColor(), DColor(1.0f, 1.0f, 0.75f));

    // One unit behind the eye.
    ASSERT_TRUE(session.Run("frames 1").ok);
    XoCamera* camera = user->GetCamera();
    // With a common parent the two positions are in the same space and can be subtracted.
    EXPECT_EQ(headlight->GetLight()->GetParent(), camera->GetParent());
    const zephTypes::Vector3 eye = camera->GetPosition();
    const zephTypes::Vector3 light = headlight->GetLight()->GetPosition();
    EXPECT_NEAR((eye - light).Length(), 1.0f, 1e-4f);
    EXPECT_LT(light.z, eye.z) << "behind: the camera looks along +z";

    // The commands switch the head light alone.
    ASSERT_TRUE(session.Run("HEADLIGHT OFF").ok);
    // Switching off sets a flag on the light and leaves the object in place, so GetLight() stays
    // usable.
    EXPECT_TRUE(headlight->GetLight()->GetFlags() & XoProcess::PF_MASK_BITS);
    ASSERT_TRUE(session.Run("HEADLIGHT on").ok);
    EXPECT_TRUE(headlight->GetLight()->GetFlags() & XoProcess::PF_MASK_BITS) << "lower case: nothing";
    ASSERT_TRUE(session.Run("HEADLIGHT ON").ok);
    EXPECT_FALSE(headlight->GetLight()->GetFlags() & XoProcess::PF_MASK_BITS);
    EXPECT_EQ(fill->GetColor(), DColor(0.7f, 0.7f, 0.75f));

    user->RemoveInputHandler(headlight.get());
    // Releases the test's reference once the user has let go of the handler. Its destruction gives
    // the fill light its colours back and takes the head light out of the world.
    headlight = nullptr;
    EXPECT_EQ(fill->GetColor(), DColor(0.9f, 0.8f, 0.6f));
    EXPECT_EQ(fill->GetSpecularColor(), DColor(0.3f, 0.2f, 0.1f));
    EXPECT_EQ(session.World()->FindChildByName("HeadLight Light"), nullptr);
}

TEST(HeadLight, WithoutAFillLightOnlyTheHeadLight)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    auto* other = new XoLight("KeyLight", session.World());
    // A light with another name must keep its colour while the handler is there and after it has
    // gone.
    other->SetColor(DColor(0.5f, 0.5f, 0.5f));
    StrongPtr<HxHeadLight> headlight = new HxHeadLight;
    session.User()->AddInputHandler(headlight.get());
    EXPECT_NE(headlight->GetLight(), nullptr);
    session.User()->RemoveInputHandler(headlight.get());
    headlight = nullptr;
    EXPECT_EQ(other->GetColor(), DColor(0.5f, 0.5f, 0.5f));
}

TEST(BGColorPicker, NineButtonsAndWhenTheyShow)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    StrongPtr<HxBGColorPicker> picker = new HxBGColorPicker;
    user->AddInputHandler(picker.get());
    const auto& buttons = picker->GetButtons();
    // Asserted, because the loop and the checks below index the buttons up to 8.
    ASSERT_EQ(buttons.size(), 9u);
    // Compared as text, so the order of the buttons and the six decimals are both part of what is
    // checked.
    const char* commands[] = {"BGCOLOR 0.000000 0.000000 0.000000", "BGCOLOR 1.000000 0.800000 0.800000",
                              "BGCOLOR 0.800000 1.000000 0.800000", "BGCOLOR 0.800000 0.800000 1.000000",
                              "BGCOLOR 0.800000 1.000000 1.000000", "BGCOLOR 1.000000 1.000000 0.800000",
                              "BGCOLOR 1.000000 0.800000 1.000000", "BGCOLOR 1.000000 1.000000 1.000000",
                              "BGCOLOR 0.701961 0.819608 0.858824"};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(buttons[i]->GetClickMessage(), commands[i]);
        EXPECT_EQ(buttons[i]->toolTipText, "Change Background Color");
    }
    // Whether the buttons show is decided in a frame, so each change of the camera below is
    // followed by one before it is checked.
    ASSERT_TRUE(session.Run("frames 1").ok);
    EXPECT_FALSE(picker->IsShown()) << "the perspective view of the scene";
    // A button that is not shown is not attached to the user; when the picker shows, the user is
    // set.
    EXPECT_EQ(buttons[0]->GetUser(), nullptr);

    XoCamera* camera = user->GetCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetPerspective(false);
    ASSERT_TRUE(session.Run("frames 1").ok);
    EXPECT_TRUE(picker->IsShown()) << "an orthographic view";
    EXPECT_EQ(buttons[8]->GetUser(), user);
    camera->SetPerspective(true);
    ASSERT_TRUE(session.Run("frames 1").ok);
    EXPECT_FALSE(picker->IsShown());
}

// The commands alone (the grab itself is tested with a second client in the
// pictures' program).
TEST(PrintScreenKey, CommandsAreTakenOnlyWithAllow)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    StrongPtr<Sys_PrintScreenKey> key = new Sys_PrintScreenKey;
    session.User()->AddInputHandler(key.get());
    EXPECT_FALSE(key->OnInput(HXMSG_TEXT, "SYS_PRINTSCREENKEY BLOCK")) << "another word goes on";
    EXPECT_FALSE(key->OnInput(HXMSG_TEXT, "sys_printscreenkey ALLOW1")) << "exact case";
    // What follows ALLOW is read as a number. Nothing at all and 0 block the key, 0x1 is read as
    // hexadecimal and allows it, and -1 blocks it again.
    EXPECT_TRUE(key->OnInput(HXMSG_TEXT, "SYS_PRINTSCREENKEY ALLOW"));
    EXPECT_TRUE(Sys_PrintScreenKey::IsBlocking());
    EXPECT_TRUE(key->OnInput(HXMSG_TEXT, "SYS_PRINTSCREENKEY ALLOW0"));
    // Asking twice does not stack: a single allowing command below is enough to let go.
    EXPECT_TRUE(Sys_PrintScreenKey::IsBlocking()) << "one grab";
    EXPECT_TRUE(key->OnInput(HXMSG_TEXT, "SYS_PRINTSCREENKEY ALLOW0x1"));
    EXPECT_FALSE(Sys_PrintScreenKey::IsBlocking());
    EXPECT_TRUE(key->OnInput(HXMSG_TEXT, "SYS_PRINTSCREENKEY ALLOW-1"));
    EXPECT_TRUE(Sys_PrintScreenKey::IsBlocking());
    // The blocking state is static, shared by the whole process, so it must not outlast the
    // handler. It is deliberately still on at this point.
    session.User()->RemoveInputHandler(key.get());
    key = nullptr;
    EXPECT_FALSE(Sys_PrintScreenKey::IsBlocking()) << "let go at the end";
}

namespace {

// A second client of the display: a focused window of its own that hears
// its key presses.
class KeyWitness {
public:
    KeyWitness()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return;
        // The window is never destroyed by name: closing the connection in the destructor takes it
        // along.
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        // The focus can be given only to a window that is viewable, otherwise the server answers
        // with an error. That is why mapping and a sync come first.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~KeyWitness()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    bool Ok() const { return display_ != nullptr; }
    // Lets a test act as the other program on this connection, for instance to hold a key grab.
    Display* GetDisplay() const { return display_; }

    // Presses Print and then "a" through xdotool; whether Print reached this
    // window before "a" did (false also when "a" never came).
    bool PrintReaches()
    {
        if (std::system("xdotool key Print a") != 0)
            return false;
        // Key events carry key codes, not symbols, so both symbols are translated for this display
        // first.
        const KeyCode print = XKeysymToKeycode(display_, XK_Print);
        const KeyCode a = XKeysymToKeycode(display_, XK_a);
        bool seen = false;
        // "a" follows Print in the server's order: once it is here, Print
        // was delivered or withheld.
        const auto end = std::chrono::steady_clock::now() + zeph::testing::kPatience;
        while (std::chrono::steady_clock::now() < end) {
            // Brings in what the server has sent; False keeps the events in the queue for the loop
            // below.
            XSync(display_, False);
            XEvent event;
            // Takes one event at a time without blocking, so the deadline of the outer loop still
            // holds when none arrives.
            while (XCheckWindowEvent(display_, window_, KeyPressMask, &event)) {
                if (event.xkey.keycode == print)
                    seen = true;
                // By now the answer is settled, as Print would have come before this key.
                if (event.xkey.keycode == a)
                    return seen;
            }
            usleep(10000);
        }
        // Records a failure, so that a key press that got lost is not mistaken for a blocked Print
        // key.
        ADD_FAILURE() << "the sentinel key never came";
        return seen;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

} // namespace

TEST(PrintScreenKey, AnotherClientMissesPrintWhileItIsBlocked)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    KeyWitness witness;
    ASSERT_TRUE(witness.Ok());
    StrongPtr<Sys_PrintScreenKey> key = new Sys_PrintScreenKey;
    session.User()->AddInputHandler(key.get());

    // Shows that the witness does hear the key before any command. Without this the later
    // "blocked" check would prove nothing.
    EXPECT_TRUE(witness.PrintReaches()) << "allowed at first";
    ASSERT_TRUE(session.Run("SYS_PRINTSCREENKEY ALLOW0").ok);
    ASSERT_TRUE(Sys_PrintScreenKey::IsBlocking());
    EXPECT_FALSE(witness.PrintReaches()) << "blocked";
    ASSERT_TRUE(session.Run("SYS_PRINTSCREENKEY ALLOW1").ok);
    EXPECT_TRUE(witness.PrintReaches()) << "allowed again";

    // Another program holds the key: not blocked, one warning, no X error.
    Display* other = witness.GetDisplay();
    const KeyCode print = XKeysymToKeycode(other, XK_Print);
    // A key can be grabbed on a window by one client only. With any modifier on the root window,
    // this one stands in the way of the grab the handler is about to try.
    XGrabKey(other, print, AnyModifier, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Makes sure the grab is in force at the server before the session, on another connection,
    // asks for its own.
    XSync(other, False);
    const hxtest::ScriptResult held = session.Run("SYS_PRINTSCREENKEY ALLOW0");
    EXPECT_FALSE(Sys_PrintScreenKey::IsBlocking());
    // The prefix is accepted in either spelling, and the two counts together must be exactly one.
    EXPECT_EQ(Starting(held, "WARNING: SYS_PRINTSCREENKEY").size() + Starting(held, "Warning: SYS_PRINTSCREENKEY").size(),
              1u)
        << held.Text();
    XUngrabKey(other, print, AnyModifier, DefaultRootWindow(other));
    XSync(other, False);
    session.User()->RemoveInputHandler(key.get());
}

// Handlers taken off their user keep their user link; the user may be gone
// when they go, and their faces then leave no viewport behind.
TEST(ControlsLifetime, HandlersThatOutliveTheirUser)
{
    RegisterClasses();
    // Both are declared outside the block, so that these references keep the handlers alive after
    // the session has ended.
    StrongPtr<HxHandlerMenu> menu = new HxHandlerMenu;
    StrongPtr<HxOnScreenKeys> keys = new HxOnScreenKeys;
    {
        Session session;
        ASSERT_TRUE(session.Begin());
        session.User()->AddInputHandler(menu.get());
        session.User()->AddInputHandler(keys.get());
        // Activates the keys and runs a frame, so that there are faces on screen which later have
        // to be cleaned up.
        ASSERT_TRUE(session.Run("OSK_ACTIVE 1\nframes 1").ok);
        session.User()->RemoveInputHandler(menu.get());
        session.User()->RemoveInputHandler(keys.get());
        // Ended explicitly after the handlers were taken off, so that they are really without a
        // session when they are released below.
        session.End();
    }
    // The last references go here. There is nothing to compare afterwards: the test passes if both
    // destructors get through without the user.
    menu = nullptr;
    keys = nullptr;
}
