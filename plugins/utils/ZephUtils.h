// The utilities plug-in "zephUtils": its library object and what its classes
// share (visibility, build number, descriptor macros). The library is loaded
// by name like every plug-in and also linked by the framework, the host and
// the features plug-in; it is one shared object (zephUtils.plug) either way,
// so its classes and its pools exist once in the process.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"

// What other libraries reach of this one: the exported classes and functions.
#define ZEPHUTILS_EXPORT __attribute__((visibility("default")))

ZEPH_CLASS_DESC(zephUtils)

class ZEPHUTILS_EXPORT zephUtils final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(zephUtils, 0)

    zephUtils();
    zephTypes::String GetName() const override { return "zephUtils"; }
    void AddClasses() override;

    static zephUtils library;
};

namespace zephutils {

// Build number of every class of the plug-in.
inline constexpr int32_t kClassBuild = 2600;
// The version the plug-in provides.
inline constexpr int32_t ZEPH_UTILS_VER = 7;

} // namespace zephutils

// The class descriptor of a class of this plug-in, with its by-name exports
// (GetClassDesc_X, CDID_X) declared by ZEPH_CLASS_DESC.
#define ZEPHUTILS_IMPLEMENT_CLASS(X, Base, desc, category)                                         \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, category, true, &CR_Brix::instance, zephutils::kClassBuild, \
                            &zephUtils::library)

// A class reached only through its descriptor or directly: the same
// descriptor, but no GetClassDesc_X and CDID_X exports.
#define ZEPHUTILS_LOCAL_CLASS_DESC(X)                                   \
    class X;                                                            \
    class ZEPHUTILS_EXPORT CD_##X final : public ClassDesc {            \
    public:                                                             \
        using ClassDesc::ClassDesc;                                     \
        void* Create() override;                                        \
        void Delete(XoBasic* object) override;                          \
        XoPlugInLib* GetPlugInLib() const override;                     \
    };

#define ZEPHUTILS_IMPLEMENT_LOCAL_CLASS(X, Base, desc, category)                                      \
    constinit CD_##X X::_CD(&Base::_CD, &CR_Brix::instance, sizeof(X), X::_ID, #X, zephutils::kClassBuild, \
                            __TIMESTAMP__, desc, category, false);                                    \
    void* CD_##X::Create() { return zeph_CreateInstance<X, true>(*this); }                          \
    void CD_##X::Delete(XoBasic*) { zeph_DeleteInstance(*this); }                                   \
    XoPlugInLib* CD_##X::GetPlugInLib() const { return &zephUtils::library; }
