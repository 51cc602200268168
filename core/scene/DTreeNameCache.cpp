/*
 * Keeps a list of entities per name, so that repeated lookups need no tree walk. FindOrRecurse
 * fills a missing entry through Recurse, AddAlias extends one by hand, and lookups and flushes by
 * name go through the same Key. The map holds plain pointers to entries that this class owns, so a
 * flush also ends the entries handed out earlier.
 */
#include "core/scene/DTreeNameCache.h"

#include <cstring>

#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/types/Crc32.h"

DTreeNameCache::~DTreeNameCache() { FlushAll(); }

uint32_t DTreeNameCache::Key(const char* name)
{
    if (!name)
        return 0;
    return zephTypes::Crc32(name, std::strlen(name) + 1);
}

DTreeNameCache::entities_t* DTreeNameCache::Find(const char* name) const { return map_.Find(Key(name)); }

// root matters only while the entry is missing. One already there, even if AddAlias made it, is
// returned without a walk until it is flushed.
DTreeNameCache::entities_t* DTreeNameCache::FindOrRecurse(const char* name, XoEntity* root)
{
    const uint32_t key = Key(name);
    if (entities_t* entry = map_.Find(key))
        return entry;
    auto* entry = new entities_t;
    zephTypes::ArrayPtr<XoEntity> found(16);
    Recurse(name, root, found);
    entry->entities.Append(found.GetData(), found.Count());
    map_.Insert(key, entry);
    return entry;
}

DTreeNameCache::entities_t* DTreeNameCache::AddAlias(const char* name, XoEntity* entity)
{
    const uint32_t key = Key(name);
    entities_t* entry = map_.Find(key);
    if (!entry) {
        entry = new entities_t;
        map_.Insert(key, entry);
    }
    if (entity)
        entry->entities.Add(entity);
    return entry;
}

void DTreeNameCache::Remove(XoEntity* entity)
{
    if (!entity)
        return;
    // An entity can stand in one entry several times, so Remove is repeated until it finds no
    // more.
    for (int32_t i = 0; i < map_.Capacity(); ++i)
        if (entities_t* entry = map_.SlotValue(i))
            while (entry->entities.Remove(entity)) {
            }
}

void DTreeNameCache::Flush(const char* name) { delete map_.Remove(Key(name)); }

void DTreeNameCache::FlushAll()
{
    for (int32_t i = 0; i < map_.Capacity(); ++i)
        delete map_.SlotValue(i);
    map_.RemoveAll();
}

int32_t DTreeNameCache::Recurse(const char* name, XoEntity* entity, zephTypes::ArrayPtr<XoEntity>& array)
{
    if (!entity)
        return 0;
    int32_t appended = 0;
    const char* own = entity->GetOwnName();
    // An entity without a name compares as an empty string. A match does not end the walk: the
    // children are searched either way.
    if (!name || std::strcmp(own ? own : "", name) == 0) {
        array.Add(entity);
        ++appended;
    }
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            appended += Recurse(name, group->GetChildNo(i), array);
    return appended;
}
