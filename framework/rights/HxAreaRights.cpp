/*
 * Builds location keys from floor tags or given names and asks the user's HxAuthority handler
 * about them, from the widest key to the narrowest. The first denied key settles the answer, so a
 * denied building cannot be reopened by a rule on one of its levels. CheckLocation runs this test
 * for a named place and keeps the last allowed position in file-level state, which it hands to the
 * caller's move function on a later refusal.
 */
#include "framework/rights/HxAreaRights.h"

#include <cstring>
#include <limits>

#include "core/object/DProperty.h"
#include "core/scene/XoEntity.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/rights/HxAuthority.h"
#include "framework/scene/TagReader.h"
#include "framework/user/HxUser.h"

namespace hxrights {
namespace {

constexpr const char* kLocation = "LOCATION";

// Shared by every avatar of the program.
zephTypes::Vector3 g_last_allowed(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::quiet_NaN());
bool g_last_allowed_known = false;

const HxAuthority* RightsOf(const HxUser* user)
{
    return user ? static_cast<const HxAuthority*>(user->FindHandler(&HxAuthority::_CD)) : nullptr;
}

// Only DENY refuses. ALLOW and DEFAULT both let the avatar through, so a key that no rule fits is
// open.
bool Refuses(const HxAuthority* rights, const std::string& key)
{
    return rights->GetAuthority(kLocation, key.c_str()) == HxAuthority::DENY;
}

} // namespace

std::string TagValue(const XoEntity* entity, const char* prefix)
{
    if (!entity || !prefix)
        return {};
    const size_t n = std::strlen(prefix);
    for (int32_t i = 0; i < entity->GetPropertyCount(); ++i) {
        const DProperty* property = entity->GetPropertyNo(i);
        if (!property)
            continue;
        const zephTypes::DynString text = property->GetNameValue();
        if (text.c_str() && std::strncmp(text.c_str(), prefix, n) == 0)
            return std::string(TrimBlanks(text.c_str() + n));
    }
    return {};
}

// With building "B", level "2" and no area tag, the keys tried are "B" and "B;2". An area tag
// without a level tag is not looked at.
bool IsFloorRefused(const HxUser* user, const XoEntity* floor)
{
    const HxAuthority* rights = RightsOf(user);
    if (!rights || !floor)
        return false;
    std::string key = TagValue(floor, kBuildingTag);
    if (key.empty())
        return false;
    if (Refuses(rights, key))
        return true;
    const std::string level = TagValue(floor, kLevelTag);
    if (level.empty())
        return false;
    key += ";" + level;
    if (Refuses(rights, key))
        return true;
    const std::string area = TagValue(floor, kAreaTag);
    return !area.empty() && Refuses(rights, key + ";" + area);
}

// Null parts still add their separator: for building "B" with level and area null the keys are
// "B", "B;" and "B;;", so a pattern that fits one of these can refuse the place.
bool IsPlaceRefused(const HxUser* user, const char* building, const char* level, const char* area)
{
    const HxAuthority* rights = RightsOf(user);
    if (!rights)
        return false;
    std::string key = building ? building : "";
    if (Refuses(rights, key))
        return true;
    key += ";";
    key += level ? level : "";
    if (Refuses(rights, key))
        return true;
    key += ";";
    key += area ? area : "";
    return Refuses(rights, key);
}

bool CheckLocation(HxPuppet* avatar, const char* building, const char* level, const char* area,
                   const std::function<void(const zephTypes::Vector3&)>& move_to)
{
    const HxUser* user = avatar ? avatar->GetUser() : nullptr;
    if (!user || !RightsOf(user))
        return false;
    if (!IsPlaceRefused(user, building, level, area)) {
        g_last_allowed = avatar->GetWorldTransform().GetPosition();
        g_last_allowed_known = true;
        return false;
    }
    // A refusal before any place was allowed also returns false, so false does not mean that the
    // place is allowed.
    if (!g_last_allowed_known)
        return false;
    // Calling an empty std::function would throw std::bad_function_call.
    if (move_to)
        move_to(g_last_allowed);
    avatar->AddInfoLine(kNoAuthority, kNoAuthority);
    return true;
}

bool GetLastAllowedPlace(zephTypes::Vector3& place)
{
    // The caller's vector keeps its old value when the result is false.
    if (g_last_allowed_known)
        place = g_last_allowed;
    return g_last_allowed_known;
}

void _ForgetLastAllowedPlaceForTests()
{
    g_last_allowed_known = false;
    g_last_allowed = zephTypes::Vector3(std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::quiet_NaN());
}

} // namespace hxrights
