/*
 * Imports a scene file by handing it to collected 3D importers that know its extension, until one
 * succeeds. The inherited Import clears the old objects and calls DoImport, which tries the file
 * itself and then its siblings. Root, scaling and import mask must be set on the dispatcher
 * beforehand, since they are copied to an importer just before it runs.
 */
#include "core/stream/XoSceneIO.h"

#include "core/kernel/ZephClasses.h"
#include "core/object/XoStreamed.h"

ZEPH_IMPLEMENT_CLASS(XoSceneIO, Xo3DImport, "Scene IO", "")

XoSceneIO::XoSceneIO() { RegisterClasses(); }

XoSceneIO::~XoSceneIO() = default;

void XoSceneIO::RegisterClasses()
{
    // The list is rebuilt from nothing, so importer pointers obtained earlier must not be used
    // without a reference of their own.
    importers_.RemoveAll();
    const int32_t count = zeph_GetClassDescCount();
    for (int32_t i = 0; i < count; ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        // A dispatcher derived from this one would collect itself endlessly.
        if (!cd || !cd->IsKindOf(&Xo3DImport::_CD) || cd->IsKindOf(&XoSceneIO::_CD))
            continue;
        auto* importer = zeph_create<Xo3DImport>(cd);
        if (!importer)
            continue;
        importer->SetName(cd->GetNameText());
        importers_.Add(importer);
        for (int32_t e = 0; e < importer->GetExtensionCount(); ++e)
            AddExtension(importer->GetExtensionNo(e));
    }
}

bool XoSceneIO::DoImport(const char* url)
{
    if (_Import(url))
        return true;
    return zeph::ImportSibling(url, [this](const char* match) { return _Import(match); });
}

bool XoSceneIO::_Import(const char* url)
{
    const char* extension = zeph::UrlExtension(url);
    if (!HandlesExtension(extension))
        return false;
    for (int32_t i = 0; i < importers_.Count(); ++i) {
        Xo3DImport* importer = importers_[i];
        if (!importer->HandlesExtension(extension))
            continue;
        // Set before Import, which may already need them. SetImportMask replaces only the low 8
        // bits, so the importer keeps its own higher ones.
        importer->SetImportMask(GetImportMask());
        importer->SetScaling(GetScaling());
        importer->SetRoot(GetRoot());
        if (!importer->Import(url))
            continue;
        // The importer's objects become ours.
        ReleaseImportedObjects();
        for (int32_t k = 0; k < importer->GetImportedObjectCount(); ++k)
            AddImportedObject(importer->GetImportedObjectNo(k));
        // Comes after the copy: the dispatcher now holds its own references, so the objects
        // survive when the importer lets go.
        importer->ReleaseImportedObjects();
        return true;
    }
    return false;
}
