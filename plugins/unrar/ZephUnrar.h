// The RAR package plug-in "zephUnrar": its library object and what its
// classes share. Archives are read with libarchive (RAR 4 and RAR 5);
// encrypted ones are decrypted on the way in with the package password.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"

ZEPH_CLASS_DESC(zephUnrar)

class zephUnrar final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(zephUnrar, 0)

    zephUnrar();
    zephTypes::String GetName() const override { return "zephUnrar"; }
    void AddClasses() override;

    static zephUnrar library;
};

namespace zephunrar {

inline constexpr int32_t kBuild = 2600;
inline constexpr const char* kBuildDate = "Tue May 24 14:38:16 2011";

} // namespace zephunrar

// The class descriptor of a class of this plug-in: its build number and
// date are the plug-in's, not the time of this compilation.
#define ZEPHUNRAR_IMPLEMENT_CLASS(X, Base, desc)                                                     \
    constinit CD_##X X::_CD(&Base::_CD, &CR_Brix::instance, sizeof(X), X::_ID, #X, zephunrar::kBuild,  \
                            zephunrar::kBuildDate, desc, "zeph", false);                               \
    void* CD_##X::Create() { return zeph_CreateInstance<X, true>(*this); }                           \
    void CD_##X::Delete(XoBasic*) { zeph_DeleteInstance(*this); }                                    \
    XoPlugInLib* CD_##X::GetPlugInLib() const { return &zephUnrar::library; }                        \
    ClassDesc* GetClassDesc_##X() { return &X::_CD; }                                                \
    const uint32_t CDID_##X = X::_ID;
