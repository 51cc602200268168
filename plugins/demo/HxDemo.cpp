#include "plugins/demo/HxDemo.h"

#include "plugins/demo/HxDemoCamera.h"

#include "framework/HxCore.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("HxDemo");

// Constructed when the library is loaded and destroyed when it is unloaded;
// the construction already requires the core's two versions.
HxDemoP HxDemoP::library;

ZEPH_IMPLEMENT_CLASS_EX(HxDemoP, XoPlugInLib, "HxDemoP plug-in", "HxDemoP", false, &CR_Brix::instance, 0,
                        &HxDemoP::library)

HxDemoP::HxDemoP()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, nullptr);
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, nullptr);
}

void HxDemoP::AddClasses()
{
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, nullptr);
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, nullptr);
    AddVersion("ZEPH_HXCORE_VER", hxcore::ZEPH_HXCORE_VER, nullptr);
    AddClass(&HxDemoCamera::_CD);
}

ZEPH_PLUGIN_EXPORTS(HxDemoP, HxDemoP::library)
