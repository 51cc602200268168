// BMP import and export. XoBMPImport reads Windows bitmap files and the
// bitmap resources that loaded modules offer to "res://module/resource"
// names; XoBMPExport writes a texture as an uncompressed 32-bit file.
#pragma once

#include "core/stream/XoBitmapIO.h"
#include "plugins/io/IOErrors.h"

ZEPH_CLASS_DESC(XoBMPImport)

class XoBMPImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoBMPImport)

    XoBMPImport();
    // Names that begin with "res://".
    bool HandlesProtocol(const char* url) override;
    ZEPHIO_ERROR_TEXTS

protected:
    bool DoImport(const char* url) override;
};

ZEPH_CLASS_DESC(XoBMPExport)

class XoBMPExport : public XoBitmapExport {
    ZEPH_DECLARE_CLASS(XoBMPExport)

    XoBMPExport();
    ZEPHIO_ERROR_TEXTS

protected:
    bool DoExport(const char* file, XoTexture* texture) override;
};
