// The crypto plug-in "zephRSA": its library object and the build number of
// its class.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"

ZEPH_CLASS_DESC(zephRSA)

class zephRSA final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(zephRSA, 0)

    zephRSA();
    zephTypes::String GetName() const override { return "zephRSA"; }
    void AddClasses() override;

    static zephRSA library;
};

namespace zephrsa {
inline constexpr int32_t kPlugInBuild = 2600;
}
