// A bitmap importer for the texture tests. It takes files with the extension
// "img" whose file name begins with "good" and makes their pixels from the
// name alone (the file need not exist):
//   good[_<w>x<h>][_a][_q<colour quality>][_m<mip-maps>][...].img
// gives a w x h colour bitmap (4 x 2 by default) whose pixel (x, y) is
// 0xFF000000 | y << 12 | x, with alpha (pixel alpha 0x80) when "_a" is given.
// It counts its imports and keeps the name of the last one.
#pragma once

#include <cstdint>
#include <string>

#include "core/stream/XoBitmapIO.h"

ZEPH_CLASS_DESC(FakeImgImport)

class FakeImgImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(FakeImgImport)

    FakeImgImport();

    static int imports;
    static std::string last;

protected:
    bool DoImport(const char* url) override;
};

namespace rendertest {
// Registers the importer once, before anything creates a bitmap dispatcher.
void RegisterFakeImporter();
} // namespace rendertest
