// Video files as textures: the clip plays through the render device's
// audio/video player into a video texture.
#pragma once

#include "core/stream/XoBitmapIO.h"
#include "plugins/io/IOErrors.h"

ZEPH_CLASS_DESC(XoAVImport)

class XoAVImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoAVImport)

    XoAVImport();
    ZEPHIO_ERROR_TEXTS

protected:
    bool DoImport(const char* url) override;
};
