// The application framework's library "HxCore": its plug-in object, the
// module's authors' records, the build number of its classes and the
// application pointer App through which framework code, the host and the
// other plug-ins reach the running application. Like zephUtils it is a
// shared library (HxCore.plug) that is loaded by name or linked, one copy
// either way.
#pragma once

#include <cstdint>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoPlugInManager.h"
#include "framework/HxExport.h"
#include "framework/app/HxApplication.h"


ZEPH_CLASS_DESC(HxCore)

class HXCORE_EXPORT HxCore final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(HxCore, 0)

    HxCore();
    zephTypes::String GetName() const override { return "HxCore"; }
    void AddClasses() override;

    static HxCore library;
};

namespace hxcore {

// Build number of every class of the library.
inline constexpr int32_t kClassBuild = 2000;
// The version the framework provides; plug-ins built on it require it.
inline constexpr int32_t ZEPH_HXCORE_VER = 238;

// The module's three authors' records (the framework, the world and
// avatars, the multi-user session); every class refers to one of them.
class HXCORE_EXPORT CR_HxCore final : public Copyright {
public:
    constexpr CR_HxCore(uint32_t id, const char* owner, const char* email, const char* company, const char* url)
        : id_(id), owner_(owner), email_(email), company_(company), url_(url)
    {
    }
    uint32_t GetID() const override { return id_; }
    zephTypes::String GetOwner() const override { return owner_; }
    zephTypes::String GetEmail() const override { return email_; }
    zephTypes::String GetCompany() const override { return company_; }
    zephTypes::String GetURL() const override { return url_; }

    static const CR_HxCore framework;
    static const CR_HxCore world;
    static const CR_HxCore session;

private:
    uint32_t id_;
    const char* owner_;
    const char* email_;
    const char* company_;
    const char* url_;
};

} // namespace hxcore

// The class descriptor of a class of the framework; `copyright` names one
// of the three records.
#define HXCORE_IMPLEMENT_CLASS_EX(X, Base, desc, category, creatable, copyright)                                \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, category, creatable, &hxcore::CR_HxCore::copyright, hxcore::kClassBuild, \
                            &HxCore::library)
