/*
 * Runs a client against a loopback server and lets raw members talk to it. The constructor resets
 * the shared rights state, then builds the loop with the wanted handlers. LogOn has to succeed
 * before Introduce or SendRecord, since both address packets to the client's own id.
 */
#include "framework/rights/tests/RightsTestSupport.h"

#include "framework/avatar/HxAreaRights.h"
#include "framework/session/SessionPackets.h"
#include "framework/user/HxUser.h"

namespace rightstest {
namespace {

hxtest::SessionOptions WithHandlers(const Options& options)
{
    hxtest::SessionOptions session;
    std::string modules = "HxPrivacy HxAuthority";
    if (!options.modules.empty())
        modules += " " + options.modules;
    // With "HxPrivacyList" asked for, this gives "HxPrivacy HxAuthority HxPrivacyList".
    session.variables.emplace_back("Modules", modules);
    session.puppet = options.puppet;
    session.model = options.model;
    return session;
}

zephnet::ServerOptions Reopened(const Options& options)
{
    // Both resets act on state that outlives a session. As this runs while the arguments of loop_
    // are evaluated, they are done before the loop exists.
    HxAuthority::_ReopenForTests();
    hxavatar::_ForgetLastAllowedPlaceForTests();
    return options.server;
}

} // namespace

RightsSession::RightsSession(Options options)
    : loop_(Reopened(options), options.script, WithHandlers(options))
{
}

RightsSession::~RightsSession() = default;

HxAuthority* RightsSession::Authority() { return Handler<HxAuthority>(); }

HxPrivacy* RightsSession::Privacy() { return Handler<HxPrivacy>(); }

bool RightsSession::LogOn(const char* name)
{
    return loop_.Logon(name) && loop_.FramesUntil([&] { return Client()->IsLoggedOn(); });
}

std::vector<std::string> RightsSession::Texts()
{
    std::vector<std::string> texts;
    // Lines of other kinds are taken too and lost, so call Transcript instead when they matter.
    for (const std::string& line : Transcript())
        if (line.rfind("TEXT ", 0) == 0)
            texts.push_back(line.substr(5));
    return texts;
}

HxPuppet* RightsSession::Introduce(mutest::RawMember& member, const std::string& name)
{
    const auto info = hxsession::BuildUserInfo(member.Id(), HxTestRemotePuppet::_ID, name, "");
    member.Send(Client()->GetOwnID(), std::vector<uint8_t>(info.begin(), info.end()));
    // The result is not checked here: if the avatar never comes, the lookup below returns null and
    // the caller has to test for it.
    loop_.FramesUntil([&] { return Client()->FindClientByID(member.Id()) != nullptr; });
    return Client()->FindClientByID(member.Id());
}

void RightsSession::SendRecord(mutest::RawMember& member, const std::vector<uint8_t>& bytes)
{
    // Takes the bytes as they are, so tests can send records of a wrong size.
    const auto packet = hxsession::BuildHandlerData(HxPrivacy::_ID, member.Id(), PrivacyRecord::kKind, bytes.data(),
                                                    static_cast<int32_t>(bytes.size()));
    member.Send(Client()->GetOwnID(), std::vector<uint8_t>(packet.begin(), packet.end()));
}

void RightsSession::SendRecord(mutest::RawMember& member, uint32_t target, int32_t value, const std::string& right,
                               const std::string& name)
{
    const auto bytes = PrivacyRecord{target, value, right, name}.Write();
    SendRecord(member, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::string> Rules(HxAuthority* authority)
{
    zephTypes::ArrayVal<zephTypes::String> lines;
    authority->GetExtendedInfo(lines);
    std::vector<std::string> rules;
    for (int32_t i = 0; i < lines.Count(); ++i)
        rules.emplace_back(lines[i].c_str());
    return rules;
}

} // namespace rightstest
