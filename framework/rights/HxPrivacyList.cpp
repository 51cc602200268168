/*
 * Sorts the session's avatars into four lists from the rules that the user's HxPrivacy handler
 * holds, and reports each move to the front ends. Session messages enter at OnInput, which has Add
 * and Remove track avatars; both pass through CheckPuppet, which works out one state and has
 * Change edit the lists. The lists hold tracked avatars only, so an avatar must leave them before
 * or together with its entry in tracked_.
 */
#include "framework/rights/HxPrivacyList.h"

#include <algorithm>

#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/rights/HxPrivacy.h"
#include "framework/rights/RightsSupport.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxPrivacyList, HxUserInputHandler, "Skylume Privacy List", "HxCore", true, session)

namespace {

// Indexed by the List value, so the names must keep the order of that enum.
const char* const kListNames[] = {"OK", "BLOCKED", "DENIED", "BLOCKEDDENIED"};
// The order in which an avatar's state is applied to the lists.
constexpr HxPrivacyList::List kVisitOrder[] = {HxPrivacyList::OK, HxPrivacyList::DENIED, HxPrivacyList::BLOCKED,
                                               HxPrivacyList::BLOCKEDDENIED};
// Equals no List value, so in CheckPuppet it takes the avatar out of whichever list holds it.
constexpr int32_t kNone = -1;

bool Holds(const std::vector<HxPuppet*>& list, const HxPuppet* avatar)
{
    return std::find(list.begin(), list.end(), avatar) != list.end();
}

} // namespace

HxPrivacyList::~HxPrivacyList()
{
    for (auto& list : lists_)
        list.clear();
    for (HxPuppet* avatar : tracked_)
        avatar->RemoveSubscriber(this);
}

// When removing, the avatar must be in the list, as erasing the end iterator is undefined;
// CheckPuppet calls only when membership differs from what is wanted.
void HxPrivacyList::Change(List list, HxPuppet* avatar, bool add)
{
    auto& members = lists_[list];
    if (add)
        members.push_back(avatar);
    else
        members.erase(std::find(members.begin(), members.end(), avatar));
    // With type "CHAT", an avatar "Anna" entering DENIED gives "PRIVACYLIST CHAT DENIED ADD Anna".
    const std::string text = "PRIVACYLIST " + type_ + " " + kListNames[list] + (add ? " ADD " : " REMOVE ") +
                             avatar->GetName();
    NotifyFrontEnd(text.c_str());
}

void HxPrivacyList::CheckPuppet(HxPuppet* avatar, bool leaving)
{
    int32_t state = kNone;
    // Looked up on each call; without a user or a privacy handler the state stays kNone and the
    // avatar is in no list.
    const auto* privacy = GetUser() ? static_cast<HxPrivacy*>(FindHandler(&HxPrivacy::_CD)) : nullptr;
    if (!leaving && !type_.empty() && privacy) {
        const HxPrivacy::Right right = privacy->GetRights(avatar, type_.c_str());
        const HxPrivacy::Right filter = privacy->GetFilter(avatar, type_.c_str());
        state = OK;
        if (right == HxPrivacy::DENY)
            state = DENIED;
        // A block overrides what was set above: DENY with BLOCK gives BLOCKEDDENIED, ALLOW with
        // BLOCK gives BLOCKED.
        if (filter == HxPrivacy::BLOCK)
            state = right == HxPrivacy::DENY ? BLOCKEDDENIED : BLOCKED;
    }
    // Only differences are reported. From OK to BLOCKED the REMOVE goes out first; from BLOCKED to
    // OK the ADD does, since OK is visited earlier.
    for (List list : kVisitOrder) {
        const bool wanted = state == list;
        if (wanted != Holds(lists_[list], avatar))
            Change(list, avatar, wanted);
    }
}

void HxPrivacyList::Add(HxPuppet* avatar)
{
    if (!avatar)
        return;
    if (std::find(tracked_.begin(), tracked_.end(), avatar) == tracked_.end()) {
        tracked_.push_back(avatar);
        avatar->AddSubscriber(this);
    }
    CheckPuppet(avatar, false);
}

void HxPrivacyList::Remove(HxPuppet* avatar)
{
    const auto it = std::find(tracked_.begin(), tracked_.end(), avatar);
    if (it == tracked_.end())
        return;
    CheckPuppet(avatar, true);
    tracked_.erase(it);
    avatar->RemoveSubscriber(this);
}

void HxPrivacyList::SetType(const char* right)
{
    // Done while type_ is still the old name, so that the REMOVE texts carry the type under which
    // the avatars were added.
    for (HxPuppet* avatar : tracked_)
        CheckPuppet(avatar, true);
    type_ = right ? right : "";
    for (HxPuppet* avatar : tracked_)
        CheckPuppet(avatar, false);
}

bool HxPrivacyList::OnInput(int32_t id, const void* data)
{
    // Only the new and exit cases use this pointer; for other messages the data need not be an
    // avatar.
    HxPuppet* avatar = const_cast<HxPuppet*>(static_cast<const HxPuppet*>(data));
    switch (id) {
    case HXMSG_LOGGED_ON:
        if (const HxMultiUser* session = hxrights::RunningSession())
            for (int32_t i = 0; i < session->GetClientCount(); ++i)
                Add(session->GetClientNo(i));
        break;
    case HXMSG_NEW_PUPPET:
        Add(avatar);
        break;
    case HXMSG_PRIVACY_CHANGED: {
        // A change may reach further handlers that change the lists again.
        const std::vector<HxPuppet*> tracked = tracked_;
        // Looks each avatar up again before use, because one dropped meanwhile may no longer
        // exist.
        for (HxPuppet* each : tracked)
            if (std::find(tracked_.begin(), tracked_.end(), each) != tracked_.end())
                CheckPuppet(each, false);
        break;
    }
    case HXMSG_EXIT_PUPPET:
        Remove(avatar);
        break;
    case HXMSG_LOGGING_OFF:
    case HXMSG_USER_STOPS:
        while (!tracked_.empty())
            Remove(tracked_.back());
        break;
    default:
        break;
    }
    return false;
}

void HxPrivacyList::OnDelete(XoAggregated* object)
{
    // Compares as base pointers, since the object is already being deleted and should not be cast
    // down.
    const auto it = std::find_if(tracked_.begin(), tracked_.end(),
                                 [object](HxPuppet* avatar) { return static_cast<XoAggregated*>(avatar) == object; });
    if (it != tracked_.end()) {
        HxPuppet* avatar = *it;
        tracked_.erase(it);
        // Erased directly and without a text: Change would ask the dying avatar for its name.
        for (auto& list : lists_)
            std::erase(list, avatar);
    }
    HxUserInputHandler::OnDelete(object);
}
