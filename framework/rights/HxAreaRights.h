// The avatar's area rights: where the session server's rights (HxAuthority,
// right name "LOCATION") let it stand. Keys are the building B, then "B;L"
// with the level, then "B;L;A" with the area; a rule of -1 (DENY) for any
// key refuses the place. A user without an HxAuthority handler may go
// anywhere.
//
// Two checks use them: the floor check that runs after every move (the
// floor's own location tags, a missing part ending the keys), and the check
// after a change of location, which sends the avatar back to the last place
// that passed (one place for all avatars of the program).
#pragma once

#include <functional>
#include <string>

#include "core/types/Vector3.h"
#include "framework/HxExport.h"

class HxPuppet;
class HxUser;
class XoEntity;

namespace hxrights {

inline constexpr const char* kBuildingTag = "HxTrigger collide updateText Building ";
inline constexpr const char* kLevelTag = "HxTrigger collide updateText Level ";
inline constexpr const char* kAreaTag = "HxTrigger collide updateText Area ";
inline constexpr const char* kNoAuthority = "No authority to enter this area";

// The value of the entity's first property whose name-and-value text
// begins with the prefix (with case), blanks trimmed at both ends; empty
// when none.
HXCORE_EXPORT std::string TagValue(const XoEntity* entity, const char* prefix);

// Whether the user's rights refuse the floor: its building tag, then the
// level and the area when tagged. A floor without a building tag, or a user
// without rights, is never refused.
HXCORE_EXPORT bool IsFloorRefused(const HxUser* user, const XoEntity* floor);

// Whether the user's rights refuse the place: B, "B;L" and "B;L;A" are
// all tested, absent parts being empty. False without rights.
HXCORE_EXPORT bool IsPlaceRefused(const HxUser* user, const char* building, const char* level, const char* area);

// The check after the avatar changed its location. Allowed: the avatar's
// position in the world becomes the last allowed place. Refused: when a place
// passed before, `move_to` takes the avatar back there and its message HUD
// says "No authority to enter this area"; else it stays, silently. Nothing
// without a user or rights. True when it sent the avatar back.
HXCORE_EXPORT bool CheckLocation(HxPuppet* avatar, const char* building, const char* level, const char* area,
                                 const std::function<void(const zephTypes::Vector3&)>& move_to);

// The last allowed place, and whether there is one.
HXCORE_EXPORT bool GetLastAllowedPlace(zephTypes::Vector3& place);
// Test programs run many sessions in one process: each starts without one.
HXCORE_EXPORT void _ForgetLastAllowedPlaceForTests();

} // namespace hxrights
