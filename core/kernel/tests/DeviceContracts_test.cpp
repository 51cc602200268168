// The device contracts' own behaviour: the render target's base answers and
// the whole-surface grab and show built on the virtual operations, the IO
// device's channel search, the player's step operations and the network
// device's join handshake.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ServicesTestSupport.h"
#include "core/kernel/XoDevice.h"
#include "core/types/DBitmap.h"
#include "core/types/Vector3.h"
#include "platform/Clock.h"

using zephTypes::DBitmap;

// Small test doubles implement the virtual operations of the device contracts and record what
// reaches them, while the tests call the operations they inherit. A check therefore has two sides:
// the value handed back, and the log or counter showing which virtual calls were made and in what
// order. The doubles' public fields set the scene, such as an open surface, a player position or a
// scripted join. The last tests look at no behaviour and compare positions in the virtual tables
// instead.
ZEPH_CLASS_DESC(DcTestTarget)

// A surface of a settable size that logs every call made on it.
class DcTestTarget : public XoRenderTarget {
    // The macro leaves public access behind it: the tests reach the fields below directly although
    // no access label follows.
    ZEPH_DECLARE_CLASS(DcTestTarget)

    std::vector<std::string> calls;
    // A test may set this directly to begin with an open surface and no "Open" entry in the log.
    bool open = false;
    // The outcome of the next Open; false plays a surface that cannot be opened.
    bool open_works = true;
    int32_t width = 400;
    int32_t height = 300;

    bool Open() override
    {
        calls.push_back("Open");
        // A failing Open also marks the surface closed, so GetResolution goes on answering 0 by 0.
        open = open_works;
        return open;
    }
    // Close and the queries leave no entry; only Open, GrabBitmap and ShowBitmap write to calls,
    // and the expected sequences rely on that.
    bool Close() override
    {
        open = false;
        return true;
    }
    bool IsOpen() override { return open; }
    // Hands the caller a new bitmap of exactly the requested size, so the size of the result tells
    // which rectangle was asked for.
    std::unique_ptr<DBitmap> GrabBitmap(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        calls.push_back("Grab " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h));
        auto bitmap = std::make_unique<DBitmap>();
        bitmap->Create(w, h);
        return bitmap;
    }
    bool ShowBitmap(const DBitmap& b, int32_t x, int32_t y) override
    {
        // The size is read from the bitmap as it arrives. A resize made before the call is thus
        // visible: a 64x32 bitmap fitted to the default surface is logged as "Show 400x300 at 0
        // 0".
        calls.push_back("Show " + std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight()) + " at " +
                        std::to_string(x) + " " + std::to_string(y));
        return true;
    }
    // The rendering operations from here on are fixed answers without state or log entries; no
    // test looks at them.
    bool BeginRender(DRenderContext*) override { return false; }
    bool DrawVertexData(XoVertexData*, const RenderInfo_t&, XoRenderState*) override { return false; }
    bool Reserved1(int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool FlushRender(DRenderContext*) override { return false; }
    bool EndRender(DRenderContext*) override { return false; }
    bool Present() override { return true; }
    int32_t Reserved2(int32_t, int32_t) override { return 0; }
    bool Reserved3(int32_t) override { return true; }
    void InvalidateCamera(DRenderContext*) override {}
    // Both outputs are written even when the answer is false, so a caller never reads them
    // uninitialised. Width and height count only while the surface is open.
    bool GetResolution(int32_t& w, int32_t& h) override
    {
        w = open ? width : 0;
        h = open ? height : 0;
        return open;
    }
};
ZEPH_IMPLEMENT_CLASS(DcTestTarget, XoRenderTarget, "Contract test target", "zeph Test")

ZEPH_CLASS_DESC(DcTestIO)

// Without overrides: the base device with no channels.
class DcTestIO : public XoHardwareIO {
    ZEPH_DECLARE_CLASS(DcTestIO)
};
ZEPH_IMPLEMENT_CLASS(DcTestIO, XoHardwareIO, "Contract test IO", "zeph Test")

ZEPH_CLASS_DESC(DcTestMouse)

// Channels named like the render window's mouse; one digital name is missing.
class DcTestMouse : public XoHardwareIO {
    ZEPH_DECLARE_CLASS(DcTestMouse)

    int32_t GetACount() override { return 3; }
    // The count includes the unnamed channel; with 2 here, a search would end before it reached
    // "Right".
    int32_t GetDCount() override { return 3; }
    const char* GetADesc(int32_t c) override
    {
        static const char* const names[] = {"X-Pos", "Y-Pos", "Wheel"};
        // The range check comes before the array access, so a negative or too large channel gives
        // null.
        return c >= 0 && c < 3 ? names[c] : nullptr;
    }
    const char* GetDDesc(int32_t c) override
    {
        // The gap sits between two names on purpose. A search for "right" has to step over the
        // null entry and still answer 2, the channel number, not 1, the position among the named
        // ones.
        static const char* const names[] = {"Left", nullptr, "Right"};
        return c >= 0 && c < 3 ? names[c] : nullptr;
    }
};
ZEPH_IMPLEMENT_CLASS(DcTestMouse, XoHardwareIO, "Contract test mouse", "zeph Test")

ZEPH_CLASS_DESC(DcTestPlayer)

// Records what the step operations ask for.
class DcTestPlayer : public XoAVPlayer {
    ZEPH_DECLARE_CLASS(DcTestPlayer)

    int32_t position = 0;
    // Like position, stored without any limit, so a test sees the exact number the base class
    // worked out.
    float volume = 0.0f;
    std::vector<std::string> loads;

    bool DoLoad(const char* file_name) override
    {
        // A std::string cannot be built from a null pointer, so null is logged as a text of its
        // own. That is how a Free shows up in the list.
        loads.push_back(file_name ? file_name : "(null)");
        return true;
    }
    void SetLoop(bool) override {}
    bool IsPlaying() override { return false; }
    bool ReservedAV1(int32_t) override { return false; }
    bool SetTargetTexture(XoTexture*) override { return false; }
    bool GetVideoSize(int32_t&, int32_t&) override { return false; }
    bool CopyFrame(DBitmap&) override { return false; }
    bool Play() override { return true; }
    bool Pause() override { return true; }
    bool Continue() override { return true; }
    bool Stop() override { return true; }
    void ReservedAV2(int32_t) override {}
    void Mute() override {}
    void Unmute() override {}
    // The step operations read the present value through the getter and write the new one through
    // the setter, so both must work on the same field.
    float GetVolume() override { return volume; }
    bool SetVolume(float v) override
    {
        volume = v;
        return true;
    }
    int32_t GetPosition() override { return position; }
    bool SetPosition(int32_t p) override
    {
        position = p;
        return true;
    }
    int32_t GetDuration() override { return 0; }
};
ZEPH_IMPLEMENT_CLASS(DcTestPlayer, XoAVPlayer, "Contract test player", "zeph Test")

// The network operations that the join does not use.
class DcNetStub : public XoNetworkDevice {
public:
    // Inert answers throughout: a join that came to depend on one of these would see false, zero
    // or null.
    bool CancelJoin() override { return false; }
    int32_t EnumSessions(const char*) override { return 0; }
    const char* GetSessionName(int32_t) override { return nullptr; }
    bool LeaveSession() override { return false; }
    bool IsInSession() override { return false; }
    uint32_t GetSessionID() override { return 0; }
    uint32_t GetPlayerID(int32_t) override { return 0; }
    int32_t GetPlayerCount() override { return 0; }
    uint32_t GetPlayerNo(int32_t) override { return 0; }
    const char* GetPlayerName(uint32_t) override { return nullptr; }
    bool SetPlayerName(const char*) override { return false; }
    bool SendToAll(const void*, int32_t, priority_t) override { return false; }
    bool SendTo(const void*, int32_t, uint32_t, priority_t) override { return false; }
    packet_t* GetNextPacket() override { return nullptr; }
    int32_t GetPacketCount() override { return 0; }
    void FlushPackets() override {}
    int32_t GetSendQueueLength(uint32_t) override { return 0; }
    bool CancelSends(uint32_t) override { return false; }
    int32_t GetLatency(uint32_t) override { return 0; }
    int32_t GetBandwidth() override { return 0; }
    void SetTimeout(int32_t) override {}
    int32_t GetTimeout() override { return 0; }
    int32_t GetLastNetError() override { return 0; }
};

ZEPH_CLASS_DESC(DcTestNet)

// Answers the join request with `request`, then the join state with
// `states` one poll after the other (the last one repeating).
class DcTestNet : public DcNetStub {
    ZEPH_DECLARE_CLASS(DcTestNet)

    int32_t request = 0;
    // Must keep at least one entry: with an empty list size() - 1 wraps round to a huge index. The
    // default of a single 0 stays pending for ever.
    std::vector<int32_t> states{0};
    // Serves both as the number of polls made and as the position in states.
    int32_t polls = 0;
    std::vector<std::string> calls;

    int32_t RequestJoin(uint32_t session_id, const char* name, bool wait) override
    {
        // The name is joined to a std::string, so it must not be null. The flag is logged only
        // when set, as a trailing " wait".
        calls.push_back("Request " + std::to_string(session_id) + " " + name + (wait ? " wait" : ""));
        return request;
    }
    int32_t GetJoinState() override
    {
        // The index is the count before this call. With {0, 0, 2} the first three polls read
        // entries 0, 1 and 2, and a fourth would read entry 2 again.
        const size_t i = static_cast<size_t>(polls++);
        return states[i < states.size() ? i : states.size() - 1];
    }
    bool CompleteJoin(bool cancel) override
    {
        calls.push_back(cancel ? "Complete cancel" : "Complete");
        return true;
    }

};
// The descriptor names XoNetworkDevice as its base although the C++ base is DcNetStub, because the
// stub declares no descriptor of its own.
ZEPH_IMPLEMENT_CLASS(DcTestNet, XoNetworkDevice, "Contract test net", "zeph Test")

namespace {

using Calls = std::vector<std::string>;

class DeviceContractsTest : public svc_test::CoreFixture {};

TEST_F(DeviceContractsTest, RenderTargetBaseAnswers)
{
    StrongPtr<DcTestTarget> t = new DcTestTarget;
    const zephTypes::Vector3 lo{0.0f, 0.0f, 0.0f}, hi{1.0f, 1.0f, 1.0f};
    // The double overrides none of the five operations checked here, so the answers are those of
    // the base classes.
    EXPECT_EQ(t->StartOcclusionTest(lo, hi), -1);
    EXPECT_EQ(t->EndOcclusionTest(0), -1);
    EXPECT_FALSE(t->SetResolution(640, 480));
    EXPECT_TRUE(t->IsShareable());
    EXPECT_FALSE(t->StopOnRelease());
}

TEST_F(DeviceContractsTest, AspectRatioIsAFloatingPointDivision)
{
    struct Case {
        bool open;
        int32_t width, height;
        double expected;
    };
    const Case cases[] = {
        {true, 400, 300, 400.0 / 300.0},
        {true, 300, 400, 0.75},
        {true, 400, 0, 0.0},   // no height
        {false, 400, 300, 0.0}, // closed: no resolution
    };
    for (const Case& c : cases) {
        // A new target for each row, so no open flag or size carries over from the row before.
        StrongPtr<DcTestTarget> t = new DcTestTarget;
        t->open = c.open;
        t->width = c.width;
        t->height = c.height;
        // Integer division would give 1 for 400 by 300 and 0 for 300 by 400. The zero height
        // expects 0.0, which a plain floating-point division would not produce.
        EXPECT_DOUBLE_EQ(t->GetAspectRatio(), c.expected) << c.width << "x" << c.height << " open " << c.open;
    }
}

TEST_F(DeviceContractsTest, GrabBitmapFullReadsTheWholeSurfaceOnlyWhenOpen)
{
    StrongPtr<DcTestTarget> t = new DcTestTarget;
    EXPECT_EQ(t->GrabBitmapFull(), nullptr);
    EXPECT_EQ(t->calls, Calls{}) << "a closed target is not opened for a grab";

    t->open = true;
    std::unique_ptr<DBitmap> b = t->GrabBitmapFull();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 400);
    EXPECT_EQ(b->GetHeight(), 300);
    // The rectangle comes from GetResolution and starts at the origin; the single entry also shows
    // that an open target is not opened again.
    EXPECT_EQ(t->calls, Calls{"Grab 0 0 400 300"});
}

TEST_F(DeviceContractsTest, ShowBitmapFullOpensAndResizesTheCallersBitmap)
{
    StrongPtr<DcTestTarget> t = new DcTestTarget;
    DBitmap b;
    // Differs from the surface in both directions, so an unchanged bitmap could not pass for a
    // fitted one.
    ASSERT_TRUE(b.Create(64, 32));
    EXPECT_TRUE(t->ShowBitmapFull(b));
    // The extra parentheses are needed: the macro would take the comma between the braces as the
    // start of another argument.
    EXPECT_EQ(t->calls, (Calls{"Open", "Show 400x300 at 0 0"}));
    EXPECT_EQ(b.GetWidth(), 400);
    EXPECT_EQ(b.GetHeight(), 300);

    // Already the surface size and open: shown as it is.
    t->calls.clear();
    EXPECT_TRUE(t->ShowBitmapFull(b));
    EXPECT_EQ(t->calls, Calls{"Show 400x300 at 0 0"});
}

TEST_F(DeviceContractsTest, ShowBitmapFullFailsWhenTheTargetWillNotOpen)
{
    StrongPtr<DcTestTarget> t = new DcTestTarget;
    t->open_works = false;
    DBitmap b;
    ASSERT_TRUE(b.Create(64, 32));
    EXPECT_FALSE(t->ShowBitmapFull(b));
    // Nothing follows the failed Open, so neither the resize nor the show is reached.
    EXPECT_EQ(t->calls, Calls{"Open"});
    EXPECT_EQ(b.GetWidth(), 64) << "the bitmap is left alone";
}

TEST_F(DeviceContractsTest, HardwareIOBaseHasNoChannels)
{
    StrongPtr<DcTestIO> io = new DcTestIO;
    EXPECT_EQ(io->GetDCount(), 0);
    EXPECT_EQ(io->GetACount(), 0);
    EXPECT_EQ(io->GetADesc(0), nullptr);
    EXPECT_EQ(io->GetDDesc(0), nullptr);
    EXPECT_FALSE(io->GetD(0));
    EXPECT_EQ(io->GetARaw(0), 0);
    EXPECT_EQ(io->GetA(0), 0.0);
    EXPECT_FALSE(io->CanDRead(0) || io->CanDWrite(0) || io->CanARead(0) || io->CanAWrite(0));
    EXPECT_EQ(io->GetAMin(0), 0);
    EXPECT_EQ(io->GetAMax(0), 0);
    // These calls return nothing to compare; they check only that writing to a device with no
    // channels goes through.
    io->SetD(0, true);
    io->SetA(0, 1.0);
    io->SetARaw(0, 1);
    io->Refresh();
    EXPECT_EQ(io->FindA("X-Pos"), -1);
    EXPECT_EQ(io->FindD("Left"), -1);
}

TEST_F(DeviceContractsTest, FindChannelIgnoresCase)
{
    StrongPtr<DcTestMouse> m = new DcTestMouse;
    struct Case {
        bool analog;
        const char* name;
        int32_t expected;
    };
    const Case cases[] = {
        {true, "x-pos", 0}, {true, "WHEEL", 2}, {true, "Z-Pos", -1}, {true, nullptr, -1}, {true, "Left", -1},
        {false, "right", 2}, {false, "", -1}, // the unnamed channel matches nothing
    };
    for (const Case& c : cases) {
        // Analog and digital names are separate lists: "Left" exists as a digital channel, yet the
        // analog search for it answers -1.
        const int32_t found = c.analog ? m->FindA(c.name) : m->FindD(c.name);
        EXPECT_EQ(found, c.expected) << (c.name ? c.name : "(null)") << (c.analog ? " analog" : " digital");
    }
}

TEST_F(DeviceContractsTest, PlayerStepsFromTheCurrentValues)
{
    StrongPtr<DcTestPlayer> p = new DcTestPlayer;
    // The opposite of the render target's answers: a player has one holder and is stopped when let
    // go.
    EXPECT_FALSE(p->IsShareable());
    EXPECT_TRUE(p->StopOnRelease());

    p->position = 10000;
    EXPECT_TRUE(p->Forward());
    // One step is 750: 10000 goes forward to 10750, and 300 goes back to -450 with no clamp at 0.
    EXPECT_EQ(p->position, 10750);
    p->position = 300;
    EXPECT_TRUE(p->Rewind());
    EXPECT_EQ(p->position, -450) << "the player decides what a negative position means";

    p->volume = 5.0f;
    EXPECT_TRUE(p->VolumeUp());
    // One step is 1.0, so one step up and two down take 5 to 6 and then to 4.
    EXPECT_FLOAT_EQ(p->volume, 6.0f);
    EXPECT_TRUE(p->VolumeDown());
    EXPECT_TRUE(p->VolumeDown());
    EXPECT_FLOAT_EQ(p->volume, 4.0f);

    EXPECT_TRUE(p->Load("clip.avi"));
    EXPECT_TRUE(p->Free());
    // Both operations end in DoLoad; Free is a load with a null name.
    EXPECT_EQ(p->loads, (Calls{"clip.avi", "(null)"}));
}

TEST_F(DeviceContractsTest, JoinSessionWithoutWaiting)
{
    struct Case {
        int32_t request;
        std::vector<int32_t> states;
        bool expected;
        int32_t polls;
        Calls calls;
    };
    const Case cases[] = {
        {1, {0}, true, 0, {"Request 7 guest wait", "Complete"}},  // accepted at once
        {-1, {1}, false, 0, {"Request 7 guest wait"}},           // refused
        {0, {0, 0, 2}, true, 3, {"Request 7 guest wait", "Complete"}}, // accepted on the third poll
    };
    // Has to cover the whole loop, since the last row polls and JoinSession sleeps between its
    // polls.
    zeph::platform::SleepCapture sleeps;
    for (const Case& c : cases) {
        StrongPtr<DcTestNet> n = new DcTestNet;
        n->request = c.request;
        n->states = c.states;
        EXPECT_EQ(n->JoinSession(7, "guest"), c.expected) << "request " << c.request;
        // The refused row scripts a state of 1, which would accept the join if it were asked for.
        // Zero polls prove that the request's own answer ended it.
        EXPECT_EQ(n->polls, c.polls) << "request " << c.request;
        EXPECT_EQ(n->calls, c.calls) << "request " << c.request;
    }
}

TEST_F(DeviceContractsTest, JoinSessionPollsAHundredTimesOverTenSeconds)
{
    StrongPtr<DcTestNet> pending = new DcTestNet;
    StrongPtr<DcTestNet> refused = new DcTestNet;
    // The first poll reads 0 and each later one -3, as the last entry repeats.
    refused->states = {0, -3};

    {
        // Each run has its own capture in its own block, so the sleeps of one are not counted with
        // those of the other.
        zeph::platform::SleepCapture sleeps;
        EXPECT_FALSE(pending->JoinSession(1, "a")) << "still pending after the polls: timed out";
        EXPECT_EQ(pending->polls, 100);
        EXPECT_EQ(sleeps.Calls(), 100);
        // 100 sleeps adding up to 10000 milliseconds make 100 milliseconds a poll on average.
        EXPECT_EQ(sleeps.Slept(), 10000);
        EXPECT_EQ(pending->calls, Calls{"Request 1 a wait"});
    }
    {
        zeph::platform::SleepCapture sleeps;
        EXPECT_TRUE(refused->JoinSession(1, "b")) << "a refusal met while polling goes on to CompleteJoin";
        EXPECT_EQ(refused->polls, 100);
        EXPECT_EQ(sleeps.Slept(), 10000);
        EXPECT_EQ(refused->calls, (Calls{"Request 1 b wait", "Complete"}));
    }
}

// The vtable slot of a virtual member function (the Itanium C++ ABI of this
// platform: a pointer to a virtual member holds 1 + its byte offset).
template <class M>
std::ptrdiff_t VirtualSlot(M member)
{
    // A member pointer in this ABI is two words, the function part and an adjustment to this; the
    // copy below relies on that size.
    static_assert(sizeof(M) == 2 * sizeof(void*));
    struct {
        uintptr_t ptr;
        std::ptrdiff_t adjust;
    } raw;
    // Copies the bytes because a member pointer cannot be cast to an integer.
    std::memcpy(&raw, &member, sizeof raw);
    // The low bit marks a virtual function; without it the value is a code address and the slot
    // computed below would be meaningless.
    EXPECT_EQ(raw.ptr & 1u, 1u) << "not a virtual member";
    // With 8-byte pointers a stored 25 is 1 + 24, which is slot 3.
    return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
}

TEST(DeviceSlots, TheNetworkServerAddsItsOperationRightAfterJoinSession)
{
    // Together the two lines fix a run of three: if GetLastNetError has slot n, JoinSession has n
    // + 1 and HostSession n + 2. A virtual function added between them, or at the end of
    // XoNetworkDevice, shifts the slots and fails here.
    EXPECT_EQ(VirtualSlot(&XoNetworkServer::HostSession), VirtualSlot(&XoNetworkDevice::JoinSession) + 1);
    EXPECT_EQ(VirtualSlot(&XoNetworkDevice::JoinSession), VirtualSlot(&XoNetworkDevice::GetLastNetError) + 1);
}

} // namespace
