// The area rights as the avatar asks them. The rights handler of a session
// (the user's input handler of the class "HxAuthority") implements
// HxAreaAuthority; the avatar finds it by that class's id among its user's
// handlers and asks it for the right "LOCATION" and an area key (a building,
// "building;level" or "building;level;area"). Without such a handler every
// place is allowed.
#pragma once

#include <cstdint>

#include "framework/HxExport.h"

class HxUser;

class HXCORE_EXPORT HxAreaAuthority {
public:
    // The rights handler's answer for the right and key; -1 denies.
    virtual int32_t GetAuthority(const char* right, const char* key) = 0;

protected:
    ~HxAreaAuthority() = default;
};

namespace hxavatar {

// The class name of the rights handler.
inline constexpr const char* kAuthorityClass = "HxAuthority";
inline constexpr const char* kLocationRight = "LOCATION";

// The user's rights handler, or null when it has none.
HXCORE_EXPORT HxAreaAuthority* FindAreaAuthority(HxUser* user);

// Whether the place is denied: the building, then the key with ";" and the
// level appended, then with ";" and the area, each tested in turn; -1 at
// any test denies. A null part ends the tests (allowed there); an empty one
// is tested like any other. Allowed without a rights handler.
HXCORE_EXPORT bool IsAreaDenied(HxAreaAuthority* rights, const char* building, const char* level,
                                const char* area);

} // namespace hxavatar
