// The image and scene import/export plug-in "zephIO": its library object and
// what its classes share (the authors' record, the build number, and the
// result texture every bitmap importer makes).
#pragma once

#include <cstdint>
#include <memory>

#include "core/kernel/XoPlugInManager.h"
#include "core/types/DBitmap.h"

class XoTexture;

ZEPH_CLASS_DESC(zephIO)

class zephIO final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(zephIO, 0)

    zephIO();
    zephTypes::String GetName() const override { return "zephIO"; }
    void AddClasses() override;

    static zephIO library;
};

namespace zephio {

inline constexpr int32_t kPlugInBuild = 2000;
// The system's product name, written into exported files.
inline constexpr const char* kProductName = "waymark";

// A new texture, made through the texture class's descriptor, named after
// the file or URL and holding the bitmap; null when either fails.
XoTexture* NewTexture(const char* name, std::unique_ptr<zephTypes::DBitmap> bitmap);

} // namespace zephio

// The class descriptor of a class of this plug-in.
#define ZEPHIO_IMPLEMENT_CLASS(X, Base, desc)                                                    \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, "zeph IO", true, &CR_Brix::instance, zephio::kPlugInBuild, \
                            &zephIO::library)
