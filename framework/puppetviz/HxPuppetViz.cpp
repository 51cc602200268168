/*
 * Maintains a list of avatars and announces changes of it to the front ends. OnInput handles
 * single arrivals and departures, while OnPrivacyChanged judges the session's whole membership
 * again. Both go through Append and RemoveAt, which pair each list entry with a subscription to
 * its avatar, so the raw pointers can be dropped in OnDelete when an avatar dies first.
 */
#include "framework/puppetviz/HxPuppetViz.h"

#include <algorithm>

#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/rights/HxPrivacy.h"
#include "framework/rights/RightsSupport.h"

HXCORE_IMPLEMENT_CLASS_EX(HxPuppetViz, HxUserInputHandler, "Skylume PuppetViz", "HxCore", true, world)

namespace {

constexpr const char kChanged[] = "PUPPETVIZ CHANGED";

} // namespace

HxPuppetViz::~HxPuppetViz()
{
    // Avatars may outlive this handler, so each one must forget it here or it would later notify a
    // destroyed subscriber.
    for (HxPuppet* avatar : visible_)
        avatar->RemoveSubscriber(this);
}

HxPuppet* HxPuppetViz::GetPuppetNo(int32_t index) const
{
    return index >= 0 && index < GetCount() ? visible_[static_cast<size_t>(index)] : nullptr;
}

void HxPuppetViz::Append(HxPuppet* avatar)
{
    visible_.push_back(avatar);
    avatar->AddSubscriber(this);
}

void HxPuppetViz::RemoveAt(size_t index)
{
    // The pointer is saved first because the next line overwrites its slot. Removing index 0 of A,
    // B, C leaves C, B, so list order is not arrival order. The index must be valid.
    HxPuppet* avatar = visible_[index];
    visible_[index] = visible_.back();
    visible_.pop_back();
    avatar->RemoveSubscriber(this);
}

void HxPuppetViz::OnPrivacyChanged()
{
    const auto* privacy = static_cast<HxPrivacy*>(FindHandler(&HxPrivacy::_CD));
    const HxMultiUser* session = hxrights::RunningSession();
    if (!privacy || !session)
        return;
    bool changed = false;
    for (int32_t i = 0; i < session->GetClientCount(); ++i) {
        HxPuppet* avatar = session->GetClientNo(i);
        // The lower value wins, so a denial on either side is enough: a right of 1 with a filter
        // of -1 gives -1. Removals below do not disturb the loop, since i counts session clients
        // and not list entries.
        const int32_t value = std::min(privacy->_FindRight(avatar->GetName(), kRight),
                                       privacy->_FindFilter(avatar->GetName(), kRight));
        const auto it = std::find(visible_.begin(), visible_.end(), avatar);
        if (value == HxPrivacy::DENY && it != visible_.end()) {
            RemoveAt(static_cast<size_t>(it - visible_.begin()));
            changed = true;
        } else if (value != HxPrivacy::DENY && it == visible_.end()) {
            Append(avatar);
            changed = true;
        }
    }
    if (changed)
        NotifyFrontEnd(kChanged);
}

bool HxPuppetViz::OnInput(int32_t id, const void* data)
{
    HxPuppet* avatar = const_cast<HxPuppet*>(static_cast<const HxPuppet*>(data));
    if (id == HXMSG_PRIVACY_CHANGED) {
        OnPrivacyChanged();
    } else if (id == HXMSG_EXIT_PUPPET) {
        const auto it = std::find(visible_.begin(), visible_.end(), avatar);
        if (avatar && it != visible_.end()) {
            RemoveAt(static_cast<size_t>(it - visible_.begin()));
            NotifyFrontEnd(kChanged);
        }
    } else if (id == HXMSG_NEW_PUPPET && avatar) {
        const auto* privacy = static_cast<HxPrivacy*>(FindHandler(&HxPrivacy::_CD));
        const bool hidden = privacy && privacy->GetFilterdRights(avatar, kRight) == HxPrivacy::DENY;
        // A repeated arrival must not add a second entry, because RemoveAt takes out one entry at
        // a time and a stale pointer would stay listed.
        if (!hidden && std::find(visible_.begin(), visible_.end(), avatar) == visible_.end()) {
            Append(avatar);
            NotifyFrontEnd(kChanged);
        }
    }
    return false;
}

void HxPuppetViz::OnDelete(XoAggregated* object)
{
    const auto it = std::find_if(visible_.begin(), visible_.end(),
                                 [object](HxPuppet* avatar) { return static_cast<XoAggregated*>(avatar) == object; });
    if (it != visible_.end()) {
        // It is telling its subscribers: it lets go of this one by itself.
        *it = visible_.back();
        visible_.pop_back();
    }
    HxUserInputHandler::OnDelete(object);
}
