#include "framework/avatar/HxPuppet.h"

#include <algorithm>

#include "core/scene/XoGroup.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"

HXCORE_IMPLEMENT_CLASS_EX(HxPuppet, HxUserOutputHandler, "Skylume Puppet", "Skylume", false, world)

HxPuppet::HxPuppet() : root_(new XoGroup("Puppet")) {}

HxPuppet::~HxPuppet()
{
    if (root_)
        root_->RemoveFromWorld(0);
}

bool HxPuppet::Show(bool show)
{
    if (!root_)
        return false;
    if (show)
        root_->Show();
    else
        root_->Hide();
    return true;
}

void HxPuppet::AddInfoLine(const char*, const char*) {}

void HxPuppet::SetName(const char* name)
{
    if (!name_.IsEmpty() || !name || !*name)
        return;
    name_ = name;
    root_->SetProperty("ClientName", name_.c_str());
    if (HxApplication* app = App.get()) {
        app->Notify(HXMSG_USER_ADDED, name_.c_str());
        app->Notify(HXMSG_PUPPETNAME_CHANGED, this);
    }
}

void HxPuppet::SetWorld(XoGroup* world)
{
    if (root_)
        root_->ChangeParent(world);
}

void HxPuppet::SetWalkSpeed(float speed) { movement_.walkSpeed = std::min(speed, movement_.maxWalkSpeed); }
