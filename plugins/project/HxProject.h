// The project plug-in "HxProject": the application that a host makes by
// default ("HxProject.HxProjectApplication"), its scene and the avatar it
// gives the user. Its library object, what its classes share (visibility,
// build number and date, descriptor macro) and the notification it adds.
// Like the framework it is one shared object (HxProject.plug), loaded by
// name or linked (its tests link it), so its classes exist once in a
// process.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"
#include "core/object/ClassDesc.h"
#include "framework/HxCore.h"

// What other libraries reach of this one.
#define HXPROJECT_EXPORT __attribute__((visibility("default")))

ZEPH_CLASS_DESC(HxProject)

class HXPROJECT_EXPORT HxProject final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(HxProject, 0)

    HxProject();
    zephTypes::String GetName() const override { return "HxProject"; }
    void AddClasses() override;

    static HxProject library;
};

namespace hxproject {

// The classes' build number (2600, no revision text) and build date.
inline constexpr int32_t kClassBuild = 2600;
inline constexpr const char* kBuildDate = "Tue May 24 14:38:17 2011";
// The framework version the plug-in is built for.
inline constexpr int32_t kRequiredHxCoreVersion = 238;

} // namespace hxproject

// The project application has loaded its main model and placed the avatar
// (no data); the user's handlers and every front end hear it.
inline constexpr int32_t HXMSG_PROJECT_LOADED = static_cast<int32_t>(0xD74F4E4Bu);

// The class descriptor of a class of this plug-in: its build number and date
// are the plug-in's, not the time of this compilation; the framework's
// authors made it.
#define HXPROJECT_IMPLEMENT_CLASS(X, Base, desc, category)                                                 \
    constinit CD_##X X::_CD(&Base::_CD, &hxcore::CR_HxCore::framework, sizeof(X), X::_ID, #X, hxproject::kClassBuild,  \
                            hxproject::kBuildDate, desc, category, false);                                 \
    void* CD_##X::Create() { return zeph_CreateInstance<X, true>(*this); }                                  \
    void CD_##X::Delete(XoBasic*) { zeph_DeleteInstance(*this); }                                           \
    XoPlugInLib* CD_##X::GetPlugInLib() const { return &HxProject::library; }                               \
    ClassDesc* GetClassDesc_##X() { return &X::_CD; }                                                       \
    const uint32_t CDID_##X = X::_ID;
