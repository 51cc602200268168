/*
 * Finds the handler that answers a user's area rights and asks it about ever longer keys, from the
 * building down to the area.
 */
#include "framework/avatar/HxAreaRights.h"

#include <string>

#include "core/kernel/ZephClasses.h"
#include "framework/user/HxUser.h"

namespace hxavatar {

HxAreaAuthority* FindAreaAuthority(HxUser* user)
{
    ClassDesc* cd = user ? zeph_FindClassDesc(zeph::ClassId(kAuthorityClass)) : nullptr;
    HxUserInputHandler* handler = cd ? user->FindHandler(cd) : nullptr;
    return dynamic_cast<HxAreaAuthority*>(handler);
}

bool IsAreaDenied(HxAreaAuthority* rights, const char* building, const char* level, const char* area)
{
    if (!rights || !building)
        return false;
    // The key grows in place: "A", "1" and "R" are asked as "A", "A;1" and "A;1;R", and the first
    // -1 ends the walk.
    std::string key = building;
    if (rights->GetAuthority(kLocationRight, key.c_str()) == -1)
        return true;
    for (const char* part : {level, area}) {
        if (!part)
            return false;
        key += ';';
        key += part;
        if (rights->GetAuthority(kLocationRight, key.c_str()) == -1)
            return true;
    }
    return false;
}

} // namespace hxavatar
