// Image-file lists (".ifl"): one image name per line, relative to the list's
// folder, imported as an animated texture whose frames load on first use.
#pragma once

#include "core/stream/XoBitmapIO.h"
#include "plugins/io/IOErrors.h"

ZEPH_CLASS_DESC(XoIFLImport)

class XoIFLImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoIFLImport)

    XoIFLImport();
    ZEPHIO_ERROR_TEXTS

protected:
    bool DoImport(const char* url) override;
};
