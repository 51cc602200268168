// session_load: the session server program under load. It starts
// `session_server` (plain log-ons) on a free loopback port, logs on 50
// network devices XoNetworkClientDP81, and for 60 s every member sends a
// movement record to everyone and reads what came, as fast as they can.
// Once a second it prints the server's resident memory (VmRSS) and the
// records sent and read; at the end it asks the server for its members.
// It passes (exit 0) when, after the warm-up (in which the server's queues
// reach their working size), the server's memory never rises more than 10%
// above the highest it was in the warm-up, no member lost its session or
// heard of another leaving, and the server still lists every member logged
// on.
//
//   session_load [--members N] [--seconds S] [--warmup S] [--slow N]
//
// --slow N makes the first N members read at most nine tenths of what the
// others send them each round: readers slightly slower than the senders,
// which the server answers by holding the senders back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "framework/session/SessionPackets.h"

// One thread drives the whole run: it picks a port, spawns the server, logs the members on one
// after another, then gives each member a turn of sending and reading until enough samples are
// taken. The member counters build up over the turns, and the sampling between rounds turns them
// into rates. The server is watched only from outside, through its process status and its output
// file. The verdict joins those two views with what the members counted themselves.
extern char** environ;

namespace {

using namespace hxsession;
using Clock = std::chrono::steady_clock;

// main accepts no negative value and needs members of at least 2 and warmup below seconds. A slow
// count above members just makes every member slow.
struct Settings {
    int members = 50;
    int seconds = 60;
    int warmup = 10;
    int slow = 0;
};

// Binds to port 0, so that the kernel picks an unused port, and reads the choice back with
// getsockname. The socket is closed before the return so that the server can bind the port itself.
// Returns 0 when any step fails, which Run treats as no start.
uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// The server program, its standard input and its printed lines.
class ServerProcess {
public:
    // Whatever Start has acquired is stored in the fields as it goes, so the destructor can clean
    // up after a failed start too. True means only that the process was spawned; LogOn waits until
    // it answers.
    bool Start(uint16_t port)
    {
        char name[] = "/tmp/session_load_XXXXXX";
        const int out = mkstemp(name);
        if (out < 0)
            return false;
        // Stored before the next step that can fail, so that the destructor removes the file in
        // that case too.
        out_file_ = name;
        int input[2];
        // Close-on-exec keeps the write end out of the server, which would otherwise hold its own
        // input open and never see its end. The read end still gets through, because adddup2 makes
        // a copy without that flag.
        if (pipe2(input, O_CLOEXEC) != 0)
            return false;
        const std::string port_text = std::to_string(port);
        std::vector<std::string> args = {ZEPH_SESSION_SERVER, "--port", port_text, "--no-crypto"};
        // These pointers go into the strings of args, which must stay alive and unchanged until
        // posix_spawn returns.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        const bool spawned = posix_spawn(&pid_, ZEPH_SESSION_SERVER, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The server has its own copies by now. Only the write end of the pipe stays open here,
        // for Command.
        close(input[0]);
        close(out);
        input_ = input[1];
        return spawned;
    }

    // Closes the server's input, asks it to end and waits for it, so that no zombie is left and
    // the output file is removed only after its writer is gone.
    ~ServerProcess()
    {
        if (input_ >= 0)
            close(input_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!out_file_.empty())
            unlink(out_file_.c_str());
    }

    void Command(const std::string& line)
    {
        const std::string text = line + "\n";
        [[maybe_unused]] ssize_t written = write(input_, text.data(), text.size());
    }

    // Reads the file from its beginning at each call, so the result holds everything printed since
    // the start, not just the answer to the last command.
    std::string Printed() const
    {
        std::ifstream in(out_file_);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // Resident memory in kB, 0 when it cannot be read.
    long RssKb() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        // For a line such as "VmRSS:   20480 kB" the parse starts after the six characters of the
        // label, skips the blanks and stops at the unit, giving 20480.
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::strtol(line.c_str() + 6, nullptr, 10);
        return 0;
    }

private:
    // The value -1 here and in input_ means not held, and the destructor then leaves it alone.
    pid_t pid_ = -1;
    int input_ = -1;
    std::string out_file_;
};

struct Member {
    std::unique_ptr<DevicePtr<XoNetworkDevice>> device;
    bool slow = false;
    // owed counts tenths of a record, not whole ones, and stays 0 for a member that is not slow.
    uint64_t sent = 0, refused = 0, read = 0, owed = 0;
    int lost = 0, left = 0;
};

// Calls done about once a millisecond until it returns true or the limit has passed. It runs at
// least once and not again after a true, so it may have side effects such as joining or taking a
// packet. The limit is checked only between calls, so a long call can overrun it.
bool Settle(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        // With no descriptors to watch, poll is just a sleep of one millisecond.
        poll(nullptr, 0, 1);
    }
    return true;
}

bool LogOn(Member& member, const std::string& address, int n)
{
    member.device = std::make_unique<DevicePtr<XoNetworkDevice>>();
    XoNetworkDevice* device = nullptr;
    if (!member.device->ObtainByName("XoNetworkClientDP81") || !(device = member.device->get()))
        return false;
    const uint32_t application = zeph::ClassId("HxApplication");
    // The server may still be starting.
    if (!Settle([&] { return device->JoinSession(application, address.c_str()); }, std::chrono::seconds(30)))
        return false;
    const PacketBytes request =
        BuildLogonRequest(MakeLogonText({"member" + std::to_string(n), "", "load", "HxProjectApplication", ""}));
    device->SendTo(request.data(), static_cast<int32_t>(request.size()), device->GetPlayerID(-1),
                   NET_PRIORITY_GUARANTEED);
    bool accepted = false;
    // The first packet of any kind ends the wait, and it counts as acceptance only if it is data
    // of at least 4 bytes starting with hxLogonInfo. The result of Settle can be ignored, since
    // accepted stays false on a timeout.
    Settle(
        [&] {
            XoNetworkDevice::packet_t* p = device->GetNextPacket();
            if (p && p->kind == XoNetworkDevice::PACKET_DATA && p->length >= 4)
                accepted = *static_cast<const uint8_t*>(p->data) == hxLogonInfo;
            return p != nullptr;
        },
        std::chrono::seconds(30));
    return accepted;
}

// Sends one record to everyone, then reads what came (a slow member at most
// nine tenths of a round's records).
void Round(Member& member, int members, MovementRecord& record)
{
    XoNetworkDevice* device = member.device->get();
    // All members share one record, so the sender's ID must be set before each packet is built.
    // The clock moves on at every turn: with 50 members it gains 2.5 a round, and each member's
    // own records still carry rising times.
    record.avatar_id = device->GetPlayerID(0);
    record.clock += 0.05f;
    record.position[0] += 0.01f;
    const PacketBytes packet = BuildPuppetUpdate(record);
    // A refused record is counted and dropped, not sent again; the next turn builds a new one.
    if (device->SendToAll(packet.data(), static_cast<int32_t>(packet.size()), NET_PRIORITY_GUARANTEED))
        ++member.sent;
    else
        ++member.refused;
    uint64_t budget = UINT64_MAX;
    if (member.slow) {
        // Working in tenths keeps the fraction that whole records would lose. With 50 members a
        // round adds 49 * 9 = 441, so the budget is 44 and 1 is carried over; in the tenth round 9
        // + 441 = 450 allows 45. Budget left unused when too little has arrived is carried over as
        // well.
        member.owed += static_cast<uint64_t>(members - 1) * 9;
        budget = member.owed / 10;
    }
    uint64_t taken = 0;
    while (taken < budget) {
        XoNetworkDevice::packet_t* p = device->GetNextPacket();
        if (!p)
            break;
        // Only data packets use up the budget; notices of a lost session or a leaving member are
        // counted without charge.
        if (p->kind == XoNetworkDevice::PACKET_SESSION_LOST)
            ++member.lost;
        else if (p->kind == XoNetworkDevice::PACKET_MEMBER_LEFT)
            ++member.left;
        else if (p->kind == XoNetworkDevice::PACKET_DATA) {
            const ReceivedPacket received{static_cast<const uint8_t*>(p->data), static_cast<uint32_t>(p->length),
                                          p->sender};
            if (ReadMovementRecord(received))
                ++member.read;
            ++taken;
        }
    }
    if (member.slow)
        member.owed -= std::min(member.owed, taken * 10);
}

int Run(const Settings& settings)
{
    const uint16_t port = FreePort();
    // Declared before the members, so that on every return their devices are destroyed first and
    // the server is stopped last.
    ServerProcess server;
    if (!port || !server.Start(port)) {
        std::fprintf(stderr, "session_load: cannot start %s\n", ZEPH_SESSION_SERVER);
        return 1;
    }
    const std::string address = "127.0.0.1:" + std::to_string(port);
    std::vector<Member> members(static_cast<size_t>(settings.members));
    for (int i = 0; i < settings.members; ++i) {
        members[static_cast<size_t>(i)].slow = i < settings.slow;
        if (!LogOn(members[static_cast<size_t>(i)], address, i)) {
            std::fprintf(stderr, "session_load: member %d could not log on\n", i);
            return 1;
        }
    }
    std::printf("%d members logged on to %s (%d reading slower); %d s at full speed\n", settings.members,
                address.c_str(), settings.slow, settings.seconds);
    std::printf("%6s %10s %12s %12s %10s\n", "second", "RSS MB", "sent/s", "read/s", "refused");

    MovementRecord record;
    record.kind = 3;
    record.eye_height = 1.7f;
    const auto start = Clock::now();
    auto next_sample = start + std::chrono::seconds(1);
    long baseline = 0, highest = 0, lowest = 0;
    uint64_t sent_before = 0, read_before = 0;
    std::vector<long> samples;
    // Counts samples, not rounds: second moves on only when a sample is taken, and samples are
    // taken only between full rounds.
    for (int second = 1; second <= settings.seconds;) {
        for (Member& member : members)
            Round(member, settings.members, record);
        if (Clock::now() < next_sample)
            continue;
        // Stepping from the planned time rather than from now keeps a late round from shifting all
        // later samples.
        next_sample += std::chrono::seconds(1);
        uint64_t sent = 0, read = 0, refused = 0;
        for (const Member& member : members) {
            sent += member.sent;
            read += member.read;
            refused += member.refused;
        }
        const long rss = server.RssKb();
        samples.push_back(rss);
        // Sent and read are the differences since the last sample, while refused is the running
        // total.
        std::printf("%6d %10.1f %12llu %12llu %10llu\n", second, rss / 1024.0,
                    static_cast<unsigned long long>(sent - sent_before),
                    static_cast<unsigned long long>(read - read_before), static_cast<unsigned long long>(refused));
        std::fflush(stdout);
        sent_before = sent;
        read_before = read;
        if (second <= settings.warmup) {
            baseline = std::max(baseline, rss);
            // Both extremes restart from the warm-up's peak, so growth and dip are measured
            // against it and cannot be negative.
            highest = lowest = baseline;
        } else {
            highest = std::max(highest, rss);
            lowest = std::min(lowest, rss);
        }
        ++second;
    }

    int lost = 0, left = 0, in_session = 0;
    uint64_t sent = 0, read = 0, refused = 0;
    for (const Member& member : members) {
        lost += member.lost;
        left += member.left;
        in_session += (*member.device)->IsInSession();
        sent += member.sent;
        read += member.read;
        refused += member.refused;
    }
    // The server's own word on who is logged on.
    server.Command("list");
    size_t listed = 0;
    Settle(
        [&] {
            const std::string printed = server.Printed();
            // Each poll sees the whole output again, so the count has to restart.
            listed = 0;
            for (size_t at = printed.find("(logged on)"); at != std::string::npos;
                 at = printed.find("(logged on)", at + 1))
                ++listed;
            return listed >= static_cast<size_t>(settings.members);
        },
        std::chrono::seconds(30));

    // With a warm-up peak of 20000 kB, a later high of 21000 gives a growth of 5% and a later low
    // of 19000 a dip of 5%.
    const double growth = baseline ? 100.0 * (highest - baseline) / baseline : 0.0;
    const double dip = baseline ? 100.0 * (baseline - lowest) / baseline : 0.0;
    std::printf("records sent %llu, read %llu, refused by full send queues %llu\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(read),
                static_cast<unsigned long long>(refused));
    std::printf("server RSS highest in the first %d s %.1f MB; after: highest %.1f MB (%+.1f%%), lowest %.1f MB "
                "(-%.1f%%), last %.1f MB\n",
                settings.warmup, baseline / 1024.0, highest / 1024.0, growth, lowest / 1024.0, dip,
                samples.empty() ? 0.0 : samples.back() / 1024.0);
    std::printf("members in session %d of %d, listed logged on by the server %zu, sessions lost %d, "
                "members heard leaving %d\n",
                in_session, settings.members, listed, lost, left);
    // A baseline of 0, from a warm-up of 0 s or an unreadable status, fails the run although
    // growth is then 0. The dip and the refused records are printed but do not affect the verdict.
    const bool flat = baseline > 0 && growth <= 10.0;
    const bool all_there = in_session == settings.members && listed == static_cast<size_t>(settings.members) &&
                           lost == 0 && left == 0;
    std::printf("%s\n", flat && all_there ? "PASS" : "FAIL");
    return flat && all_there ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* value = arg == "--members" ? &settings.members
                     : arg == "--seconds" ? &settings.seconds
                     : arg == "--warmup"  ? &settings.warmup
                     : arg == "--slow"    ? &settings.slow
                                          : nullptr;
        // The order matters: argv is read only once the option is known and a value follows it,
        // and the increment also steps over that value. Text that is not a number becomes 0
        // through atoi.
        if (!value || i + 1 >= argc || (*value = std::atoi(argv[++i])) < 0) {
            std::fprintf(stderr, "usage: session_load [--members N] [--seconds S] [--warmup S] [--slow N]\n");
            return 2;
        }
    }
    // A slow member's share is based on the other members, so there must be at least one, and at
    // least one sample must fall after the warm-up.
    if (settings.members < 2 || settings.seconds <= settings.warmup) {
        std::fprintf(stderr, "session_load: needs two members or more and a run longer than its warm-up\n");
        return 2;
    }
    zeph_Init();
    int code = 1;
    if (!zeph_LoadPlugIn("zephNet"))
        std::fprintf(stderr, "session_load: the plug-in zephNet must lie beside libzephCore.so\n");
    else
        code = Run(settings);
    // Run has returned by now, so its devices are already released when the engine shuts down.
    zeph_Deinit();
    return code;
}
