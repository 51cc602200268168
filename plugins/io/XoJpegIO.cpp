/*
 * Moves pixels between JPEG files and textures over stdio streams, leaving the coding itself to
 * EncodeJpegFile and DecodeJpegFile. Both directions get their stream from OpenFile, close it
 * before they report a result, and join the codec's reason to the file name in the error text.
 * Export also gathers the texture's text properties for the EXIF block.
 */
#include "plugins/io/XoJpegIO.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/render/XoTexture.h"
#include "plugins/io/ExifBlock.h"
#include "plugins/io/JpegCodec.h"
#include "plugins/io/ZephIO.h"
#include "platform/PathResolve.h"

ZEPHIO_IMPLEMENT_CLASS(XoJpegExport, XoBitmapExport, "JPEG Exporter")
ZEPHIO_IMPLEMENT_CLASS(XoJpegImport, XoBitmapImport, "JPEG Importer")

using namespace zephio;

namespace {

// A stdio stream on a resolved path; a drive-letter path has no meaning here.
FILE* OpenFile(const char* name, const char* mode)
{
    if (!name || !*name || zeph::platform::IsDrivePath(name))
        return nullptr;
    return std::fopen(zeph::platform::ResolvePath(name).c_str(), mode);
}

// A missing property gives nullopt and a present but empty one gives an empty string, so the
// caller can tell them apart.
std::optional<std::string> TextOf(XoTexture* object, const char* property)
{
    DProperty* p = object->GetPropertyByName(property);
    if (!p)
        return std::nullopt;
    return std::string(p->ToString().c_str());
}

} // namespace

// ---- XoJpegExport ------------------------------------------------------------

XoJpegExport::XoJpegExport()
{
    AddExtension("jpeg");
    AddExtension("jpg");
    ReadProperties();
}

void XoJpegExport::DoAddProperties()
{
    XoBitmapExport::DoAddProperties();
    AddPropertyReg("Quality")->_Set(quality_);
}

bool XoJpegExport::DoExport(const char* file, XoTexture* texture)
{
    const zephTypes::DBitmap* bitmap = texture ? texture->GetData() : nullptr;
    FILE* out = OpenFile(file, "wb");
    if (!out)
        return ErrorCode(kUnableToCreateFile, file);
    ExifTexts texts;
    texts.software = kProductName;
    if (texture) {
        texts.copyright = TextOf(texture, "Copyright");
        texts.title = TextOf(texture, "Title");
        texts.author = TextOf(texture, "Author");
        texts.comment = TextOf(texture, "Comment");
        texts.subject = TextOf(texture, "Subject");
    }
    CodecError error;
    // Without a bitmap the error is only recorded here, so that the stream is still closed below
    // before the failure is reported.
    bool written = bitmap ? EncodeJpegFile(out, *bitmap, quality_, BuildExifBlock(texts), error)
                          : error.Set(kJpegError, "no pixels to write");
    // The data reach the disk only here: a full disk shows at the close.
    if (std::fclose(out) != 0 && written) {
        // Reached only after a successful encode, so an earlier codec error keeps its own reason.
        error.Set(kWriteError, "");
        written = false;
    }
    if (!written)
        return ErrorCode(error.word, WithReason(file, error).c_str());
    return NoError();
}

// ---- XoJpegImport ------------------------------------------------------------

XoJpegImport::XoJpegImport()
{
    AddExtension("jpeg");
    AddExtension("jpg");
}

bool XoJpegImport::DoImport(const char* url)
{
    FILE* in = OpenFile(url, "rb");
    if (!in)
        return false;
    CodecError error;
    std::unique_ptr<zephTypes::DBitmap> bitmap = DecodeJpegFile(in, error);
    // Closed before the result is looked at, which covers success and failure alike.
    std::fclose(in);
    if (!bitmap)
        return ErrorCode(error.word, WithReason(url, error).c_str());
    XoTexture* texture = NewTexture(url, std::move(bitmap));
    if (!texture)
        return ErrorCode(kJpegError, url);
    // JPEG carries no alpha, hence 0; the 8 is the colour quality, and false means not greyscale.
    texture->SetACG(0, 8, false);
    SetTexture(texture);
    return NoError();
}
