/*
 * Keeps an ordered list of allow and deny patterns, filled from text lines and searched from the
 * newest entry back. Text reaches OnInput, which handles the closing mark first, then parses the
 * line, checks where it came from and whether the table is closed, and only then stores the rule.
 * The rules belong to one handler, while the closed mark is shared by all handlers of the program.
 * Start and stop messages switch the handler on and off, and stopping an active one empties its
 * list.
 */
#include "framework/rights/HxAuthority.h"

#include <cstring>

#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/rights/RightsSupport.h"
#include "framework/scene/TagReader.h"
#include "framework/user/HxCommandRules.h"
#include "framework/user/HxUser.h"
#include "framework/world/WildcardMatch.h"

HXCORE_IMPLEMENT_CLASS_EX(HxAuthority, HxUserInputHandler, "Skylume Authority", "HxCore", true, session)

namespace {

// Set by the first server's script that ends on a connected session; never
// cleared, so that a later log-on cannot change the table.
bool g_script_closed = false;

// An array, not a pointer, so that sizeof minus one gives the length of the prefix, 10.
constexpr const char kAuthority[] = "AUTHORITY ";
constexpr size_t kRoom = 1024;

const char* ValueWord(HxAuthority::Right right)
{
    switch (right) {
    case HxAuthority::DENY:
        return "DENY ";
    case HxAuthority::ALLOW:
        return "ALLOW ";
    default:
        return "DEFAULT ";
    }
}

} // namespace

HxAuthority::HxAuthority() { rules_.reserve(kRoom); }

bool HxAuthority::IsScriptClosed() { return g_script_closed; }

void HxAuthority::_ReopenForTests() { g_script_closed = false; }

bool HxAuthority::FromServersScript() const
{
    const HxMultiUser* session = hxrights::RunningSession();
    return session && session->IsConnected() && session->IsRunningLogonScript() && GetUser() &&
           GetUser()->GetOrigin() == HxOrigin::Session;
}

bool HxAuthority::OnInput(int32_t id, const void* data)
{
    if (id == HXMSG_USER_STARTED) {
        started_ = true;
        Init();
        return false;
    }
    if (id == HXMSG_USER_STOPS) {
        started_ = false;
        Deinit();
        return false;
    }
    if (id != HXMSG_TEXT || !data)
        return false;

    const std::string text = hxrights::Cut255(static_cast<const char*>(data));
    const bool from_script = FromServersScript();
    if (hxrights::SameIC(text, "LOGINSCRIPT END")) {
        if (from_script)
            g_script_closed = true;
        return false;
    }
    if (text.compare(0, sizeof kAuthority - 1, kAuthority) != 0)
        return false;
    Right_t rule;
    if (!Parse(text.c_str() + sizeof kAuthority - 1, rule))
        return false;
    // The source is tested after parsing, so a malformed line from elsewhere is passed over
    // without a refusal line.
    if (!from_script) {
        // Nobody but the server grants rights.
        hxcommands::Refuse(GetUser() ? GetUser()->GetOrigin() : HxOrigin::Session, "AUTHORITY");
        return true;
    }
    if (g_script_closed)
        return false;
    Store(std::move(rule));
    return true;
}

// "DENY LOCATION B;2;Hall A" gives DENY, "LOCATION" and "B;2;Hall A": the name ends at the first
// blank, the object runs to the end of the text. On failure the rule may already be partly filled,
// so the caller must drop it.
bool HxAuthority::Parse(const char* rest, Right_t& rule)
{
    static constexpr struct {
        const char* word;
        Right right;
    } kValues[] = {{"DENY ", DENY}, {"DEFAULT ", DEFAULT}, {"ALLOW ", ALLOW}};
    const char* at = nullptr;
    for (const auto& value : kValues) {
        if (std::strncmp(rest, value.word, std::strlen(value.word)) == 0) {
            rule.right = value.right;
            at = rest + std::strlen(value.word);
            break;
        }
    }
    if (!at)
        return false;
    while (TagReader::IsBlank(*at))
        ++at;
    const char* name_end = at;
    while (*name_end && !TagReader::IsBlank(*name_end))
        ++name_end;
    rule.name.assign(at, name_end);
    at = name_end;
    while (TagReader::IsBlank(*at))
        ++at;
    rule.object = at;
    return !rule.name.empty() && !rule.object.empty();
}

void HxAuthority::Store(Right_t rule)
{
    // The catch-all rule is itself stored after the clearing, so it becomes the oldest entry and
    // answers wherever no later rule fits.
    if (rule.name == "*" && rule.object == "*")
        rules_.clear();
    rules_.push_back(std::move(rule));
}

// With "ALLOW LOCATION *" stored first and "DENY LOCATION B;2" after it, "B;2" gives -1 and "B;1"
// gives 1. The order of arrival decides, not how narrow a pattern is.
int32_t HxAuthority::GetAuthority(const char* name, const char* object)
{
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it)
        if (WildcardMatch(name, it->name.c_str()) && WildcardMatch(object, it->object.c_str()))
            return it->right;
    return DEFAULT;
}

bool HxAuthority::GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>& lines)
{
    // Each line has the form that Parse accepts, but feeding them back in this order would reverse
    // which rule wins.
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        const std::string line = std::string(kAuthority) + ValueWord(it->right) + it->name + " " + it->object;
        lines.Add(zephTypes::String(line.c_str()));
    }
    return !rules_.empty();
}

void HxAuthority::Init()
{
    // Testing active_ keeps a repeated call from announcing the handler twice. Rules stored before
    // activation are kept.
    if (active_ || !GetUser() || !started_)
        return;
    active_ = true;
    NotifyFrontEnd("AUTHORITY ACTIVE");
}

void HxAuthority::Deinit()
{
    if (!active_)
        return;
    active_ = false;
    NotifyFrontEnd("AUTHORITY INACTIVE");
    rules_.clear();
}
