// The PNG exporter: writes a texture's bitmap as an 8-bit PNG file, RGB or
// RGBA for colour bitmaps and grey (with alpha when the bitmap has it) for
// grey ones. The file is written through the core's file, so a pipe whose
// reader goes away ends the export as a failed write.
#pragma once

#include "core/stream/XoBitmapIO.h"
#include "core/types/String.h"
#include "plugins/png/ZephPNG.h"

ZEPH_CLASS_DESC(XoPNGExport)

class XoPNGExport : public XoBitmapExport {
    ZEPH_DECLARE_CLASS(XoPNGExport)

    XoPNGExport();

    zephTypes::String TranslateErrorCode(int32_t code) const override
    {
        zephTypes::String text = zephpng::TranslateErrorCode(code);
        return text.IsEmpty() ? XoBitmapExport::TranslateErrorCode(code) : text;
    }

protected:
    bool DoExport(const char* file, XoTexture* texture) override;
};
