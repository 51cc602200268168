// XoRarBitmapImport: the texture of the first image a RAR archive holds.
// Each entry whose extension an image importer takes is unpacked into a
// temporary file ("HXUR" and six characters, the entry's extension kept so
// that the image reader picks its importer), imported from there and
// removed; the first import that succeeds gives the texture. Text files are
// passed over: they become textures only by being written out as text, and
// are no image of the archive.
#pragma once

#include "core/stream/XoBitmapIO.h"

ZEPH_CLASS_DESC(XoRarBitmapImport)

class XoRarBitmapImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoRarBitmapImport)

    XoRarBitmapImport();

protected:
    bool DoImport(const char* url) override;
};
