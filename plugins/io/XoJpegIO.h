// JPEG import and export. The exporter writes a baseline JPEG at its
// "Quality" (default 85, kept in the settings file) with an EXIF block made
// from the exported object's "Copyright", "Title", "Author", "Comment" and
// "Subject" properties; on-screen features create it by class name for
// screenshots.
#pragma once

#include <cstdint>

#include "core/stream/XoBitmapIO.h"
#include "plugins/io/IOErrors.h"

ZEPH_CLASS_DESC(XoJpegExport)

class XoJpegExport : public XoBitmapExport {
    ZEPH_DECLARE_CLASS(XoJpegExport)

    XoJpegExport();
    ZEPHIO_ERROR_TEXTS

protected:
    void DoAddProperties() override;
    bool DoExport(const char* file, XoTexture* texture) override;

private:
    int32_t quality_ = 85;
};

ZEPH_CLASS_DESC(XoJpegImport)

class XoJpegImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoJpegImport)

    XoJpegImport();
    ZEPHIO_ERROR_TEXTS

protected:
    bool DoImport(const char* url) override;
};
