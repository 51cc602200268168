// A running viewer (tools/hxscript on the sample project, logged on to our
// session server) tried from outside: another member on a raw socket sends
// it broken packets, types nobody here knows and a log-on script of its
// own, and a second raw socket sends the server a frame that lies about its
// length. Each gets one clear warning; the viewer neither crashes nor runs
// the member's script, and still makes the member's avatar afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/types/LittleEndian.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/multiuser/tests/MultiUserSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"

extern char** environ;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

using namespace hxsession;
using mutest::RawMember;
using nettest::B;
using nettest::Bytes;

// The viewer as another process: its transcript goes to a file.
class Viewer {
public:
    Viewer(const std::string& address, const std::string& script)
    {
        dir_ = std::filesystem::temp_directory_path() / ("outside-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "viewer.hxscript") << script;
        const std::string out = (dir_ / "viewer.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string logon = "Vic@" + address;
        const std::string script_path = (dir_ / "viewer.hxscript").string();
        std::vector<const char*> args = {ZEPH_HXSCRIPT, "--project", ZEPH_SAMPLE_DIR, "--logon", logon.c_str(),
                                         script_path.c_str(), nullptr};
        if (posix_spawn(&pid_, ZEPH_HXSCRIPT, &actions, nullptr, const_cast<char* const*>(args.data()), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Viewer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits for the viewer's end: its exit code, or -1 for a signal or no
    // end in time.
    int Wait()
    {
        int status = 0;
        if (!nettest::Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(60)))
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> Transcript() const
    {
        std::ifstream in(dir_ / "viewer.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

uint32_t LoggedOnMember(const zephnet::SessionServer& server, const std::string& name)
{
    for (const auto& member : server.Members())
        if (member.name == name && member.logged_on)
            return member.id;
    return 0;
}

Bytes WithU32(Bytes bytes, size_t at, uint32_t value)
{
    zephTypes::PutU32LE(bytes.data() + at, value);
    return bytes;
}

TEST(TriedFromOutside, ARunningViewerWarnsOnceForEachBadPacketAndRunsNoMembersScript)
{
    nettest::LoadPlugIns();
    zephnet::ServerOptions options;
    options.port = 0;
    options.report_to_error_log = false;
    zephnet::SessionServer server(options);
    ASSERT_TRUE(server.Start());
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());

    // The viewer runs until Eve's avatar arrives, which she asks for last.
    Viewer viewer(address, "until 60 heard NEW_PUPPET Eve\n");
    ASSERT_TRUE(viewer.Started());
    ASSERT_TRUE(nettest::Eventually([&] { return LoggedOnMember(server, "Vic") != 0; }, std::chrono::seconds(30)))
        << "the viewer did not log on";
    const uint32_t vic = LoggedOnMember(server, "Vic");
    RawMember eve(server.Port(), "Eve");
    char from[16];
    std::snprintf(from, sizeof from, "0x%08X", eve.Id());

    MovementRecord record;
    record.kind = 3;
    record.avatar_id = eve.Id();
    const Bytes update = B(BuildPuppetUpdate(record));
    const Bytes list = B(CreateLogonInfo({"HELLO"}, hxExtendedInfo));
    const std::string list_head = "type 12, " + std::to_string(list.size()) + " bytes, from " + from + " dropped";
    const Bytes data = B(BuildHandlerData(HxModelPuppet::_ID, eve.Id(), 1, "abcd", 4));
    const struct {
        const char* name;
        Bytes packet;
        std::string warning;
    } cases[] = {
        {"a movement record one byte short", Bytes(update.begin(), update.end() - 1),
         "type 9, 47 bytes, from " + std::string(from) + " dropped"},
        {"three bytes, no type", Bytes{9, 0, 0}, "of 3 bytes, from " + std::string(from) + " dropped"},
        {"a string list whose size word says one more", WithU32(list, 4, static_cast<uint32_t>(list.size()) + 1),
         list_head + ": its size word " + std::to_string(list.size() + 1)},
        {"a string list whose size word says 0xFFFFFFFF", WithU32(list, 4, 0xFFFFFFFFu),
         list_head + ": its size word 4294967295"},
        {"a string list of 0xFFFFFFFF strings", WithU32(list, 8, 0xFFFFFFFFu),
         list_head + ": its string count 4294967295"},
        {"handler data whose size says more than is there", WithU32(data, 16, 5),
         "type 4, 24 bytes, from " + std::string(from) + " dropped"},
        {"type 77", Bytes{77, 0, 0, 0, 1, 2, 3, 4},
         "type 77, 8 bytes, from " + std::string(from) + " dropped"},
        {"a log-on script from a member", B(CreateLogonInfo({"LOGINSCRIPT START", "PRINT XYZ", "QUIT"})),
         "type 6, " + std::to_string(CreateLogonInfo({"LOGINSCRIPT START", "PRINT XYZ", "QUIT"}).size()) +
             " bytes, from " + from + " dropped: it is taken from the session server only"},
    };
    for (const auto& c : cases)
        eve.Send(vic, c.packet);
    // More of the unknown type are not warned of again, and a member that
    // makes up forty more types is warned of sixteen in all.
    eve.Send(vic, Bytes{77, 0, 0, 0, 5, 6, 7, 8});
    for (uint8_t type = 100; type < 140; ++type)
        eve.Send(vic, Bytes{type, 0, 0, 0, 0, 0, 0, 0});
    constexpr size_t kMadeUpWarned = 15;
    // A frame to the server that says it is 1 MiB long: the server ends
    // that connection; the viewer hears nothing of it.
    nettest::RawSocket liar = nettest::RawSocket::Connect(server.Port());
    Bytes lie(12);
    zephTypes::PutU32LE(lie.data(), 1u << 20);
    liar.Write(lie);
    EXPECT_TRUE(liar.PeerCloses());
    // Then an avatar of a class the viewer has: it must still be listening.
    eve.Send(vic, B(BuildUserInfo(eve.Id(), HxModelPuppet::_ID, "Eve", "")));

    EXPECT_EQ(viewer.Wait(), 0) << "the viewer ended badly or did not see Eve's avatar";
    const std::vector<std::string> lines = viewer.Transcript();
    std::vector<std::string> warnings;
    for (const std::string& line : lines)
        if (line.rfind("Warning: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0 || line.rfind("ERROR: ", 0) == 0)
            warnings.push_back(line);
    std::ostringstream all;
    for (const std::string& line : lines)
        all << line << "\n";
    SCOPED_TRACE(all.str());
    for (const auto& c : cases) {
        size_t count = 0;
        for (const std::string& line : warnings)
            count += line.find(c.warning) != std::string::npos && line.find(from) != std::string::npos;
        EXPECT_EQ(count, 1u) << c.name << ": " << c.warning;
    }
    size_t unknown = 0;
    for (const std::string& line : warnings)
        unknown += line.find("nothing here takes packets of its type") != std::string::npos;
    EXPECT_EQ(unknown, 1 + kMadeUpWarned);
    EXPECT_EQ(warnings.size(), std::size(cases) + kMadeUpWarned) << "one warning each, and no other";
    EXPECT_FALSE(mutest::AnyHas(lines, "XYZ=")) << "the member's script ran";
    EXPECT_FALSE(mutest::AnyHas(lines, "APP_QUITS"));
    EXPECT_TRUE(mutest::AnyHas(lines, "NEW_PUPPET Eve"));
    bool server_warned = false;
    for (const std::string& message : server.Messages())
        server_warned |= message.find("warning: ") == 0 && message.find("1048576") != std::string::npos;
    EXPECT_TRUE(server_warned) << "the server named the oversized frame";
    server.Stop();
}

} // namespace
