// HxMultiUser: the multi-user session client that every application holds
// (a plain member, reached through HxApplication::GetMultiUser). It keeps
// the avatars of the other members of a session (its clients) and offers
// the sending services handlers use. This client never logs on: it has no
// network device, so its client list stays empty and nothing is sent.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "framework/HxExport.h"

class HxPuppet;
class HxUserInputHandler;

class HXCORE_EXPORT HxMultiUser {
public:
    HxMultiUser();
    HxMultiUser(const HxMultiUser&) = delete;
    HxMultiUser& operator=(const HxMultiUser&) = delete;
    ~HxMultiUser();

    bool IsLoggedOn() const { return logged_on_; }
    // A device is held and in its session.
    bool IsConnected() const { return false; }

    // The remote avatars, in the order they arrived.
    int32_t GetClientCount() const { return clients_.Count(); }
    HxPuppet* GetClientNo(int32_t index) const { return clients_.GetNo(index); }
    // By name, without regard to case; null when none.
    HxPuppet* FindClientByName(const char* name) const;

    // Every client's frame, in list order.
    void OnFrame(float seconds);

    // The bytes go to the same handler class on every other member; only
    // while logged on.
    void BroadcastInputHandlerData(HxUserInputHandler* handler, int32_t code, const void* data, int32_t size);
    // Asks the named member to call this viewer back; an error without
    // such a member.
    void AskForNetMeetingCall(const char* name);

private:
    // One reference each.
    ArrayStrong<HxPuppet> clients_{16};
    bool logged_on_ = false;
};
