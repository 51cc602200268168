// The on-screen features plug-in "HxFeatures": its library object, the
// authors' records its classes carry and what its classes share (visibility,
// build number, descriptor macro). It is built on the framework (HxCore) and
// the utilities (zephUtils) and requires the framework's version. Like them it
// is one shared object (HxFeatures.plug), loaded by name or linked (the tests
// link it), so its classes and its bitmap resources exist once in a process.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"
#include "core/object/ClassDesc.h"

// What other libraries reach of this one.
#define HXFEATURES_EXPORT __attribute__((visibility("default")))

ZEPH_CLASS_DESC(HxFeatures)

class HXFEATURES_EXPORT HxFeatures final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(HxFeatures, 0)

    HxFeatures();
    zephTypes::String GetName() const override { return "HxFeatures"; }
    void AddClasses() override;

    static HxFeatures library;
};

namespace hxfeatures {

// Build number of the plug-in's classes: 2600 plus the number at the front of
// a class's revision text (none so far).
inline constexpr int32_t kClassBuild = 2600;
// The framework version the plug-in is built for.
inline constexpr int32_t kRequiredHxCoreVersion = 238;

// An authors' record answering all five texts.
class HXFEATURES_EXPORT AuthorsRecord : public Copyright {
public:
    constexpr AuthorsRecord(uint32_t id, const char* owner, const char* email, const char* company, const char* url)
        : id_(id), owner_(owner), email_(email), company_(company), url_(url)
    {
    }
    uint32_t GetID() const override { return id_; }
    zephTypes::String GetOwner() const override { return owner_; }
    zephTypes::String GetEmail() const override { return email_; }
    zephTypes::String GetCompany() const override { return company_; }
    zephTypes::String GetURL() const override { return url_; }

private:
    uint32_t id_;
    const char* owner_;
    const char* email_;
    const char* company_;
    const char* url_;
};

// The HUD, the viewers and the laser.
class HXFEATURES_EXPORT CR_Kest final : public AuthorsRecord {
public:
    using AuthorsRecord::AuthorsRecord;
    static const CR_Kest instance;
};

// The maps.
class HXFEATURES_EXPORT CR_Lume final : public AuthorsRecord {
public:
    using AuthorsRecord::AuthorsRecord;
    static const CR_Lume instance;
};

// The on-screen navigation controls and the handlers beside them: a 16-bit
// id and an author's name, no e-mail, company or web address.
class HXFEATURES_EXPORT CR_Mosk final : public Copyright {
public:
    uint32_t GetID() const override { return 0x4D4Bu; }
    zephTypes::String GetOwner() const override { return "waymark on-screen controls team"; }
    zephTypes::String GetEmail() const override { return zephTypes::String(); }
    zephTypes::String GetCompany() const override { return zephTypes::String(); }
    zephTypes::String GetURL() const override { return zephTypes::String(); }
    static const CR_Mosk instance;
};

} // namespace hxfeatures

// The class descriptor of a class of this plug-in; `record` names one of the
// three authors' records.
#define HXFEATURES_IMPLEMENT_CLASS(X, Base, desc, category, record)                                   \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, category, true, &hxfeatures::record::instance,             \
                            hxfeatures::kClassBuild, &HxFeatures::library)
