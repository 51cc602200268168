/*
 * Manages privacy rules between the members of a session in three lists: rights this user granted,
 * filters this user set, and rights received from others. A grant is stored and broadcast as a
 * fixed-size record; on the receiving side OnDataPacket checks the record's target and sender
 * before it enters the received list. Lookups run from the newest rule to the oldest, and
 * GetFilterdRights combines received rights with filters. The handler is active only once the user
 * has both started and logged on, and leaving that state clears all three lists. Avatars are
 * tracked so that newcomers get the grants that concern them and rules tied to a name go when its
 * avatar does.
 */
#include "framework/rights/HxPrivacy.h"

#include <algorithm>
#include <cstring>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/types/LittleEndian.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/rights/RightsSupport.h"
#include "framework/scene/TagReader.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxPrivacy, HxUserInputHandler, "Skylume Privacy", "HxCore", true, session)

using hxrights::SameIC;

namespace {

// The record holds the target in bytes 0 to 3 and the value in bytes 4 to 7; the right and the
// name follow, each in a field of kTextSize bytes.
constexpr size_t kRightAt = 8;
constexpr size_t kNameAt = kRightAt + PrivacyRecord::kTextSize;

// The text of a zero-ended field, when it ends within the field.
std::optional<std::string> Field(const uint8_t* at)
{
    // The search is bounded by the field, so a text without its zero cannot run on into the next
    // field or past the record.
    const void* end = std::memchr(at, 0, PrivacyRecord::kTextSize);
    if (!end)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(at), static_cast<const uint8_t*>(end) - at);
}

// Copies at most kTextSize - 1 bytes and writes no closing zero itself: it relies on a zeroed
// buffer, where the last byte of the field stays zero. Longer texts are cut.
void PutField(uint8_t* at, const std::string& text)
{
    std::memcpy(at, text.data(), std::min(text.size(), PrivacyRecord::kTextSize - 1));
}

// Whether the rule of this list holds for the user and right asked.
bool Matches(const HxPrivacy::Right_t& rule, std::string_view user, std::string_view right)
{
    // An empty user or right in a rule stands for everyone or every right. An empty string in the
    // question is no such wildcard.
    return (rule.user.empty() || SameIC(rule.user, user)) && (rule.right.empty() || SameIC(rule.right, right));
}

// The newest fitting rule wins even when an older one is more specific, so the order of the list
// is part of its meaning. Null arguments are asked as empty texts.
HxPrivacy::Right Find(const HxPrivacy::RuleList& list, const char* user, const char* right)
{
    const std::string_view u = user ? user : "";
    const std::string_view r = right ? right : "";
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (Matches(*it, u, r))
            return it->value;
    return HxPrivacy::DEFAULT;
}

// Stores the rule in one of the three lists. Every user and every right
// empties the list first; rules that the new one replaces go; a rule of the
// same value that already covers it makes it unnecessary, unless a newer
// rule of another value stands between them for the same user and right.
void Store(HxPrivacy::RuleList& list, HxPrivacy::Right_t rule)
{
    if (rule.user.empty() && rule.right.empty()) {
        list.clear();
        list.push_back(std::move(rule));
        return;
    }
    bool overruled = false;
    // Walking backwards keeps the indexes still to be visited valid after an erase. The reference
    // to the old rule is dead after it, hence the continue.
    for (size_t i = list.size(); i-- > 0;) {
        const HxPrivacy::Right_t& old = list[i];
        const bool same_user = SameIC(old.user, rule.user);
        const bool same_right = SameIC(old.right, rule.right);
        if ((same_user && same_right) || (rule.user.empty() && same_right) || (rule.right.empty() && same_user)) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const bool covers = (old.user.empty() && same_right) || (old.right.empty() && same_user) ||
                            (old.user.empty() && old.right.empty());
        // Say the list holds ALLOW for everyone's "chat", then DENY for every right of "Ann", and
        // ALLOW for Ann's "chat" is added. The DENY is met first and sets overruled, so the older
        // ALLOW no longer makes the new rule unnecessary. Without that flag the new rule would be
        // dropped and Ann would stay denied.
        if (covers && old.value == rule.value && !overruled)
            return;
        if (Matches(old, rule.user, rule.right) && old.value != rule.value)
            overruled = true;
    }
    list.push_back(std::move(rule));
}

// A null avatar yields the empty name, which the setters treat as everyone.
const char* NameOf(const HxPuppet* avatar) { return avatar ? avatar->GetName() : ""; }

} // namespace

// ---- the record --------------------------------------------------------------------

std::array<uint8_t, PrivacyRecord::kSize> PrivacyRecord::Write() const
{
    // The zero fill is needed: it supplies the closing zeros that PutField does not write and that
    // Read insists on.
    std::array<uint8_t, kSize> bytes{};
    zephTypes::PutU32LE(bytes.data(), target);
    zephTypes::PutU32LE(bytes.data() + 4, static_cast<uint32_t>(value));
    PutField(bytes.data() + kRightAt, right);
    PutField(bytes.data() + kNameAt, name);
    return bytes;
}

std::optional<PrivacyRecord> PrivacyRecord::Read(const void* data, int32_t size)
{
    // Only the exact size is accepted, which keeps every fixed offset read below inside the data.
    if (!data || size != static_cast<int32_t>(kSize))
        return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto right = Field(bytes + kRightAt);
    auto name = Field(bytes + kNameAt);
    if (!right || !name)
        return std::nullopt;
    PrivacyRecord record;
    record.target = zephTypes::GetU32LE(bytes);
    // Undoes the cast made in Write: -1 travels as 0xFFFFFFFF and comes back as -1.
    record.value = static_cast<int32_t>(zephTypes::GetU32LE(bytes + 4));
    record.right = std::move(*right);
    record.name = std::move(*name);
    return record;
}

// ---- the handler -------------------------------------------------------------------

HxPrivacy::~HxPrivacy() { LetGoOfAll(); }

// Avatars in either list still hold this handler as a subscriber, so it must withdraw from both
// before it is destroyed. An avatar is in one list at a time and so is subscribed to once.
void HxPrivacy::LetGoOfAll()
{
    for (auto* list : {&tracked_, &departed_}) {
        for (HxPuppet* avatar : *list)
            avatar->RemoveSubscriber(this);
        list->clear();
    }
}

void HxPrivacy::SetRights(Right value, const char* user, const char* right)
{
    Right_t rule{value, hxrights::Cut255(user), hxrights::Cut255(right)};
    // Stored before the member is looked up, so that a grant to someone not present is kept;
    // AddPuppet sends it when an avatar of that name appears. The rule is copied because Send
    // still needs it.
    Store(granted_, rule);
    uint32_t target = 0;
    // Target 0 addresses everyone and is kept when the rule names no user.
    if (!rule.user.empty()) {
        HxMultiUser* session = hxrights::RunningSession();
        // The member is found by its log-on name, then by the name it shows.
        const HxPuppet* client = session ? session->FindClientByName(rule.user.c_str()) : nullptr;
        if (!client)
            return;
        target = session->GetAvatarID(client);
    }
    Send(target, rule);
}

void HxPrivacy::SetRights(Right value, const HxPuppet* avatar, const char* right)
{
    SetRights(value, NameOf(avatar), right);
}

void HxPrivacy::SetFilter(Right value, const char* user, const char* right)
{
    Right_t rule{value, hxrights::Cut255(user), hxrights::Cut255(right)};
    // This and the client lookup read the rule's user, so both must come before the rule is moved
    // into the list.
    const bool everyone = rule.user.empty();
    HxMultiUser* session = hxrights::RunningSession();
    HxPuppet* client = !everyone && session ? session->FindClientByName(rule.user.c_str()) : nullptr;
    Store(filters_, std::move(rule));
    // Filters stay local: no record is sent, only the own user is told, with a null client meaning
    // everyone. The filter is already stored by then, so a lookup made during the message sees it.
    // A named user who is not found causes no message, but the filter remains.
    if ((client || everyone) && GetUser())
        GetUser()->OnInput(HXMSG_PRIVACY_CHANGED, client);
}

void HxPrivacy::SetFilter(Right value, const HxPuppet* avatar, const char* right)
{
    SetFilter(value, NameOf(avatar), right);
}

HxPrivacy::Right HxPrivacy::_FindRight(const char* user, const char* right) const
{
    return Find(received_, user, right);
}

HxPrivacy::Right HxPrivacy::_FindFilter(const char* user, const char* right) const
{
    return Find(filters_, user, right);
}

HxPrivacy::Right HxPrivacy::GetRights(const HxPuppet* avatar, const char* right) const
{
    return _FindRight(NameOf(avatar), right);
}

HxPrivacy::Right HxPrivacy::GetFilter(const HxPuppet* avatar, const char* right) const
{
    return _FindFilter(NameOf(avatar), right);
}

HxPrivacy::Right HxPrivacy::GetFilterdRights(const HxPuppet* avatar, const char* right) const
{
    // The smaller enum value wins, so neither the member's grant nor the own filter can raise what
    // the other has set lower.
    return std::min(GetRights(avatar, right), GetFilter(avatar, right));
}

void HxPrivacy::Send(uint32_t target, const Right_t& rule)
{
    const HxUser* user = GetUser();
    PrivacyRecord record;
    record.target = target;
    record.value = rule.value;
    record.right = rule.right;
    // Receivers compare this name with the sender's and drop the record if they differ. Without a
    // puppet the name is empty, and such a record is dropped as well.
    record.name = user && user->GetPuppet() ? user->GetPuppet()->GetName() : "";
    const auto bytes = record.Write();
    HxBroadcastData(PrivacyRecord::kKind, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void HxPrivacy::Changed(HxPuppet* avatar)
{
    if (HxUser* user = GetUser())
        user->Notify(HXMSG_PRIVACY_CHANGED, avatar);
}

// Returns true only when the record was accepted, even if it changed no rule; each rejected or
// foreign packet gives false.
bool HxPrivacy::OnDataPacket(uint32_t sender, int32_t kind, const void* data, int32_t size)
{
    HxMultiUser* session = hxrights::RunningSession();
    if (!GetUser() || kind != PrivacyRecord::kKind || !session)
        return false;
    const auto record = PrivacyRecord::Read(data, size);
    if (!record) {
        zeph_Warning(("Privacy right from member " + std::to_string(sender) + " dropped: " +
                      std::to_string(size) + " bytes, not a record of 520 with both texts ended")
                         .c_str());
        return false;
    }
    // Records are broadcast, so those meant for another member arrive here too and are passed over
    // without a warning.
    if (record->target != 0 && record->target != session->GetOwnID())
        return false;
    // The granting user is the member who sent it: a record may not speak
    // for another member, nor for everyone.
    std::string from;
    // The name the session knows for the sender takes precedence. Only when there is none does the
    // record's own name count, and then only if no client is found under it.
    if (const char* client = session->GetClientName(sender))
        from = client;
    else if (!session->FindClientByName(record->name.c_str()))
        from = record->name;
    if (from.empty() || !SameIC(from, record->name)) {
        zeph_Warning(("Privacy right from member " + std::to_string(sender) + " dropped: it names the user \"" +
                      record->name + "\"")
                         .c_str());
        return false;
    }
    zeph_Debug("Received right %ld from %s for %s", static_cast<long>(record->value), from.c_str(),
               record->right.c_str());

    // Any number is reduced to its sign: 7 becomes ALLOW, -5 becomes DENY and 0 is DEFAULT.
    const Right value = record->value < 0 ? DENY : record->value > 0 ? ALLOW : DEFAULT;
    // An empty right covers every right, so it replaces all that this member sent before. A
    // member's general rule is therefore older than any of its single rights in the list.
    if (record->right.empty()) {
        std::erase_if(received_, [&](const Right_t& rule) { return rule.user == from; });
        received_.push_back({value, from, {}});
    } else {
        bool needed = true;
        // The predicate also looks for a general rule of the same value. After ALLOW for every
        // right, then DENY "chat", an ALLOW "chat" erases the DENY and adds nothing, since the
        // general rule already gives ALLOW. No check like overruled in Store is needed, because
        // only the rule for the same right could stand between.
        std::erase_if(received_, [&](const Right_t& rule) {
            if (rule.user != from)
                return false;
            if (rule.right.empty() && rule.value == value)
                needed = false;
            return SameIC(rule.right, record->right);
        });
        if (needed)
            received_.push_back({value, from, record->right});
    }
    if (HxPuppet* client = session->FindClientByID(sender))
        Changed(client);
    return true;
}

bool HxPrivacy::OnInput(int32_t id, const void* data)
{
    // The cast is made before the message is known, so the pointer may be used only in the puppet
    // cases.
    HxPuppet* avatar = const_cast<HxPuppet*>(static_cast<const HxPuppet*>(data));
    switch (id) {
    // Log-on and start may come in either order: each sets its flag and calls Init, and the second
    // one activates the handler.
    case HXMSG_LOGGED_ON:
        logged_on_ = true;
        Init();
        return false;
    case HXMSG_USER_STARTED:
        started_ = true;
        Init();
        return false;
    case HXMSG_NEW_PUPPET:
        if (active_ && avatar)
            AddPuppet(avatar);
        return false;
    case HXMSG_EXIT_PUPPET:
        RemovePuppet(avatar);
        return false;
    case HXMSG_USER_STOPS:
        started_ = false;
        Deinit();
        return false;
    case HXMSG_LOGGING_OFF:
        logged_on_ = false;
        Deinit();
        return false;
    case HXMSG_TEXT:
        return data && OnText(static_cast<const char*>(data));
    default:
        return false;
    }
}

// "PRIVACY DENY Ann chat" calls SetRights with DENY, "Ann" and "chat"; "FILTER BLOCK * chat" calls
// SetFilter with an empty user, meaning everyone. DENY is not accepted after FILTER, nor BLOCK
// after PRIVACY.
bool HxPrivacy::OnText(const char* text)
{
    struct Value {
        const char* word;
        Right value;
    };
    static constexpr struct {
        const char* word;
        bool filter;
        Value values[3];
    } kCommands[] = {
        {"PRIVACY ", false, {{"ALLOW ", ALLOW}, {"DEFAULT ", DEFAULT}, {"DENY ", DENY}}},
        {"FILTER ", true, {{"ALLOW ", ALLOW}, {"DEFAULT ", DEFAULT}, {"BLOCK ", BLOCK}}},
    };
    const std::string line = hxrights::Cut255(text);
    for (const auto& command : kCommands) {
        const size_t length = std::strlen(command.word);
        if (line.compare(0, length, command.word) != 0)
            continue;
        const char* rest = line.c_str() + length;
        for (const Value& value : command.values) {
            if (std::strncmp(rest, value.word, std::strlen(value.word)) != 0)
                continue;
            TagReader reader(rest + std::strlen(value.word));
            std::string user(reader.Word());
            std::string right(reader.Word());
            if (user == "*")
                user.clear();
            if (right == "*")
                right.clear();
            if (command.filter)
                SetFilter(value.value, user.c_str(), right.c_str());
            else
                SetRights(value.value, user.c_str(), right.c_str());
            return true;
        }
        return false;
    }
    return false;
}

void HxPrivacy::Init()
{
    if (active_ || !GetUser() || !started_ || !logged_on_)
        return;
    active_ = true;
    NotifyFrontEnd("PRIVACY ACTIVE");
}

// Called for both stopping and logging off. Whichever comes first does the work, and the other
// finds the handler inactive.
void HxPrivacy::Deinit()
{
    if (!active_)
        return;
    active_ = false;
    NotifyFrontEnd("PRIVACY INACTIVE");
    filters_.clear();
    received_.clear();
    granted_.clear();
    LetGoOfAll();
}

void HxPrivacy::AddPuppet(HxPuppet* avatar)
{
    if (std::find(tracked_.begin(), tracked_.end(), avatar) != tracked_.end())
        return;
    tracked_.push_back(avatar);
    // A departed avatar that returns is still subscribed to, so it only changes lists; subscribing
    // again would break the rule of one subscription per avatar.
    if (const auto gone = std::find(departed_.begin(), departed_.end(), avatar); gone != departed_.end())
        departed_.erase(gone);
    else
        avatar->AddSubscriber(this);
    HxMultiUser* session = hxrights::RunningSession();
    const uint32_t target = session ? session->GetAvatarID(avatar) : 0xFFFFFFFFu;
    // Rules for everyone are sent again too, but addressed to the newcomer, so members with other
    // IDs ignore them. They go out oldest first, because a general rule arriving last would wipe
    // the single rights before it.
    for (const Right_t& rule : granted_)
        if (rule.user.empty() || SameIC(rule.user, avatar->GetName()))
            Send(target, rule);
    Changed(avatar);
}

// Fills the gap with the last entry, so the order of tracked_ is not kept. The index must be
// valid, which also means the list is not empty.
void HxPrivacy::Untrack(size_t index)
{
    tracked_[index] = tracked_.back();
    tracked_.pop_back();
}

// The avatar moves to departed_ with its subscription intact, so that OnDelete can still clear its
// filters. Only the rights it sent go now; grants stay and are sent again if it returns.
void HxPrivacy::RemovePuppet(HxPuppet* avatar)
{
    const auto it = std::find(tracked_.begin(), tracked_.end(), avatar);
    if (it == tracked_.end())
        return;
    Untrack(static_cast<size_t>(it - tracked_.begin()));
    departed_.push_back(avatar);
    const std::string name = avatar->GetName();
    std::erase_if(received_, [&](const Right_t& rule) { return SameIC(rule.user, name); });
}

void HxPrivacy::OnDelete(XoAggregated* object)
{
    // It is telling its subscribers: it lets go of this one by itself.
    for (auto* list : {&tracked_, &departed_}) {
        const auto it = std::find_if(list->begin(), list->end(), [object](HxPuppet* avatar) {
            // The upcast makes both sides the same base pointer, so the comparison is by object
            // identity.
            return static_cast<XoAggregated*>(avatar) == object;
        });
        if (it == list->end())
            continue;
        // The name is copied first because the slot is overwritten next, and both erasures below
        // need it. Grants to that name are kept.
        const std::string name = (*it)->GetName();
        *it = list->back();
        list->pop_back();
        std::erase_if(filters_, [&](const Right_t& rule) { return SameIC(rule.user, name); });
        std::erase_if(received_, [&](const Right_t& rule) { return SameIC(rule.user, name); });
    }
    HxUserInputHandler::OnDelete(object);
}
