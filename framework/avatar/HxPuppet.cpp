#include "framework/avatar/HxPuppet.h"

#include <algorithm>

#include "core/scene/XoGroup.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"

HXCORE_IMPLEMENT_CLASS_EX(HxPuppet, HxUserOutputHandler, "Skylume Puppet", "Skylume", false, world)

HxPuppet::HxPuppet() : root_(new XoGroup("Puppet")) { movement_.SetOwner(this); }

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

void HxPuppet::Generate() { movement_.SetUser(GetUser()); }

void HxPuppet::MoveBy(const zephTypes::Vector3& step)
{
    if (root_)
        root_->MoveBy(step);
}

void HxPuppet::SetAz(float az)
{
    if (root_)
        root_->SetAz(az);
}

void HxPuppet::SetEl(float el)
{
    if (root_)
        root_->SetEl(el);
}

const zephTypes::DTransform& HxPuppet::GetWorldTransform() const
{
    return root_ ? root_->GetTransform() : zephTypes::DTransform::I;
}

float HxPuppet::GetAz() const { return GetWorldTransform().GetAz(); }

float HxPuppet::GetEl() const { return GetWorldTransform().GetEl(); }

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

void HxPuppet::SetWalkSpeed(float speed)
{
    movement_.SetWalkSpeed(speed);
    movement_.SetWalkSpeed(std::min(movement_.GetWalkSpeed(), movement_.GetMaxWalkSpeed()));
}
