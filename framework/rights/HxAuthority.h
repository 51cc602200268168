// HxAuthority: the local user's rights in a session, such as the right to
// enter a building, a level or an area. The session server grants them in
// the log-on script it returns: lines "AUTHORITY " + "DENY " | "DEFAULT " |
// "ALLOW " + a right-name pattern + " " + an object pattern (the rest of the
// line, blanks included). The avatar asks GetAuthority before it enters an
// area ("LOCATION" with "B", "B;L" and "B;L;A"), finding this handler by its
// class id.
//
// Only the server's log-on script sets rights: an AUTHORITY line counts only
// while the session client runs that script (HxMultiUser's script mark, with
// the session's origin). The same line from anywhere else (the console, a
// script, a page, a model, a plain OnInput, another log-on's script) makes
// no rule; outside the server's script it is consumed with the commands'
// refusal line. The script's "LOGINSCRIPT END" on a connected session
// closes the table for the rest of the program: later log-ons change
// nothing. Without a connected session nothing sets rights at all.
//
// Patterns follow the entity paths' wildcard rule ("*", "?", case kept);
// lookups go from the newest rule to the oldest. "AUTHORITY <value> * *"
// replaces every rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/HxExport.h"
#include "framework/avatar/HxAreaRights.h"
#include "framework/user/HxUserInputHandler.h"

ZEPH_CLASS_DESC(HxAuthority)

class HXCORE_EXPORT HxAuthority : public HxUserInputHandler, public HxAreaAuthority {
    ZEPH_DECLARE_CLASS(HxAuthority)

    enum Right : int32_t { DENY = -1, DEFAULT = 0, ALLOW = 1 };
    struct Right_t {
        Right right = DEFAULT;
        std::string name;   // right-name pattern, at most 255 characters
        std::string object; // object pattern, at most 255 characters
    };

    HxAuthority();

    // The user's start activates the table and its stop empties it; parsed
    // AUTHORITY lines are consumed, nothing else.
    bool OnInput(int32_t id, const void* data) override;
    // One line per rule, newest first; false without rules.
    bool GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>& lines) override;

    // The newest rule whose patterns fit the right name and the object;
    // DEFAULT when none does. The avatar asks it for its areas.
    int32_t GetAuthority(const char* name, const char* object) override;

    // Activation without a start message: when inactive, with a user that
    // has started. "AUTHORITY ACTIVE" to the front ends.
    void Init();
    // When active: "AUTHORITY INACTIVE" to the front ends, every rule goes.
    void Deinit();

    bool IsActive() const { return active_; }
    int32_t GetRuleCount() const { return static_cast<int32_t>(rules_.size()); }
    const Right_t& GetRuleNo(int32_t index) const { return rules_[static_cast<size_t>(index)]; }

    // Whether a server's script has closed the table; once set, for the
    // rest of the program.
    static bool IsScriptClosed();
    // Test programs run many sessions in one process: each starts open.
    static void _ReopenForTests();

private:
    // Whether the text being dispatched comes from the server's log-on
    // script on a connected session.
    bool FromServersScript() const;
    // "<value> <name> <object>": false (nothing stored) when malformed.
    static bool Parse(const char* rest, Right_t& rule);
    void Store(Right_t rule);

    std::vector<Right_t> rules_;
    bool active_ = false;
    bool started_ = false;
};
