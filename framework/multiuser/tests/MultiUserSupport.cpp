/*
 * Runs a scripted application and a session server in one process, joined over a loopback port,
 * with further members played on raw sockets. The client handles packets only while a frame runs,
 * so waits on its side go through FramesUntil, while waits on a member's side read its socket and
 * discard frames of other types. The recorder and the remote avatar copy what they are handed into
 * plain vectors that tests compare afterwards. A Loopback must exist before a RawMember, which
 * needs its port.
 */
#include "framework/multiuser/tests/MultiUserSupport.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/kernel/ZephClasses.h"
#include "core/types/LittleEndian.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/multiuser/HxPacket.h"
#include "framework/session/SessionPackets.h"
#include "framework/user/HxUser.h"

using namespace hxsession;

ZEPH_IMPLEMENT_CLASS(HxTestRecorder, HxUserInputHandler, "Test recorder", "HxCore Test")

ZEPH_IMPLEMENT_CLASS(HxTestRemotePuppet, HxModelPuppet, "Remote test puppet", "HxCore Test")

bool HxTestRecorder::OnInput(int32_t id, const void* text)
{
    if (id == HXMSG_TEXT && text) {
        HxApplication* app = zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
        // Origin and script flag are read while the text is being handled, since both can differ
        // by the time a test looks. Without an application the flag is false.
        heard.push_back({static_cast<const char*>(text), GetUser()->GetOrigin(),
                         app && app->GetMultiUser()->IsRunningLogonScript()});
    }
    return false;
}

bool HxTestRecorder::OnDataPacket(uint32_t sender, int32_t kind, const void* bytes, int32_t size)
{
    // The explicit size keeps zero bytes inside the data, and with a size of 0 or less the pointer
    // is not read at all.
    data.push_back({sender, kind, size > 0 ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size))
                                           : std::string()});
    return true;
}

bool HxTestRecorder::OnPacket(uint32_t, const ::hxpacket_t* packet)
{
    // Only the two numbers are copied, because the packet merely points at its bytes.
    packets.emplace_back(packet->type, packet->length);
    return false;
}

bool HxTestRecorder::GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>& lines)
{
    lines.Add(zephTypes::String("RECORDER LINE"));
    return true;
}

std::vector<std::string> HxTestRecorder::Texts() const
{
    std::vector<std::string> texts;
    for (const Heard& h : heard)
        texts.push_back(h.text);
    return texts;
}

bool HxTestRemotePuppet::OnPacket(uint32_t sender, const ::hxpacket_t* packet)
{
    // The packet is written down whatever the base class then makes of it. User information that
    // cannot be read still leaves an entry, with an empty model.
    Packet seen{packet->type, packet->length, sender, {}};
    if (packet->type == ::hxpacket_t::kUserInfo) {
        if (const auto info = ReadUserInfo(packet->Received())) {
            seen.model = info->model;
            SetName(info->name.c_str());
        }
    }
    packets.push_back(seen);
    HxModelPuppet::OnPacket(sender, packet);
    return true;
}

bool HxTestRemotePuppet::LoadPuppetTexture(const char* name)
{
    // The name is noted before the load is tried, so a texture set that fails to load is recorded
    // as well.
    texture_sets.emplace_back(name ? name : "");
    return HxModelPuppet::LoadPuppetTexture(name);
}

std::vector<uint32_t> HxTestRemotePuppet::Types() const
{
    std::vector<uint32_t> types;
    for (const Packet& p : packets)
        types.push_back(p.type);
    return types;
}

namespace mutest {

// The client makes avatars of registered classes only, so this object has to live as long as
// members may announce themselves with the class.
AvatarClasses::AvatarClasses() { zeph_RegisterClass(&HxTestRemotePuppet::_CD); }

AvatarClasses::~AvatarClasses() { zeph_UnregisterClass(&HxTestRemotePuppet::_CD); }

void RegisterRecorder()
{
    // The initialiser of a local static runs once, however many Loopbacks a test program makes.
    static const bool registered = [] {
        zeph_RegisterClass(&HxTestRecorder::_CD);
        return true;
    }();
    (void)registered;
}

std::string TraceText(const std::vector<zephnet::TraceEntry>& trace, uint32_t member)
{
    std::string text;
    for (const zephnet::TraceEntry& e : trace) {
        if (e.member != member)
            continue;
        // The text is tested and not the index, because skipped entries of other members would
        // otherwise leave a leading comma.
        if (!text.empty())
            text += ", ";
        text += (e.outgoing ? "out " : "in ") + std::to_string(e.type);
        if (e.inner_type != zephnet::TraceEntry::kNoInnerType)
            text += "{" + std::to_string(e.inner_type) + "}";
    }
    return text;
}

Loopback::Loopback(zephnet::ServerOptions options, std::vector<std::string> script,
                   hxtest::SessionOptions session_options)
    : session_(std::move(session_options))
{
    // The client's network device comes from a plug-in, so the plug-ins are loaded before any
    // log-on.
    nettest::LoadPlugIns();
    RegisterRecorder();
    static std::atomic<int> files{0};
    if (!script.empty()) {
        // The process id and the counter keep the files of parallel test programs and of several
        // Loopbacks apart.
        script_file_ = (std::filesystem::temp_directory_path() /
                        ("logon-script-" + std::to_string(getpid()) + "-" + std::to_string(files++) + ".txt"))
                           .string();
        // The stream closes at the end of this block, so the script is completely written before
        // the server starts.
        std::ofstream out(script_file_);
        for (const std::string& line : script)
            out << line << "\r\n";
        options.script_file = script_file_;
    }
    // Port 0 lets the system choose a free port, which Address() asks the server for once it has
    // started.
    options.port = 0;
    options.report_to_error_log = false;
    server_ = std::make_unique<zephnet::SessionServer>(options);
    EXPECT_TRUE(server_->Start());
    EXPECT_TRUE(session_.Begin());
    recorder_ = new HxTestRecorder;
    // The recorder joins the input chain before any log-on, so it hears the server's script from
    // its first line.
    session_.User()->AddInputHandler(recorder_);
    session_.TakeTranscript();
}

Loopback::~Loopback()
{
    // The client belongs to the application, so it must log off before the session ends. The
    // script file goes last, when the server has stopped.
    Client()->Logoff();
    session_.End();
    server_->Stop();
    if (!script_file_.empty())
        std::filesystem::remove(script_file_);
}

bool Loopback::Logon(const char* name) { return Client()->Logon(name, Address().c_str(), nullptr, nullptr); }

bool Loopback::FramesUntil(const std::function<bool()>& done)
{
    // The frame comes before the check, so at least one frame runs even when the condition already
    // holds.
    return nettest::Eventually([&] {
        session_.Application()->DoFrame();
        return done();
    });
}

void Loopback::SomeFrames(int frames)
{
    for (int i = 0; i < frames; ++i) {
        session_.Application()->DoFrame();
        // The pause leaves time for packets to travel: the default ten frames last at least 20 ms.
        usleep(2000);
    }
}

RawMember::RawMember(uint16_t port, const std::string& name) : socket_(nettest::RawSocket::Connect(port))
{
    uint8_t application[4];
    zephTypes::PutU32LE(application, HxApplication::_ID);
    socket_.WriteFrame(zephnet::kFrameJoin, 0, nettest::Bytes(application, application + 4));
    const auto welcome = socket_.ReadFrame();
    EXPECT_TRUE(welcome && welcome->kind == zephnet::kFrameWelcome);
    // Without a welcome the id stays 0 and the test is marked as failed.
    id_ = welcome ? welcome->member : 0;
    Send(zephnet::SessionServer::kServerId,
         BuildLogonRequest(MakeLogonText({name, "", "HxTest", "HxTestApplication", ""})));
    // The constructor returns only after the log-on script has come or the wait has failed; frames
    // that arrived before it are discarded.
    EXPECT_TRUE(Expect(hxLogonInfo)) << name << " was not logged on";
}

void RawMember::Send(uint32_t to, const std::vector<uint8_t>& packet)
{
    // The bytes go out unchecked, so a test can also send packets that break their type's bounds.
    socket_.WriteFrame(zephnet::kFrameData, to, packet);
}

std::optional<zephnet::Frame> RawMember::Expect(uint32_t type)
{
    // Skipped frames are lost for good, so several calls must ask for types in the order in which
    // they arrive.
    for (;;) {
        auto frame = socket_.ReadFrame();
        if (!frame)
            return std::nullopt;
        // The length is checked first because the type is read from the first four bytes.
        if (frame->kind == zephnet::kFrameData && frame->bytes.size() >= 4 &&
            zephTypes::GetU32LE(frame->bytes.data()) == type)
            return frame;
    }
}

std::optional<zephnet::Frame> RawMember::Expect(uint32_t type, Loopback& session)
{
    std::optional<zephnet::Frame> found;
    session.FramesUntil([&] {
        // After each frame everything that has arrived is read, until 1 ms passes without more;
        // then the next frame runs. Frames behind the match stay on the socket for later calls.
        while (auto frame = socket_.ReadFrame(std::chrono::milliseconds(1))) {
            if (frame->kind == zephnet::kFrameData && frame->bytes.size() >= 4 &&
                zephTypes::GetU32LE(frame->bytes.data()) == type) {
                found = std::move(frame);
                return true;
            }
        }
        return false;
    });
    return found;
}

bool RawMember::NothingOf(uint32_t type, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The time left is worked out anew for each read, so other traffic cannot stretch the
        // limit: with 200 ms and a frame after 150, the next read waits at most 50.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        auto frame = socket_.ReadFrame(left);
        if (!frame)
            return true;
        if (frame->kind == zephnet::kFrameData && frame->bytes.size() >= 4 &&
            zephTypes::GetU32LE(frame->bytes.data()) == type)
            return false;
    }
}

bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    // `at` is the number of expected lines found so far. For lines A, X, B and expected A, B it
    // goes 1, 1, 2 and the result is true; for expected B, A it ends at 1 and the result is false.
    // A line expected twice must occur twice.
    size_t at = 0;
    for (const std::string& line : lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    return at == expected.size();
}

} // namespace mutest
