/*
 * Imports video files by creating an XoAVTexture, letting it load the file and passing it to the
 * base importer as the result.
 */
#include "plugins/io/XoAVImport.h"

#include "core/render/XoAVTexture.h"
#include "plugins/io/ZephIO.h"

ZEPHIO_IMPLEMENT_CLASS(XoAVImport, XoBitmapImport, "AV Importer")

using namespace zephio;

XoAVImport::XoAVImport()
{
    for (const char* extension : {"avi", "mpg", "mpeg", "mp2", "asf", "wmv"})
        AddExtension(extension);
}

bool XoAVImport::DoImport(const char* url)
{
    auto* texture = zeph_create<XoAVTexture>(&XoAVTexture::_CD);
    if (!texture)
        return ErrorCode(kFileIsCorrupt, url);
    texture->SetName(url);
    if (!texture->Load(url)) {
        // The texture has not been handed over yet, so it is deleted here.
        texture->Delete();
        return ErrorCode(kFileIsCorrupt, url);
    }
    SetTexture(texture);
    return NoError();
}
