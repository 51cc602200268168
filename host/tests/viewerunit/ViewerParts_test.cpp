// Parts of the viewer on their own: the slow-down of a still view on a fake
// clock, the joystick's state table fed with driver records through a
// pipe, the front-end texts of the main window, a text for a render window
// without a user, the message queues, the key table and the terminal's key
// reading.
#include "host/frontend/HostFrontEnds.h"
#include "host/ui/Joystick.h"
#include "host/ui/MainWindow.h"
#include "host/view/HostMessages.h"
#include "host/view/ViewThread.h"
#include "platform/MessageQueue.h"
#include "platform/WindowMessages.h"
#include "platform/x11/KeySyms.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace pf = zeph::platform;
using waymark::IdleThrottle;

// Walks one throttle through a fake clock that only the arguments advance. Each pass takes the
// camera's twelve numbers and the time, and returns the sleep in milliseconds: 0 while the view
// counts as live, kIdleSleepMs once the numbers have stayed equal for 30,000 ticks. The passes
// build on each other, so inserting or reordering one shifts the later limits.
TEST(IdleThrottle, SlowsAStillViewAfterThirtySecondsUntilSomethingHappens)
{
    constexpr int64_t kHz = 1000; // ticks of the fake clock: milliseconds
    IdleThrottle throttle(0);
    const float still[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Differs from still in the third number alone (4 for 3): one changed element must count as
    // movement.
    float moved[12] = {1, 2, 4, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(throttle.CameraPass(still, 0, kHz), 0); // a change: full speed
    EXPECT_EQ(throttle.CameraPass(still, 29'999, kHz), 0);
    EXPECT_EQ(throttle.CameraPass(still, 30'000, kHz), IdleThrottle::kIdleSleepMs);
    EXPECT_EQ(throttle.CameraPass(still, 45'000, kHz), IdleThrottle::kIdleSleepMs);
    // An activity message forgets the camera: the next pass is a change.
    throttle.Activity(45'100);
    // The still period restarts at this pass, not at the activity message: 75,199 is 29,999 ticks
    // after 45,200 and stays at full speed, though it is already 30,099 after 45,100.
    EXPECT_EQ(throttle.CameraPass(still, 45'200, kHz), 0);
    EXPECT_EQ(throttle.CameraPass(still, 75'199, kHz), 0);
    EXPECT_EQ(throttle.CameraPass(still, 75'200, kHz), IdleThrottle::kIdleSleepMs);
    // The camera moves: full speed at once.
    EXPECT_EQ(throttle.CameraPass(moved, 75'300, kHz), 0);
    // A single changed rotation number counts too, even though 124,700 ticks have passed since the
    // last pass.
    moved[5] = 0.5f;
    EXPECT_EQ(throttle.CameraPass(moved, 200'000, kHz), 0);
}

// --- joystick -------------------------------------------------------------

struct RecordingSink final : waymark::JoystickSink {
    // The verbs keep the sink's two calls apart: "press" and "release" are posted keys, "hold" and
    // "clear" are key states set on the user. The tests compare these words exactly.
    void PostKey(int32_t vk, bool down) override { lines.push_back((down ? "press " : "release ") + Name(vk)); }
    void SetUserKey(int32_t vk, bool down) override { lines.push_back((down ? "hold " : "clear ") + Name(vk)); }
    bool IsActive() override { return active; }
    static std::string Name(int32_t vk)
    {
        switch (vk) {
        case pf::kVkLeft: return "Left";
        case pf::kVkRight: return "Right";
        case pf::kVkUp: return "Up";
        case pf::kVkDown: return "Down";
        case pf::kVkShift: return "Shift";
        case pf::kVkControl: return "Ctrl";
        // An unexpected key shows up in the record as its decimal code, so a failed comparison
        // still tells which one it was.
        default: return std::to_string(vk);
        }
    }
    std::vector<std::string> lines;
    bool active = true;
};

// Binds a fake stick whose driver end is a pipe: Feed writes records to one end, the device reads
// them from the other, and the resulting messages end up as lines in the sink.
struct JoystickTable : ::testing::Test {
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        writer = fds[1];
        auto device = std::make_unique<pf::JoystickDevice>();
        // The id and name matter beyond this set-up: a later test offers a second device with the
        // same pair to show that it counts as already bound.
        pf::JoystickCaps caps;
        caps.productId = 0x1234;
        caps.productName = "Test Stick";
        device->Adopt(fds[0], caps);
        // The raw pointer is taken before the move, because Feed still has to read through the
        // device after its ownership has passed on.
        reader = device.get();
        waymark::UseJoystickDevice(std::move(device));
        std::string text = "Joy Device detected:";
        ASSERT_TRUE(waymark::BindJoystick(text, &sink, 0));
        // Binding appends the product name to the text it is given.
        EXPECT_EQ(text, "Joy Device detected:Test Stick");
    }
    void TearDown() override
    {
        // Released while the sink still exists, since the binding was given the address of that
        // fixture member.
        waymark::ReleaseJoystick();
        close(writer);
    }
    // Driver records through the pipe, read and handled as the capture
    // window's messages.
    void Feed(std::initializer_list<pf::JsEvent> events)
    {
        for (const pf::JsEvent& e : events) {
            // Packs a record in the driver's eight-byte layout: time in bytes 0 to 3, value in 4
            // and 5, then type and number. Copying field by field keeps the bytes independent of
            // how JsEvent is laid out.
            unsigned char bytes[8];
            std::memcpy(bytes, &e.time, 4);
            std::memcpy(bytes + 4, &e.value, 2);
            bytes[6] = e.type;
            bytes[7] = e.number;
            ASSERT_EQ(write(writer, bytes, 8), 8);
        }
        // Read only after the whole batch is written, so several events in one Feed are already
        // waiting together when the device reads.
        for (const pf::JoystickMessage& m : reader->ReadMessages())
            waymark::OnJoystickMessage(0, m.message, m.wParam, m.lParam);
    }
    // Type 2 is an axis record and type 1 a button record; the last field is the axis or button
    // number.
    static pf::JsEvent X(int16_t v) { return {0, v, 2, 0}; }
    static pf::JsEvent Y(int16_t v) { return {0, v, 2, 1}; }
    static pf::JsEvent Button(uint8_t n, bool down) { return {0, static_cast<int16_t>(down ? 1 : 0), 1, n}; }

    RecordingSink sink;
    pf::JoystickDevice* reader = nullptr;
    int writer = -1;
};

// The rows share one bound stick and run as a sequence: "then left" expects "release Right" only
// because an earlier row pressed it. Only the full ±32767 presses a key, so 30000 from the centre
// gives nothing, while a small value such as 100 already releases the held one. The horizontal
// centre also clears the user's key; the vertical one only releases.
TEST_F(JoystickTable, StickExtremesBecomeArrowKeys)
{
    const struct {
        const char* name;
        std::initializer_list<pf::JsEvent> events;
        std::vector<std::string> lines;
    } cases[] = {
        {"right", {X(32767)}, {"press Right"}},
        {"right again", {X(32767)}, {}},
        {"then left", {X(-32767)}, {"release Right", "press Left"}},
        {"centre", {X(0)}, {"release Left", "clear Left"}},
        {"between the extremes", {X(30000), Y(-30000)}, {}},
        {"up", {Y(-32767)}, {"press Up"}},
        {"down", {Y(32767)}, {"release Up", "press Down"}},
        {"vertical centre", {Y(100)}, {"release Down"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the record only; the stick's state carries over to the next row.
        sink.lines.clear();
        Feed(c.events);
        EXPECT_EQ(sink.lines, c.lines);
    }
}

TEST_F(JoystickTable, ButtonsSetShiftAndCtrl)
{
    Feed({Button(0, true), Button(1, true)});
    // Both buttons down: only Shift.
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"hold Shift", "hold Shift"}));
    sink.lines.clear();
    // Each release clears the key of its own button: button 1 clears Ctrl even though its press,
    // with button 0 down, had held Shift.
    Feed({Button(1, false), Button(0, false)});
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"clear Ctrl", "clear Shift"}));
    sink.lines.clear();
    Feed({Button(1, true)});
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"hold Ctrl"}));
}

TEST_F(JoystickTable, NothingWhileTheMainWindowIsNotActiveAndBindingTwiceIsTrue)
{
    sink.active = false;
    // The records are still read from the pipe; they just produce no calls on the sink.
    Feed({X(32767), Button(0, true)});
    EXPECT_TRUE(sink.lines.empty());
    // The same device offered again: already bound.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // No records are needed from this second device, so its writing end is closed at once.
    close(fds[1]);
    auto again = std::make_unique<pf::JoystickDevice>();
    pf::JoystickCaps caps;
    caps.productId = 0x1234;
    caps.productName = "Test Stick";
    again->Adopt(fds[0], caps);
    waymark::UseJoystickDevice(std::move(again));
    std::string text;
    EXPECT_TRUE(waymark::BindJoystick(text, &sink, 0));
    // The name is not appended this time, which tells an existing binding from a new one, as both
    // return true.
    EXPECT_EQ(text, "");
}

// --- the main window's front-end texts ------------------------------------

TEST(FrontEndClasses, KeepTheirBuildDates)
{
    // Compared with literals, so the descriptors must carry fixed strings; a date taken at compile
    // time would fail after a rebuild.
    EXPECT_STREQ(HxSimpleFrontEnd::_CD.GetBuildDate(), "Sat Aug 11 22:45:23 2012");
    EXPECT_STREQ(TndTerm::_CD.GetBuildDate(), "Tue May 24 14:39:40 2011");
    EXPECT_TRUE(TndTerm::_CD.IsKindOfID(HxSimpleFrontEnd::_ID));
}

TEST(FrontEndText, PrefixesInAnyCaseAndEveryTextFreed)
{
    // The result reports a matching prefix, not a usable argument: "entity:clicked:not a number"
    // is handled, while "SHOW 2D" fails because it ends before the full prefix.
    const struct {
        const char* text;
        bool handled;
    } cases[] = {
        {"SHOW 2D MAP", true},
        {"show 2d map and more", true},
        {"Hide 2D Map", true},
        {"xml_layout_loaded", true},
        {"SHOW GUIDELINE PANEL", true},
        {"hide guideline panel", true},
        {"entity:clicked:123", true},
        {"entity:clicked:not a number", true},
        {"SHOW 2D", false},
        {"nothing at all", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The receiver frees the heap copy, matched or not (the leak check
        // of the sanitizer build sees it).
        EXPECT_EQ(waymark::OnFrontEndText(0, waymark::HM_FRONTEND_TEXT, 0, reinterpret_cast<intptr_t>(strdup(c.text))),
                  c.handled);
    }
    // An empty notification comes as no text at all.
    EXPECT_FALSE(waymark::OnFrontEndText(0, waymark::HM_FRONTEND_TEXT, 0, 0));
}

TEST(RenderWindow, ATextWithoutAUserIsStillFreed)
{
    waymark::HxWin32Window window; // no window, no user
    // Must be a heap copy, as the window frees it; the pointer is not to be used after the call.
    char* text = strdup("OSK_ACTIVE 1");
    EXPECT_EQ(window.OnMessage(pf::Message{0, waymark::HM_TEXT_INPUT, 0xA48CAF57u, reinterpret_cast<intptr_t>(text)}), 1);
    char* notify = strdup("OSKPROPSLOADED..");
    EXPECT_EQ(window.OnMessage(pf::Message{0, waymark::HM_NOTIFY_TEXT, 0, reinterpret_cast<intptr_t>(notify)}), 1);
    // Messages that need a user are not handled without one.
    EXPECT_EQ(window.OnMessage(pf::Message{0, pf::kWmKeyDown, 38, 0}), 0);
}

// --- platform pieces --------------------------------------------------------

TEST(RenderWindow, ALogOnWithoutAnApplicationIsRefused)
{
    waymark::HxWin32Window window;
    // Unlike the texts, the record lives on the stack and is only lent to the window for the call.
    waymark::LogonRecord record;
    record.texts[0] = "Anna";
    record.texts[1] = "127.0.0.1:1";
    EXPECT_EQ(window.OnMessage(pf::Message{0, waymark::HM_LOGON, 0, reinterpret_cast<intptr_t>(&record)}), 0);
    EXPECT_EQ(window.OnMessage(pf::Message{0, waymark::HM_LOGOFF, 0, 0}), 0);
}

TEST(MessageQueue, PostsReachTheOwningThreadInOrder)
{
    std::vector<uint32_t> seen;
    // Registered as a child of 0x7000 before that window exists. The handler returns wParam so
    // that the SendMessage check below can see its result come back.
    pf::RegisterWindow(0x7001, 0x7000, [&](const pf::Message& m) {
        seen.push_back(m.message);
        return static_cast<intptr_t>(m.wParam);
    });
    pf::RegisterWindow(0x7000, 0, [](const pf::Message&) { return intptr_t{0}; });
    EXPECT_EQ(pf::GetTopLevelWindow(0x7001), 0x7000u);
    EXPECT_TRUE(pf::IsDescendant(0x7001, 0x7000));
    std::thread other([] {
        EXPECT_TRUE(pf::PostMessage(0x7001, 0x401, 1, 0));
        EXPECT_TRUE(pf::PostMessage(0x7001, 0x408, 2, 0));
        EXPECT_FALSE(pf::PostMessage(0x7999, 0x401, 0, 0)); // no such window
    });
    // Joined before the queue is read: the PeekMessage loop stops at the first empty queue and
    // could otherwise miss a late post.
    other.join();
    pf::Message m;
    while (pf::PeekMessage(m, true))
        pf::DispatchMessage(m);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x401, 0x408}));
    // Sent, not posted: the handler's result, 7, comes back directly. It also adds 0x422 to seen,
    // so the order is compared before this.
    EXPECT_EQ(pf::SendMessage(0x7001, 0x422, 7, 0), 7);
    pf::PostQuitMessage(3);
    // The quit makes GetMessage return false, with the exit code in wParam.
    EXPECT_FALSE(pf::GetMessage(m));
    EXPECT_EQ(m.wParam, 3u);
    // The handler refers to the local vector seen, so it has to be gone before the test returns.
    pf::UnregisterWindow(0x7001);
    pf::UnregisterWindow(0x7000);
    EXPECT_FALSE(pf::IsWindow(0x7001));
}

TEST(KeySyms, VirtualKeysOfTheKeysTheViewerUses)
{
    // Letters map to the capital's code whatever their case, the keypad's Up shares the code of
    // the arrow key, and a dead accent has no virtual key and gives 0.
    const struct {
        uint32_t keysym;
        int32_t vk;
    } cases[] = {{XK_a, 'A'}, {XK_F, 'F'}, {XK_5, '5'}, {XK_Up, 0x26}, {XK_Left, 0x25}, {XK_Escape, 0x1B},
                 {XK_Control_R, 0x11}, {XK_Shift_L, 0x10}, {XK_F1, 0x70}, {XK_Return, 0x0D}, {XK_space, 0x20},
                 {XK_KP_Up, 0x26}, {XK_dead_acute, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pf::VirtualKeyFromKeySym(c.keysym), c.vk) << std::hex << c.keysym;
}

} // namespace
