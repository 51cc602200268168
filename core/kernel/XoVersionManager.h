// The version manager: a table of named version numbers. Plug-ins list the
// numbers they were built against and the ones they provide; a requirement
// whose name is new defines it for all later ones.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"

// A named version number. Records handed to the checks belong to the caller;
// the table keeps its own copies of the texts.
struct VersionInfo_t {
    const char* name = nullptr;
    int32_t number = 0;
    const char* description = nullptr;
};

ZEPH_CLASS_DESC(XoVersionManager)

class ZEPH_EXPORT XoVersionManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoVersionManager)

    // True when the record matches the table or was added to it; false when
    // the table holds another number under its name.
    virtual bool CheckVersionInfo(const VersionInfo_t& info) = 0;
    // All or nothing: true (and the new records added) when no record
    // conflicts with the table.
    virtual bool CheckVersionInfos(const VersionInfo_t* infos, int32_t count) = 0;
    // The table record at the index, or an empty record outside the table.
    virtual const VersionInfo_t& GetVersionInfoNo(int32_t index) = 0;
};
