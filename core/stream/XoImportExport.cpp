/*
 * Carries the steps common to importers and exporters: extension matching, the reset before each
 * import, the list of imported 3D objects and the search for a substitute file. Import is the
 * fixed entry point and calls the virtual SetDefaults and then DoImport, so derived importers
 * supply only those parts. A dispatcher whose importers all fail can call ImportSibling, which
 * hands candidate names back through a callback.
 */
#include "core/stream/XoImportExport.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/kernel/ServicePtr.h"
#include "core/object/XoStreamed.h"
#include "core/stream/DFile.h"
#include "core/stream/FilePath.h"
#include "core/stream/XoFileManager.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoImportExport, XoLogged, "Abstract IO", "zeph IO")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoImport, XoImportExport, "Abstract Importer", "zeph IO")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(Xo3DImport, XoImport, "Abstract 3D Importer", "zeph IO")

namespace {

ServicePtr<XoFileManager> file_service(zeph::kCoreCache);

zephTypes::String Lowered(const char* text)
{
    // Null becomes empty text, and the copy is changed in place, so the caller's text stays as it
    // was.
    zephTypes::String s = text ? text : "";
    for (char* p = s.Buffer(); *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return s;
}

} // namespace

// ---- XoImportExport ----------------------------------------------------------

bool XoImportExport::HandlesExtension(const char* extension)
{
    if (!extension)
        return false;
    // Stored extensions are already lower case, so lowering the request makes "TGA" match "tga".
    const zephTypes::String wanted = Lowered(extension);
    for (const zephTypes::String& e : extensions_)
        if (e == wanted)
            return true;
    return false;
}

bool XoImportExport::HandlesProtocol(const char* url)
{
    return !url || !*url || std::strncmp(url, "file", 4) == 0;
}

const char* XoImportExport::GetExtensionNo(int32_t i) const
{
    return i >= 0 && i < extensions_.Count() ? extensions_[i].c_str() : nullptr;
}

void XoImportExport::SetDefaults() { success_ = false; }

void XoImportExport::AddExtension(const char* extension) { extensions_.Add(Lowered(extension)); }

// ---- XoImport ----------------------------------------------------------------

bool XoImport::Import(const char* url)
{
    // Cleared here as well, so the flag is false even if an override of SetDefaults does not reach
    // the base.
    success_ = false;
    SetDefaults();
    // DoImport therefore receives non-null text, though it may be empty.
    if (!url)
        url = "";
    if (std::strncmp(url, "file://", 7) == 0)
        url += 7;
    success_ = DoImport(url);
    if (success_)
        NoError();
    return success_;
}

// ---- Xo3DImport --------------------------------------------------------------

Xo3DImport::~Xo3DImport() = default;

void Xo3DImport::SetDefaults()
{
    ReleaseImportedObjects();
    XoImport::SetDefaults();
}

void Xo3DImport::ReleaseImportedObjects()
{
    // Set and list are emptied together: an address left in the set would make a later object at
    // that address look like a duplicate.
    imported_set_.clear();
    imported_.RemoveAll();
}

void Xo3DImport::AddImportedObject(XoStreamed* object)
{
    // The set gives a quick duplicate test, while the list keeps the order and the references.
    if (!object || !imported_set_.insert(object).second)
        return;
    imported_.Add(object);
}

// ---- shared by the dispatchers -------------------------------------------------

namespace zeph {

const char* UrlExtension(const char* url)
{
    // The result points into the URL and lives only as long as it does. "house.old.3ds" gives
    // "3ds", and "house." gives empty text, not null.
    const char* dot = url ? std::strrchr(url, '.') : nullptr;
    return dot ? dot + 1 : nullptr;
}

bool ImportSibling(const char* url, const std::function<bool(const char*)>& import)
{
    if (!url || !*url)
        return false;
    zephTypes::String pattern = url;
    int32_t name_offset = 0;
    int32_t ext_offset = 0;
    zephTypes::SplitPath(pattern.c_str(), name_offset, ext_offset);
    // "maps/house.3ds" becomes "maps/house.*"; a name without an extension just gets ".*" added.
    if (ext_offset > 0)
        pattern.Cut(ext_offset);
    pattern += ".*";

    // The pattern also finds "house.old.tre" beside "house.3ds": only the
    // same name with another extension stands in for the file asked for,
    // never a differently named backup or variant.
    const zephTypes::String wanted = zephTypes::GetPathTitle(url);
    const auto same_name = [&wanted](const char* match) {
        return strcasecmp(zephTypes::GetPathTitle(match).c_str(), wanted.c_str()) == 0;
    };

    XoFileManager* files = file_service.get();
    if (!files)
        return false;
    DFindFile record;
    bool found = files->FindFirst(pattern.c_str(), record, true);
    bool imported = false;
    while (found && !imported) {
        const zephTypes::String match = record.name;
        // The URL itself is skipped because the caller has already tried it. The callback must not
        // search for siblings in turn; the dispatchers pass _Import, not DoImport, for that
        // reason.
        if (record.size != -1 && std::strcmp(match.c_str(), url) != 0 && same_name(match.c_str()))
            imported = import(match.c_str());
        if (!imported)
            found = files->FindNext(record);
    }
    // Reached after success, after the last match and when nothing was found, so the search record
    // is closed on each path.
    files->FindClose(record);
    return imported;
}

} // namespace zeph
