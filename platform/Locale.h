// A locale object for a module's own use (C number text whatever the
// program's locale, case mapping with a character set), made once and
// freed when the module ends: a plug-in that is unloaded leaves nothing
// behind. Null when the system has no such locale.
#pragma once

#include <locale.h>

namespace zeph::platform {

class ModuleLocale {
public:
    ModuleLocale(int mask, const char* name) : locale_(::newlocale(mask, name, static_cast<locale_t>(nullptr))) {}
    ~ModuleLocale()
    {
        if (locale_)
            ::freelocale(locale_);
    }
    ModuleLocale(const ModuleLocale&) = delete;
    ModuleLocale& operator=(const ModuleLocale&) = delete;

    locale_t Get() const { return locale_; }

private:
    locale_t locale_;
};

} // namespace zeph::platform
