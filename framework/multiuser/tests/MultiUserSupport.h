// Test support of the session client: a scripted session whose client logs
// on to our session server on a loopback port (or to a server the test
// plays on a raw socket), a handler that writes down what the user's input
// chain hears, other members played on raw sockets, and an avatar class for
// remote members derived from HxModelPuppet.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/object/ClassDesc.h"
#include "core/object/StrongPtr.h"
#include "core/testing/CoreTestEnvironment.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/testing/Session.h"
#include "framework/testing/TestApplication.h"
#include "framework/user/HxOrigin.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/net/SessionServer.h"
#include "plugins/net/tests/NetTestSupport.h"

// What the user's input chain hears, with the origin and whether the
// session client was running the server's log-on script; the handler data
// of its class; one line of extended information.
ZEPH_CLASS_DESC(HxTestRecorder)
class HxTestRecorder : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxTestRecorder)

    struct Heard {
        std::string text;
        HxOrigin origin;
        bool in_script;
    };
    struct Data {
        uint32_t sender;
        int32_t kind;
        std::string bytes;
    };
    std::vector<Heard> heard;
    std::vector<Data> data;
    // Session packets offered to the user's handlers: type and length.
    std::vector<std::pair<uint32_t, uint32_t>> packets;

    bool OnInput(int32_t id, const void* text) override;
    bool OnDataPacket(uint32_t sender, int32_t kind, const void* bytes, int32_t size) override;
    bool OnPacket(uint32_t sender, const hxpacket_t* packet) override;
    bool GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>& lines) override;
    std::vector<std::string> Texts() const;
};

// A remote member's avatar, a model avatar: it takes its name from the
// member's user information and writes down every packet it is handed
// (type, length, and the model name of user information).
ZEPH_CLASS_DESC(HxTestRemotePuppet)
class HxTestRemotePuppet : public HxModelPuppet {
    ZEPH_DECLARE_CLASS(HxTestRemotePuppet)

    struct Packet {
        uint32_t type;
        uint32_t length;
        uint32_t sender;
        std::string model;
    };
    std::vector<Packet> packets;
    // The texture sets its member told it.
    std::vector<std::string> texture_sets;

    bool OnPacket(uint32_t sender, const hxpacket_t* packet) override;
    bool LoadPuppetTexture(const char* name) override;
    std::vector<uint32_t> Types() const;
};

namespace mutest {

// Registers HxTestRemotePuppet while it lives.
class AvatarClasses {
public:
    AvatarClasses();
    ~AvatarClasses();
    AvatarClasses(const AvatarClasses&) = delete;
    AvatarClasses& operator=(const AvatarClasses&) = delete;
};

// The recorder's class registered once.
void RegisterRecorder();

// The members' name in a trace line: "in 15", "out 13{6}".
std::string TraceText(const std::vector<zephnet::TraceEntry>& trace, uint32_t member);

// A scripted session (user "Anna" to come) beside our session server.
class Loopback {
public:
    // The server with these options (port 0 and no error-log reports are
    // set here); `script` lines are written to its log-on script file.
    explicit Loopback(zephnet::ServerOptions options = {}, std::vector<std::string> script = {},
                      hxtest::SessionOptions session_options = {});
    // Logs off first.
    ~Loopback();

    hxtest::Session& Session() { return session_; }
    HxMultiUser* Client() const { return session_.Application()->GetMultiUser(); }
    zephnet::SessionServer& Server() { return *server_; }
    HxTestRecorder* Recorder() const { return recorder_.get(); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

    bool Logon(const char* name = "Anna");
    // Frames (each drains the client's packets) until `done` holds.
    bool FramesUntil(const std::function<bool()>& done);
    // A few frames, for what must not happen.
    void SomeFrames(int frames = 10);
    // The front end's lines and the error log's, taken.
    std::vector<std::string> Transcript() { return session_.TakeTranscript(); }

private:
    std::unique_ptr<zephnet::SessionServer> server_;
    std::string script_file_;
    hxtest::Session session_;
    StrongPtr<HxTestRecorder> recorder_;
};

// Another member played on a raw socket, logged on plainly with our server.
class RawMember {
public:
    RawMember(uint16_t port, const std::string& name);
    uint32_t Id() const { return id_; }
    void Send(uint32_t to, const std::vector<uint8_t>& packet);
    // The next packet of that type (others are skipped), with its sender.
    std::optional<zephnet::Frame> Expect(uint32_t type);
    // The same for a packet the session sends only in a frame: its frames
    // run while the packet is on its way.
    std::optional<zephnet::Frame> Expect(uint32_t type, Loopback& session);
    // Whether nothing of that type arrives for a while.
    bool NothingOf(uint32_t type, std::chrono::milliseconds limit = std::chrono::milliseconds(200));
    void Leave() { socket_.Close(); }

private:
    nettest::RawSocket socket_;
    uint32_t id_ = 0;
};

// Whether a line holds the text.
using zeph::testing::AnyHas;
// Whether `expected` occurs in `lines` in this order (others between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

} // namespace mutest
