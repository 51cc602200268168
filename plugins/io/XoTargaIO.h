// Targa import and export. The importer reads through the file service (so
// from packages too) and takes texture options from the image's
// identification field; the exporter writes uncompressed files, with alpha
// when its switch is on and the bitmap has alpha.
#pragma once

#include "core/stream/XoBitmapIO.h"
#include "plugins/io/IOErrors.h"

ZEPH_CLASS_DESC(XoTargaImport)

class XoTargaImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoTargaImport)

    XoTargaImport();
    ZEPHIO_ERROR_TEXTS

protected:
    bool DoImport(const char* url) override;
};

ZEPH_CLASS_DESC(XoTargaExport)

class XoTargaExport : public XoBitmapExport {
    ZEPH_DECLARE_CLASS(XoTargaExport)

    XoTargaExport();
    ZEPHIO_ERROR_TEXTS

protected:
    bool DoExport(const char* file, XoTexture* texture) override;

private:
    bool write_alpha_ = true;
};
