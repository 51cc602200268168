// XoSceneIO: the scene import dispatcher. It collects an instance of every
// registered 3D importer and hands a file to the first one that handles its
// extension and imports it; a file nobody handles is looked for under other
// extensions beside it (house.3ds -> house.tre). The host and the
// application load scene files into a group through it: set the root (and
// scaling, import mask), Import, then read the imported objects.
#pragma once

#include <cstdint>

#include "core/stream/XoImportExport.h"

ZEPH_CLASS_DESC(XoSceneIO)

class ZEPH_EXPORT XoSceneIO : public Xo3DImport {
    ZEPH_DECLARE_CLASS(XoSceneIO)

    // Collects the importers at once.
    XoSceneIO();
    ~XoSceneIO() override;

    // Collects an instance of every registered 3D importer class again.
    // Plug-ins loaded later are seen only after this runs again.
    void RegisterClasses();

    int32_t GetImporterCount() const { return importers_.Count(); }
    Xo3DImport* GetImporterNo(int32_t i) const { return importers_.GetNo(i); }

protected:
    bool DoImport(const char* url) override;

private:
    bool _Import(const char* url);

    ArrayStrong<Xo3DImport> importers_{16};
};
