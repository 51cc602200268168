/*
 * Small helpers that give missing input a plain answer: no application gives a null session, a
 * null text an empty string.
 */
#include "framework/rights/RightsSupport.h"

#include <strings.h>

#include "core/kernel/Zeph.h"
#include "framework/app/HxApplication.h"

namespace hxrights {

HxMultiUser* RunningSession()
{
    auto* app = zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
    return app ? app->GetMultiUser() : nullptr;
}

std::string Cut255(const char* text)
{
    std::string s = text ? text : "";
    if (s.size() > 255)
        s.resize(255);
    return s;
}

// Sizes are compared first, so strncasecmp stays within both views, which need not be zero-ended.
bool SameIC(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace hxrights
