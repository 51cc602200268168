/*
 * Keeps a table of named version numbers and answers whether a caller's number agrees with it.
 * Starting the service fills the table with the core's entries and stopping empties it. Both check
 * methods classify through CheckOne, which changes nothing in the table; they then add names not
 * yet registered, so the first number given for a name is the one later checks must equal.
 */
#include "core/kernel/DefVersionManager.h"

#include <strings.h>

#include <cinttypes>
#include <string>

#include "core/kernel/XoPlugInManager.h"

ZEPH_IMPLEMENT_CLASS(DefVersionManager, XoVersionManager, "Version manager", "zeph DefMgr")

namespace {
// The core's own numbers, registered when the service starts.
const VersionInfo_t kCoreVersions[] = {
    {"ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types"},
    {"ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core"},
    {"ZEPH_CORE_DEBUG", 2, "zeph Core Debug"},
};
} // namespace

DefVersionManager::~DefVersionManager() = default;

bool DefVersionManager::DoStart()
{
    for (const VersionInfo_t& info : kCoreVersions)
        Add(info);
    return NoError();
}

bool DefVersionManager::DoStop(bool)
{
    table_.RemoveAll();
    return NoError();
}

// Names compare without regard to case. Zero doubles as "not found", also for a null name.
int32_t DefVersionManager::LookUp(const char* name) const
{
    if (!name)
        return 0;
    for (const Entry& e : table_)
        if (strcasecmp(e.name.c_str(), name) == 0)
            return e.number;
    return 0;
}

void DefVersionManager::Add(const VersionInfo_t& info)
{
    Entry e;
    e.name = info.name;
    e.description = info.description ? info.description : info.name;
    e.number = info.number;
    const int32_t i = table_.Add(std::move(e));
    // The view is filled only now because it must point into the stored entry's strings, not those
    // of the local.
    Entry& added = table_[i];
    added.view.name = added.name.get();
    added.view.number = added.number;
    added.view.description = added.description.get();
}

DefVersionManager::Check DefVersionManager::CheckOne(const VersionInfo_t& info)
{
    const int32_t found = LookUp(info.name);
    // Tested before the zero case, so an unknown name asked with number 0 is a Match and is not
    // added. With 2 registered, asking 3 is a Conflict.
    if (found == info.number)
        return Check::Match;
    if (found == 0)
        return Check::NotRegistered;
    char number[16];
    std::snprintf(number, sizeof number, "%" PRId32, info.number);
    const std::string text = std::string("Incompatible version: ") + (info.description ? info.description : "") +
                             " " + number;
    WarningMsg(text.c_str(), 0);
    return Check::Conflict;
}

bool DefVersionManager::CheckVersionInfo(const VersionInfo_t& info)
{
    const Check c = CheckOne(info);
    if (c == Check::Conflict)
        return false;
    if (c == Check::NotRegistered)
        Add(info);
    return true;
}

bool DefVersionManager::CheckVersionInfos(const VersionInfo_t* infos, int32_t count)
{
    if (!infos)
        return false;
    // Indexes wait here until the whole batch has passed; a conflict at any position therefore
    // leaves the table unchanged.
    zephTypes::ArrayVal<int32_t> fresh(16);
    for (int32_t i = 0; i < count; ++i) {
        const Check c = CheckOne(infos[i]);
        if (c == Check::Conflict)
            return false;
        if (c == Check::NotRegistered)
            fresh.Add(i);
    }
    for (int32_t i : fresh)
        Add(infos[i]);
    return NoError();
}

const VersionInfo_t& DefVersionManager::GetVersionInfoNo(int32_t index)
{
    if (index < 0 || index >= table_.Count())
        return empty_;
    return table_[index].view;
}
