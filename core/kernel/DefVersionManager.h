// The default version manager: the table starts with the core's own numbers.
#pragma once

#include <cstdint>

#include "core/kernel/XoVersionManager.h"
#include "core/types/Array.h"
#include "core/types/String.h"

// Declares a version table whose records own their texts and expose them through a plain
// VersionInfo_t. Checks sort a request into one of three outcomes, and only an unregistered name
// makes the table grow.
ZEPH_CLASS_DESC(DefVersionManager)

class ZEPH_EXPORT DefVersionManager : public XoVersionManager {
    ZEPH_DECLARE_CLASS(DefVersionManager)

    DefVersionManager() = default;
    ~DefVersionManager() override;

    bool CheckVersionInfo(const VersionInfo_t& info) override;
    bool CheckVersionInfos(const VersionInfo_t* infos, int32_t count) override;
    const VersionInfo_t& GetVersionInfoNo(int32_t index) override;

protected:
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    // A table record and the texts it points to.
    struct Entry {
        zephTypes::DynString name;
        zephTypes::DynString description;
        int32_t number = 0;
        // Its pointers refer to the two strings above, so it must be set again if their buffers
        // change.
        VersionInfo_t view;
    };
    enum class Check { Match, NotRegistered, Conflict };

    Check CheckOne(const VersionInfo_t& info);
    int32_t LookUp(const char* name) const;
    void Add(const VersionInfo_t& info);

    zephTypes::ArrayVal<Entry> table_{16};
    // Returned by reference for an index outside the table, so it must live as long as the
    // manager.
    VersionInfo_t empty_;
};
