// Enhanced metafiles drawn into a texture. The drawing is rendered larger
// than wanted (supersampled) and reduced to fit the Resolution square;
// without Color it is drawn black and white and the texture is marked
// grayscale. Its settings are kept in the settings file.
#pragma once

#include <cstdint>

#include "core/stream/XoBitmapIO.h"
#include "plugins/io/IOErrors.h"

ZEPH_CLASS_DESC(XoEMFImport)

class XoEMFImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoEMFImport)

    XoEMFImport();
    ZEPHIO_ERROR_TEXTS

protected:
    void DoAddProperties() override;
    bool DoImport(const char* url) override;

private:
    int32_t resolution_ = 512;
    bool colour_ = false;
    int32_t multi_sample_ = 2; // rendering at Resolution x 2^MultiSample
    bool lock_aspect_ratio_ = true;
    bool power2_ = false;
};
