/*
 * Answers type questions by following the base_ links from a class towards its root. IsKindOf uses
 * cached depths to reach the one ancestor that could match, while the searches by id and name
 * compare at each step. Create, Delete and GetPlugInLib are neutral defaults here, overridden by
 * the descriptors the macros define.
 */
#include "core/object/ClassDesc.h"

#include <cstring>

const CR_Brix CR_Brix::instance;

uint32_t CR_Brix::GetID() const { return zephTypes::Crc32Text("BRIX", true); }
zephTypes::String CR_Brix::GetOwner() const { return "zeph core team"; }
zephTypes::String CR_Brix::GetEmail() const { return "core@orvane.example"; }
zephTypes::String CR_Brix::GetCompany() const { return "Orvane Interactive"; }
zephTypes::String CR_Brix::GetURL() const { return "https://orvane.example/zeph"; }

void* ClassDesc::Create() { return nullptr; }
void ClassDesc::Delete(XoBasic*) {}
XoPlugInLib* ClassDesc::GetPlugInLib() const { return nullptr; }

int32_t ClassDesc::GetLevel()
{
    // 0 means not computed yet; a class without a base has level 1.
    if (level_ == 0)
        level_ = _GetLevel();
    return level_;
}

int32_t ClassDesc::_GetLevel() { return base_ ? base_->GetLevel() + 1 : 1; }

bool ClassDesc::CheckName(const char* name) const
{
    if (!name)
        return !name_ || !*name_;
    return std::strcmp(GetName().c_str(), name) == 0;
}

bool ClassDesc::IsKindOf(ClassDesc* other)
{
    if (!other)
        return false;
    // Asked for every cast: the cached levels are read in place.
    const auto level = [](ClassDesc* cd) { return cd->level_ != 0 ? cd->level_ : cd->GetLevel(); };
    const int32_t target = level(other);
    ClassDesc* cd = this;
    // From level 5 to a target at level 2 this takes three steps, then a single id comparison
    // decides.
    while (cd && level(cd) > target)
        cd = cd->base_;
    return cd && cd->id_ == other->id_;
}

bool ClassDesc::IsKindOfID(uint32_t id) const
{
    for (const ClassDesc* cd = this; cd; cd = cd->base_)
        if (cd->id_ == id)
            return true;
    return false;
}

bool ClassDesc::IsKindOfName(const char* name) const
{
    for (const ClassDesc* cd = this; cd; cd = cd->base_)
        if (cd->CheckName(name))
            return true;
    return false;
}
