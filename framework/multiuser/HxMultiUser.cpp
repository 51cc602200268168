#include "framework/multiuser/HxMultiUser.h"

#include <strings.h>

#include "core/kernel/ZephErrors.h"
#include "framework/avatar/HxPuppet.h"

HxMultiUser::HxMultiUser() = default;

HxMultiUser::~HxMultiUser() { clients_.RemoveAll(); }

HxPuppet* HxMultiUser::FindClientByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < clients_.Count(); ++i)
        if (strcasecmp(clients_[i]->GetName(), name) == 0)
            return clients_[i];
    return nullptr;
}

void HxMultiUser::OnFrame(float seconds)
{
    for (int32_t i = 0; i < clients_.Count(); ++i)
        clients_[i]->OnFrame(seconds);
}

// Not logged on, so there is nobody to send to.
void HxMultiUser::BroadcastInputHandlerData(HxUserInputHandler*, int32_t, const void*, int32_t) {}

void HxMultiUser::AskForNetMeetingCall(const char* name)
{
    if (!FindClientByName(name))
        zeph_Error("No such client to call");
}
