// XoTreeStreamImport: the core's own 3D importer. It loads the toolkit's
// object files (".tre", ".zeph") through the file service and lists every
// object the file held as imported.
#pragma once

#include "core/stream/XoImportExport.h"

ZEPH_CLASS_DESC(XoTreeStreamImport)

class ZEPH_EXPORT XoTreeStreamImport : public Xo3DImport {
    ZEPH_DECLARE_CLASS(XoTreeStreamImport)

    XoTreeStreamImport();

protected:
    // True whenever the file could be opened and begins as an object file:
    // damage inside it is reported by the stream, and what was read is kept.
    bool DoImport(const char* url) override;
};
