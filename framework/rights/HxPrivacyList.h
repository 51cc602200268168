// HxPrivacyList: sorts the session's avatars by what they granted this user
// and what this user filters, for one right name (its type): OK, DENIED
// (the member denies the right), BLOCKED (this user blocks the member) and
// BLOCKEDDENIED (both). Every change of a list's members goes to the front
// ends as "PRIVACYLIST <type> <list> ADD|REMOVE <avatar name>". While the
// type is empty every avatar stays outside the four lists; no text command
// sets it. Made by class name like any handler; it never consumes events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"

class HxPuppet;

ZEPH_CLASS_DESC(HxPrivacyList)

class HXCORE_EXPORT HxPrivacyList : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxPrivacyList)

    enum List : int32_t { OK = 0, BLOCKED = 1, DENIED = 2, BLOCKEDDENIED = 3 };

    HxPrivacyList() = default;
    HxPrivacyList(const HxPrivacyList&) = delete;
    HxPrivacyList& operator=(const HxPrivacyList&) = delete;
    // Every avatar leaves the lists (without texts) and is let go.
    ~HxPrivacyList() override;

    void OnDelete(XoAggregated* object) override;
    bool OnInput(int32_t id, const void* data) override;

    // Every tracked avatar leaves the lists, then each is sorted again for
    // the new right name.
    void SetType(const char* right);
    const std::string& GetType() const { return type_; }

    const std::vector<HxPuppet*>& GetList(List list) const { return lists_[list]; }
    const std::vector<HxPuppet*>& GetTracked() const { return tracked_; }

private:
    // Tracked (subscribed to) and sorted; an avatar tracked already is only
    // sorted again.
    void Add(HxPuppet* avatar);
    // Out of every list and no longer tracked.
    void Remove(HxPuppet* avatar);
    // Puts the avatar into the list its state names and out of the others;
    // a leaving avatar into none.
    void CheckPuppet(HxPuppet* avatar, bool leaving);
    void Change(List list, HxPuppet* avatar, bool add);

    std::vector<HxPuppet*> tracked_;
    std::vector<HxPuppet*> lists_[4];
    std::string type_;
};
