// XoTreeRARStreamImport: loads a scene tree (an object stream) out of a RAR
// archive through UnrarStream: ".hxgeom" files are such archives, holding
// the tree under the archive's name with ".tre"; "a.rar\b.tre" names the
// entry b.tre of a.rar.
#pragma once

#include "core/stream/XoImportExport.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(XoTreeRARStreamImport)

class XoTreeRARStreamImport : public Xo3DImport {
    ZEPH_DECLARE_CLASS(XoTreeRARStreamImport)

    XoTreeRARStreamImport();

protected:
    void DoAddProperties() override;
    // False when the entry cannot be opened, is no object stream or turns
    // out damaged (the stream reports it); objects read before damage stay.
    bool DoImport(const char* url) override;

private:
    // Kept for settings files that name it: the URL alone names the archive.
    zephTypes::String archive_;
};
