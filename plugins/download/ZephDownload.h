// The download plug-in "zephDownload": its library object and the build
// number of its one class, the HTTP class that the picture upload creates
// by name ("zephDownload.XoHttpWin32").
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"

ZEPH_CLASS_DESC(zephDownload)

class zephDownload final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(zephDownload, 0)

    zephDownload();
    zephTypes::String GetName() const override { return "zephDownload"; }
    void AddClasses() override;

    static zephDownload library;
};

namespace zephdownload {
inline constexpr int32_t kBuild = 2600;
} // namespace zephdownload
