// DTreeNameCache: finds the entities of a tree by name without walking the
// tree again. Per name (keyed by the CRC-32 of its bytes with the closing
// zero, case-sensitive) it keeps the entities that bear it, and extra ones
// registered under an alias. Deleted entities drop out of the lists by
// themselves; renamed, added or moved ones are not noticed: flush the name
// (or everything) and look up again.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/types/Array.h"
#include "core/types/HashMap.h"

class XoEntity;

class ZEPH_EXPORT DTreeNameCache {
public:
    struct entities_t {
        uint32_t word = 0;
        SafeArray<XoEntity> entities;
    };

    DTreeNameCache() = default;
    DTreeNameCache(const DTreeNameCache&) = delete;
    DTreeNameCache& operator=(const DTreeNameCache&) = delete;
    ~DTreeNameCache();

    // The name's entry, or null.
    entities_t* Find(const char* name) const;
    // The name's entry, filled from the tree below root on first request (an
    // empty result is cached too).
    entities_t* FindOrRecurse(const char* name, XoEntity* root);
    // Appends the entity to the name's entry, made when missing.
    entities_t* AddAlias(const char* name, XoEntity* entity);
    // Takes the entity out of every entry.
    void Remove(XoEntity* entity);
    void Flush(const char* name);
    void FlushAll();

    // Depth-first from the entity (itself first, then a group's children in
    // order): every entity with that name is appended; a null name matches
    // all. Answers how many were appended.
    static int32_t Recurse(const char* name, XoEntity* entity, zephTypes::ArrayPtr<XoEntity>& array);
    // 0 for a null name.
    static uint32_t Key(const char* name);

private:
    zephTypes::HashMap<entities_t*> map_;
};
