/*
 * Turns a url into a texture without reading a file. DoImport counts the call before it judges the
 * name, so refused urls count too; it then reads the options, paints a bitmap and gives it to a
 * new XoTexture for SetTexture. The counter and the last url are static, shared by all instances
 * and not reset here, so they carry over between tests.
 */
#include "FakeImporter.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/kernel/ZephClasses.h"
#include "core/render/XoTexture.h"
#include "core/stream/FilePath.h"
#include "core/types/DBitmap.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

ZEPH_IMPLEMENT_CLASS(FakeImgImport, XoBitmapImport, "Fake image importer", "zeph test")

int FakeImgImport::imports = 0;
std::string FakeImgImport::last;

FakeImgImport::FakeImgImport() { AddExtension("img"); }

bool FakeImgImport::DoImport(const char* url)
{
    ++imports;
    last = url ? url : "";
    const std::string name = zephTypes::GetFileNamePart(url);
    if (name.compare(0, 4, "good") != 0)
        return false;
    int32_t w = 4, h = 2, quality = 8, mips = 0;
    bool alpha = false;
    // Goes from underscore to underscore: "good_16x8_a_q4.img" gives w = 16 and h = 8, then alpha,
    // then quality 4, as atoi stops at the dot.
    for (size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 1)) {
        const char* part = name.c_str() + at + 1;
        if (std::sscanf(part, "%dx%d", &w, &h) == 2)
            continue;
        if (*part == 'a')
            alpha = true;
        else if (*part == 'q')
            quality = std::atoi(part + 1);
        else if (*part == 'm')
            mips = std::atoi(part + 1);
    }
    auto bitmap = std::make_unique<DBitmap>();
    if (!bitmap->Create(w, h))
        return false;
    // Pixel (3, 1) of an opaque bitmap is 0xFF001003; x has the low 12 bits, so widths up to 4096
    // keep x and y apart.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap->SetPixel(x, y, Color32((alpha ? 0x80000000u : 0xFF000000u) | uint32_t(y) << 12 | uint32_t(x)));
    bitmap->SetColour(true);
    bitmap->SetAlpha(alpha);
    auto* texture = new XoTexture;
    texture->SetData(std::move(bitmap));
    texture->SetACG(alpha ? 8 : 0, quality, false);
    texture->SetMipMaps(mips);
    SetTexture(texture);
    return true;
}

namespace rendertest {

void RegisterFakeImporter()
{
    if (!zeph_FindClassDesc(FakeImgImport::_ID))
        zeph_RegisterClass(&FakeImgImport::_CD);
}

} // namespace rendertest
