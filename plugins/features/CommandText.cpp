/*
 * Matches command keywords, takes numbers off the front of the caller's string so that the next
 * call reads on, and looks up application variables.
 */
#include "plugins/features/CommandText.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "core/kernel/Zeph.h"
#include "framework/app/HxApplication.h"

namespace hxfeatures {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

float ParseNumber(std::string& text, float fallback)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // Tested after narrowing, since 1e39 is a finite double but becomes an infinite float.
    if (end == begin || !std::isfinite(static_cast<float>(value)))
        return fallback;
    size_t used = static_cast<size_t>(end - begin);
    // For "1.5  2", used goes from 3 to 5, leaving "2".
    while (used < text.size() && (text[used] == ' ' || text[used] == '\t'))
        ++used;
    text.erase(0, used);
    return static_cast<float>(value);
}

const char* AppVariable(const char* name)
{
    auto* app = zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
    return app ? app->GetVariables().GetVariable(name) : nullptr;
}

} // namespace hxfeatures
