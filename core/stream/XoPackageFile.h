// A package: an archive of many files opened by name, searched and read by
// the file service. The core only fixes the contract; a plug-in supplies the
// archive format by deriving from XoPackageFile (the file service tries
// every registered class derived from it on each package file).
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/XoLogged.h"

class DFile;
class DFindFile;
class XoFileStreamReader;

ZEPH_CLASS_DESC(XoPackageFile)

class ZEPH_EXPORT XoPackageFile : public XoLogged {
    ZEPH_DECLARE_CLASS(XoPackageFile)

    // True when the archive could be read and holds entries; the package's
    // object name is then its identity.
    virtual bool Open(const char* archive) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // A file positioned at the entry's first byte and readable for the
    // entry's size (`size` may be null), or null.
    virtual std::unique_ptr<DFile> OpenFile(const char* entry, int32_t* size) = 0;
    virtual std::unique_ptr<XoFileStreamReader> OpenStream(const char* entry) = 0;
    // Search handles: >= 0 found (the record's name is filled), -1 none.
    virtual int32_t FindFirst(const char* pattern, DFindFile& record, int32_t* size) = 0;
    virtual int32_t FindNext(int32_t handle, const char* pattern, DFindFile& record, int32_t* size) = 0;
    virtual bool ExtractAll(const char* folder) = 0;
};
