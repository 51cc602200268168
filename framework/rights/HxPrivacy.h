// HxPrivacy: the named rights that users of a session grant each other and
// the filters each applies to what others grant. Three rule lists: the
// rights this user grants (keyed by the user they are for), the rights
// other users granted this user (keyed by the granting user), and this
// user's filters (keyed by the user filtered). An empty user name stands for
// every user, an empty right name for every right; names compare without
// regard to case, and lookups take the newest matching rule.
//
// Granted rights travel to the other viewers as handler data (a 520-byte
// record, PrivacyRecord below) through the session client; every change
// is announced as HXMSG_PRIVACY_CHANGED with the avatar concerned. The
// handler is active while the user is started and the session logged on;
// leaving either state drops every rule, so rules live for one log-on
// (commands given before log-on are kept until then).
//
// Text commands (value words with exact case; then a user and a right
// separated by white space, "*" or a missing word standing for empty, the
// rest ignored); a parsed line is consumed:
//   "PRIVACY " + "ALLOW " | "DEFAULT " | "DENY "  + user + right
//   "FILTER "  + "ALLOW " | "DEFAULT " | "BLOCK " + user + right
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"

class HxPuppet;

// The granted-right record as it travels: 520 bytes, little-endian.
//   0    u32  target avatar id; 0 = every user
//   4    i32  value (1, 0, -1)
//   8    256  right name, zero-ended; empty = every right
//   264  256  name of the granting user's avatar, zero-ended
struct HXCORE_EXPORT PrivacyRecord {
    static constexpr int32_t kKind = 0x57CEB67A;
    static constexpr size_t kSize = 520;
    static constexpr size_t kTextSize = 256;

    uint32_t target = 0;
    int32_t value = 0;
    std::string right;
    std::string name;

    // Texts past 255 characters are cut; unused bytes are zero.
    std::array<uint8_t, kSize> Write() const;
    // None unless the data is exactly 520 bytes with both texts ended
    // within their fields.
    static std::optional<PrivacyRecord> Read(const void* data, int32_t size);
};

ZEPH_CLASS_DESC(HxPrivacy)

class HXCORE_EXPORT HxPrivacy : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxPrivacy)

    // Rights: ALLOW, DEFAULT, DENY; filters: ALLOW, DEFAULT, BLOCK.
    enum Right : int32_t { DENY = -1, BLOCK = -1, DEFAULT = 0, ALLOW = 1 };
    struct Right_t {
        Right value = DEFAULT;
        std::string user;  // empty: every user
        std::string right; // empty: every right
    };
    using RuleList = std::vector<Right_t>;

    HxPrivacy() = default;
    HxPrivacy(const HxPrivacy&) = delete;
    HxPrivacy& operator=(const HxPrivacy&) = delete;
    // Lets go of every tracked avatar.
    ~HxPrivacy() override;

    void OnDelete(XoAggregated* object) override;
    bool OnInput(int32_t id, const void* data) override;
    // Granted-right records from other viewers.
    bool OnDataPacket(uint32_t sender, int32_t kind, const void* data, int32_t size) override;

    // Stores a right this user grants and sends it to the user it is for
    // (to everyone for an empty user; nothing for a user not in the
    // session, who gets it on arrival).
    void SetRights(Right value, const char* user, const char* right);
    void SetRights(Right value, const HxPuppet* avatar, const char* right);
    // Stores a filter; HXMSG_PRIVACY_CHANGED through the user's input chain
    // for that member (none for every user).
    void SetFilter(Right value, const char* user, const char* right);
    void SetFilter(Right value, const HxPuppet* avatar, const char* right);

    // The newest right the avatar's user granted this user for the right
    // name; DEFAULT when none.
    Right GetRights(const HxPuppet* avatar, const char* right) const;
    // The newest filter of this user for the avatar and the right name.
    Right GetFilter(const HxPuppet* avatar, const char* right) const;
    // The smaller of the two.
    Right GetFilterdRights(const HxPuppet* avatar, const char* right) const;
    // By user name: the received right and the filter; DEFAULT when none.
    Right _FindRight(const char* user, const char* right) const;
    Right _FindFilter(const char* user, const char* right) const;

    const RuleList& GetFilters() const { return filters_; }
    const RuleList& GetReceivedRights() const { return received_; }
    const RuleList& GetGrantedRights() const { return granted_; }
    bool IsActive() const { return active_; }

private:
    // "PRIVACY " / "FILTER " lines; false when not parsed.
    bool OnText(const char* text);
    void Init();
    void Deinit();
    void AddPuppet(HxPuppet* avatar);
    void RemovePuppet(HxPuppet* avatar);
    // Out of the tracked avatars; the last one takes its place.
    void Untrack(size_t index);
    // Every tracked and departed avatar is let go.
    void LetGoOfAll();
    // The record for the avatar id, to every member.
    void Send(uint32_t target, const Right_t& rule);
    // Announced through the user's input chain and its front ends.
    void Changed(HxPuppet* avatar);

    RuleList filters_;
    RuleList received_;
    RuleList granted_;
    std::vector<HxPuppet*> tracked_;
    // Avatars that left the session but live on: still subscribed to, so
    // that their deletion takes their filters.
    std::vector<HxPuppet*> departed_;
    bool active_ = false;
    bool started_ = false;
    bool logged_on_ = false;
};
