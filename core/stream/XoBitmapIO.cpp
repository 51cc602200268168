/*
 * Loads a bitmap by trying collected importers in turn, and wraps a texture export in a lock. The
 * inherited Import resets state and calls the dispatcher's DoImport, which runs _Import on the URL
 * and, for plain paths, on siblings with another extension. The importer that succeeds shares its
 * texture with the dispatcher, where GetTexture finds it. Importers are tried in the order they
 * were collected, so the first success decides.
 */
#include "core/stream/XoBitmapIO.h"

#include <cstring>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/render/XoTexture.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoBitmapImport, XoImport, "Abstract Bitmap Importer", "zeph IO")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoBitmapExport, XoImportExport, "Abstract Bitmap Exporter", "zeph IO")
ZEPH_IMPLEMENT_CLASS(XoBitmapIO, XoBitmapImport, "BitmapIO", "zeph IO")

// ---- XoBitmapImport ----------------------------------------------------------

XoBitmapImport::XoBitmapImport() = default;
XoBitmapImport::~XoBitmapImport() = default;

XoTexture* XoBitmapImport::GetTexture() const { return texture_.get(); }

void XoBitmapImport::SetDefaults()
{
    // Dropping the old texture first means a failed import leaves null here, not the previous
    // picture.
    texture_ = nullptr;
    XoImport::SetDefaults();
}

void XoBitmapImport::SetTexture(XoTexture* texture) { texture_ = texture; }

// ---- XoBitmapExport ----------------------------------------------------------

bool XoBitmapExport::Export(const char* file, XoTexture* texture)
{
    // Clears the success flag before the argument checks, so a rejected call cannot report the
    // result of an earlier export.
    SetDefaults();
    if (!file || !*file || !texture)
        return false;
    if (!texture->Lock()) {
        SetLastError(ZEPH_EXPORT_LOCK_ERROR_WORD, "Can't lock texture");
        if (GetVerboseLevel() >= 2)
            zeph::zeph_ErrorCode(ZEPH_EXPORT_LOCK_ERROR_WORD, this, "Can't lock texture");
        return false;
    }
    success_ = DoExport(file, texture);
    // Balances the Lock above whether or not DoExport succeeded; the paths that return earlier
    // hold no lock.
    texture->Unlock();
    if (success_)
        return NoError();
    const zephTypes::DynString text = zephTypes::DynString::Join("Failed to export to file: ", file);
    return ErrorMsg(text.c_str());
}

// ---- XoBitmapIO --------------------------------------------------------------

XoBitmapIO::XoBitmapIO() { RescanImporters(); }

XoBitmapIO::~XoBitmapIO() = default;

void XoBitmapIO::RescanImporters()
{
    const int32_t count = zeph_GetClassDescCount();
    for (int32_t i = 0; i < count; ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        // A dispatcher derived from this one would collect itself endlessly.
        if (!cd || !cd->IsKindOf(&XoBitmapImport::_CD) || cd->IsKindOf(&XoBitmapIO::_CD))
            continue;
        // Existing instances are kept on a rescan, so a class counts as collected when its
        // descriptor is already in the list. This also keeps its extensions from being added
        // twice.
        bool collected = false;
        for (int32_t k = 0; k < importers_.Count() && !collected; ++k)
            collected = importers_[k]->GetCD() == cd;
        if (collected)
            continue;
        auto* importer = zeph_create<XoBitmapImport>(cd);
        if (!importer)
            continue;
        // Failures are the dispatcher's to report, not each importer's.
        importer->ChangeVerbose(-10);
        importer->SetName(cd->GetNameText());
        importers_.Add(importer);
        for (int32_t e = 0; e < importer->GetExtensionCount(); ++e)
            AddExtension(importer->GetExtensionNo(e));
    }
}

void XoBitmapIO::PassPropertiesTo(XoBitmapImport* importer)
{
    // The importer's own properties drive the copy, so they are created before being counted.
    // Values travel as text, and a dispatcher property whose name the importer lacks is not passed
    // on.
    importer->CreateProperties();
    for (int32_t i = 0; i < importer->GetPropertyCount(); ++i) {
        const zephTypes::String name = importer->GetPropertyNo(i)->GetName();
        if (name.IsEmpty())
            continue;
        if (DProperty* mine = GetPropertyByName(name))
            importer->SetProperty(name, mine->ToString().c_str());
    }
}

bool XoBitmapIO::_Import(const char* url)
{
    const bool protocol = url && std::strstr(url, "://");
    const char* extension = zeph::UrlExtension(url);
    if (!protocol && !HandlesExtension(extension))
        return false;
    for (int32_t i = 0; i < importers_.Count(); ++i) {
        XoBitmapImport* importer = importers_[i];
        if (!(protocol && importer->HandlesProtocol(url)) && !importer->HandlesExtension(extension))
            continue;
        // Done before each attempt, so that the importer works with the dispatcher's present
        // settings.
        PassPropertiesTo(importer);
        if (!importer->Import(url))
            continue;
        XoTexture* texture = importer->GetTexture();
        SetTexture(texture);
        if (texture)
            texture->SetFilename(url);
        return true;
    }
    return false;
}

bool XoBitmapIO::DoImport(const char* url)
{
    if (_Import(url))
        return true;
    // Sibling search is for plain paths only; a URL with a protocol fails here.
    if (url && std::strstr(url, "://"))
        return false;
    return zeph::ImportSibling(url, [this](const char* match) { return _Import(match); });
}
