// The demo plug-in "HxDemo" (file HxDemo.plug): its library object, named
// "HxDemoP", a static object made when the library is loaded. The demo
// camera, the plug-in's one class, is registered here once it exists; the
// library already requires the framework's version.
#pragma once

#include "core/kernel/XoPlugInManager.h"

ZEPH_CLASS_DESC(HxDemoP)

class HxDemoP final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(HxDemoP, 0)

    HxDemoP();
    zephTypes::String GetName() const override { return "HxDemoP"; }
    void AddClasses() override;

    static HxDemoP library;
};
