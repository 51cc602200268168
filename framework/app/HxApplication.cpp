/*
 * Runs the application's life: Main pairs Init with Deinit around the frame loop, and the
 * service's start and stop share deinited_by_main_ with it so that Deinit is not run twice.
 * Notifications and session packets pass through here to the user. The user is held as a plain
 * pointer, kept valid by subscribing to the user's deletion.
 */
#include "framework/app/HxApplication.h"

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/multiuser/HxPacket.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxApplication, XoApplication, "Skylume application", "Skylume II", false, framework)

HxApplication::HxApplication()
{
    timer_.Obtain(-1, true);
    const zephTypes::String version = zephTypes::String::Format("HXVERSION %i.%i", kVersionMajor, kVersionMinor);
    // The derived application is not built yet at this point, so a listener must not call its pure
    // operations. The text lives only until the constructor ends.
    zeph_Notify(this, HXMSG_TEXT, version.c_str());
}

HxApplication::~HxApplication()
{
    // Unsubscribes, so that the user keeps no pointer to a destroyed application.
    SetUser(nullptr);
    timer_.Release();
}

void HxApplication::SetUser(HxUser* user)
{
    if (user == user_)
        return;
    if (user_)
        user_->RemoveSubscriber(this);
    user_ = user;
    if (user)
        user->AddSubscriber(this);
}

void HxApplication::OnDelete(XoAggregated* object)
{
    // The user is going already, so the pointer is just dropped, without RemoveSubscriber.
    if (object && object == static_cast<XoAggregated*>(user_))
        user_ = nullptr;
    XoApplication::OnDelete(object);
}

void HxApplication::OnMessage(int32_t id, void* data)
{
    if (id == HXMSG_APP_QUIT) {
        Quit(static_cast<int32_t>(HxEventCode(data)));
        return;
    }
    XoApplication::OnMessage(id, data);
}

int32_t HxApplication::Main(int32_t, char**)
{
    deinited_by_main_ = false;
    if (!Init()) {
        Deinit();
        deinited_by_main_ = true;
        return 1;
    }
    zeph_Notify(this, HXMSG_APP_INITED, nullptr);
    // Set anew here, so that Main can run again after an earlier Quit.
    running_ = true;
    while (running_)
        DoFrame();
    Deinit();
    deinited_by_main_ = true;
    return 0;
}

// Only the flag changes; the frame in progress runs to its end and Main then leaves its loop.
void HxApplication::Quit(int32_t) { running_ = false; }

bool HxApplication::DoStart()
{
    // A started service may be initialised (again) by its host.
    deinited_by_main_ = false;
    return XoApplication::DoStart();
}

bool HxApplication::DoStop(bool force)
{
    if (!deinited_by_main_)
        Deinit();
    // A second stop without a start between finds this set and skips Deinit.
    deinited_by_main_ = true;
    App.Release();
    return XoApplication::DoStop(force);
}

// OnMessage is not involved, so an HXMSG_APP_QUIT sent this way informs listeners without ending
// the loop.
void HxApplication::Notify(int32_t id, const void* data)
{
    if (user_)
        user_->OnInput(id, data);
    zeph_Notify(this, id, data);
}

bool HxApplication::OnPacket(uint32_t sender, const hxpacket_t* packet)
{
    if (!packet)
        return false;
    if (packet->type == hxpacket_t::kGetInfo) {
        zeph_Info("Sending scripts to server");
        return true;
    }
    return user_ ? user_->OnPacket(sender, packet) : false;
}

void HxApplication::DoAddProperties()
{
    XoApplication::DoAddProperties();
    AddPropertyReg("ProjectDir")->_Set(project_dir_);
    AddPropertyReg("PlugInDir")->_Set(plugin_dir_);
    // The cast gives a read-only reference to the member itself, not a copy.
    AddPropertyRO("User")->_Set(static_cast<HxUser* const&>(user_));
}
