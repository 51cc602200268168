// Test support of the rights handlers: a session on the loopback session
// server whose user has the privacy and rights handlers (and whatever else
// the test names) before it starts, as a project's user has them; other
// members played on raw sockets, with avatars of the test avatar class.
// Every session starts with an open rights table and no allowed place, as
// a program does.
#pragma once

#include <string>
#include <vector>

#include "framework/multiuser/tests/MultiUserSupport.h"
#include "framework/rights/HxAuthority.h"
#include "framework/rights/HxPrivacy.h"
#include "framework/user/HxUser.h"

namespace rightstest {

struct Options {
    // The server's log-on script.
    std::vector<std::string> script{};
    // Handlers made by class name after the privacy and rights handlers.
    std::string modules{};
    zephnet::ServerOptions server{};
    // The user's avatar class (HxTestPuppet when null).
    ClassDesc* puppet = nullptr;
    // A model loaded under the world.
    std::string model{};
};

class RightsSession {
public:
    explicit RightsSession(Options options = {});
    ~RightsSession();

    mutest::Loopback& Loop() { return loop_; }
    hxtest::Session& Session() { return loop_.Session(); }
    HxUser* User() { return loop_.Session().User(); }
    HxMultiUser* Client() { return loop_.Client(); }
    HxAuthority* Authority();
    HxPrivacy* Privacy();
    template <typename T>
    T* Handler()
    {
        return static_cast<T*>(loop_.Session().User()->FindHandler(&T::_CD));
    }

    // Logs on and runs frames until logged on.
    bool LogOn(const char* name = "Anna");
    // The front end's and the error log's lines so far, taken.
    std::vector<std::string> Transcript() { return loop_.Transcript(); }
    // The texts the front ends heard as "TEXT ..." lines, taken.
    std::vector<std::string> Texts();

    // The member introduces its avatar (user information under its own
    // id) and frames run until it is there.
    HxPuppet* Introduce(mutest::RawMember& member, const std::string& name);
    // The member sends this client the bytes as a privacy record.
    void SendRecord(mutest::RawMember& member, const std::vector<uint8_t>& bytes);
    void SendRecord(mutest::RawMember& member, uint32_t target, int32_t value, const std::string& right,
                    const std::string& name);

private:
    mutest::AvatarClasses classes_;
    mutest::Loopback loop_;
};

// The rules of the table, newest first, as the extended information has
// them.
std::vector<std::string> Rules(HxAuthority* authority);

} // namespace rightstest
