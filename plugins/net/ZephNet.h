// The network plug-in "zephNet": its library object, which registers the
// session client's network device XoNetworkClientDP81.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"

ZEPH_CLASS_DESC(zephNet)

class zephNet final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(zephNet, 0)

    zephNet();
    zephTypes::String GetName() const override { return "zephNet"; }
    void AddClasses() override;

    static zephNet library;
};

namespace zephnet {
inline constexpr int32_t kPlugInBuild = 2600;
}

// The class descriptor of a class of this plug-in.
#define ZEPHNET_IMPLEMENT_CLASS(X, Base, desc)                                                       \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, "zephNet", true, &CR_Brix::instance, zephnet::kPlugInBuild, \
                            &zephNet::library)
