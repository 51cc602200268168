/*
 * Walks the archive's headers once and tries each suitable entry in turn: unpack, close, import,
 * delete, until one yields a texture. An entry that fails is reported or passed over and the
 * search goes on, while the archive's end or a damaged header ends it with false.
 */
#include "plugins/unrar/XoRarBitmapImport.h"

#include <string>
#include <strings.h>

#include "core/kernel/ZephErrors.h"
#include "core/object/StrongPtr.h"
#include "plugins/unrar/RarNames.h"
#include "plugins/unrar/RarReader.h"
#include "core/stream/DFile.h"
#include "plugins/unrar/ZephUnrar.h"

using zephunrar::RarReader;

ZEPHUNRAR_IMPLEMENT_CLASS(XoRarBitmapImport, XoBitmapImport, "RAR bitmap importer")

XoRarBitmapImport::XoRarBitmapImport() { AddExtension("rar"); }

bool XoRarBitmapImport::DoImport(const char* url)
{
    RarReader reader;
    if (!reader.Open(url))
        return false;
    StrongPtr<XoBitmapIO> images;
    while (reader.NextHeader() == RarReader::Header::Entry) {
        if (!images)
            images = new XoBitmapIO;
        const std::string part(zephunrar::FilePart(reader.Name()));
        const size_t dot = part.rfind('.');
        // A bare ".png" at the archive's root counts as a name without extension; "a/.png" does
        // not, since its part has 4 characters and the full name 6.
        const bool first = dot == 0 && part.size() == reader.Name().size();
        if (reader.IsFolder() || dot == std::string::npos || dot + 1 == part.size() || first)
            continue;
        const std::string extension = part.substr(dot + 1);
        if (::strcasecmp(extension.c_str(), "txt") == 0 || !images->HandlesExtension(extension.c_str()))
            continue;
        if (reader.IsEncrypted()) {
            zeph_Error(("Encrypted entries are not supported: " + reader.Name()).c_str());
            continue;
        }
        DFile_temp file("HXUR", ("." + extension).c_str());
        if (!reader.CopyData(file)) {
            zeph_Error(("Error in file: " + reader.Name()).c_str());
            continue;
        }
        file.Close();
        const bool imported = images->Import(file.GetName());
        file.Remove();
        // An import that succeeds but leaves no texture does not end the search.
        if (imported && images->GetTexture()) {
            SetTexture(images->GetTexture());
            return true;
        }
    }
    return false;
}
