// The demo plug-in "HxDemo" (file HxDemo.plug): its library object, named
// "HxDemoP", a static object made when the library is loaded, with the demo
// camera as its one class. It is built on the framework (HxCore) and is one
// shared object, loaded by name or linked (the tests link it), so its
// classes exist once in a process.
#pragma once

#include "core/kernel/XoPlugInManager.h"

// What other libraries reach of this one.
#define HXDEMO_EXPORT __attribute__((visibility("default")))

ZEPH_CLASS_DESC(HxDemoP)

class HXDEMO_EXPORT HxDemoP final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(HxDemoP, 0)

    HxDemoP();
    zephTypes::String GetName() const override { return "HxDemoP"; }
    void AddClasses() override;

    static HxDemoP library;
};
