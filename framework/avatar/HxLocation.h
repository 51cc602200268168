// HxLocation: where an avatar is, as category/value pairs ("Building",
// "Level", "Area" ...) in the order they were first set. Categories are
// compared without regard to case; texts are cut at 255 characters. The
// trigger command "updateText" fills it through HxPuppet::UpdateLocation.
#pragma once

#include <cstdint>

#include "core/types/Array.h"
#include "core/types/String.h"
#include "framework/HxExport.h"

class HXCORE_EXPORT HxLocation {
public:
    struct Pair {
        zephTypes::String category;
        zephTypes::String value;
    };

    // The first pair of the category gets the value, else a pair is
    // appended. A missing category matches a pair with an empty one; a
    // missing value is stored empty.
    void SetLocation(const char* category, const char* value);
    // The value of the first pair of the category; null for a missing
    // category or when none matches.
    const char* GetLocationValue(const char* category) const;
    // The category of pair i; null outside the list.
    const char* GetLocationCategory(int32_t i) const;
    int32_t GetLocationCount() const { return pairs_.Count(); }
    // Every pair of this list has the same value, ignoring case, in the
    // other (a category the other lacks counts as an empty value).
    bool IsEqual(const HxLocation& other) const;

private:
    int32_t Find(const char* category) const;

    zephTypes::ArrayVal<Pair> pairs_{16};
};
