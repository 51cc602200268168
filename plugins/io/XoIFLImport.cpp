/*
 * Lets an animated texture parse the image list itself, then names it, refuses a list without
 * frames and hands it over as the import's result.
 */
#include "plugins/io/XoIFLImport.h"

#include "core/render/XoAnimatedTexture.h"
#include "plugins/io/ZephIO.h"

ZEPHIO_IMPLEMENT_CLASS(XoIFLImport, XoBitmapImport, "IFL Importer")

using namespace zephio;

XoIFLImport::XoIFLImport() { AddExtension("ifl"); }

bool XoIFLImport::DoImport(const char* url)
{
    auto* texture = zeph_create<XoAnimatedTexture>(&XoAnimatedTexture::_CD);
    if (!texture)
        return ErrorCode(kFileIsCorrupt, url);
    texture->SetName(url);
    // Load keeps the list's name, so that a saved texture reads it again.
    if (!texture->Load(url) || texture->GetFrameCount() == 0) {
        // Not yet handed to SetTexture, so the failed texture is deleted here.
        texture->Delete();
        return ErrorCode(kFileIsCorrupt, url);
    }
    SetTexture(texture);
    return NoError();
}
