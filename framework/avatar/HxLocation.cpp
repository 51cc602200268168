/*
 * Keeps the pairs in a plain list; reading and overwriting a value both go through Find's linear
 * search, so both meet the first match.
 */
#include "framework/avatar/HxLocation.h"

#include <strings.h>

int32_t HxLocation::Find(const char* category) const
{
    const char* wanted = category ? category : "";
    for (int32_t i = 0; i < pairs_.Count(); ++i)
        if (strcasecmp(pairs_[i].category.c_str(), wanted) == 0)
            return i;
    return -1;
}

void HxLocation::SetLocation(const char* category, const char* value)
{
    const int32_t i = Find(category);
    if (i >= 0) {
        pairs_[i].value = value ? value : "";
        return;
    }
    pairs_.Add(Pair{category ? category : "", value ? value : ""});
}

const char* HxLocation::GetLocationValue(const char* category) const
{
    if (!category)
        return nullptr;
    const int32_t i = Find(category);
    return i >= 0 ? pairs_[i].value.c_str() : nullptr;
}

const char* HxLocation::GetLocationCategory(int32_t i) const
{
    return i >= 0 && i < pairs_.Count() ? pairs_[i].category.c_str() : nullptr;
}

bool HxLocation::IsEqual(const HxLocation& other) const
{
    // Only this list is walked, so the test is one-sided: an empty list equals any other, and a
    // category that only the other has goes unnoticed.
    for (const Pair& pair : pairs_) {
        const char* theirs = other.GetLocationValue(pair.category.c_str());
        if (strcasecmp(pair.value.c_str(), theirs ? theirs : "") != 0)
            return false;
    }
    return true;
}
