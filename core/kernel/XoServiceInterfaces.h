// Service interfaces that have no implementation in the core: a plug-in or
// the application framework supplies one, found through the service manager
// like every service. Where the core or the deliverables call an operation
// through the interface, it is declared here; the rest of each interface is
// declared by whoever implements it.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"
#include "core/types/Array.h"
#include "core/types/String.h"

class XoEntity;
class XoGroup;
class XoStreamed;

ZEPH_CLASS_DESC(XoCodecManager)

class ZEPH_EXPORT XoCodecManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoCodecManager)
};

ZEPH_CLASS_DESC(XoCollisionManager)

// Looked up (never created) by the engine and by entities with a collision
// volume.
class ZEPH_EXPORT XoCollisionManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoCollisionManager)

    // The engine's per-frame collision step.
    virtual void Process() = 0;
    virtual void Add(XoEntity* entity, int32_t a, int32_t b) = 0;
    virtual void Remove(XoEntity* entity) = 0;
};

ZEPH_CLASS_DESC(XoDownloadManager)

// An HTTP transfer object created by class name (the class comes from
// outside the system); the picture upload uses these operations.
class ZEPH_EXPORT XoDownloadManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoDownloadManager)

    virtual bool Connect(const char* host) = 0;
    virtual bool Request(const char* path) = 0;
    virtual int32_t GetStatusCode() = 0;
    // Answer bytes ready to be read; 0 once the answer is complete.
    virtual int32_t GetAvailable() = 0;
    virtual void Read(void* buffer, int32_t count) = 0;
};

ZEPH_CLASS_DESC(XoMemoryManager)

class ZEPH_EXPORT XoMemoryManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoMemoryManager)

    virtual void* Alloc(uint32_t size) = 0;
    virtual void Free(void* block) = 0;
};

ZEPH_CLASS_DESC(XoNetworkManager)

class ZEPH_EXPORT XoNetworkManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoNetworkManager)

    virtual uint32_t RequestNetworkID() = 0;
    virtual uint32_t AddNetworkObject(XoStreamed* object) = 0;
    virtual XoStreamed* FindNetworkObject(uint32_t id) = 0;
    virtual void RemoveNetworkObject(XoStreamed* object) = 0;
    virtual void SendNetworkMessage(uint32_t id, int32_t msg, int32_t value) = 0;
    virtual void SendNetworkData(uint32_t id, int32_t msg, const void* data, int32_t length) = 0;
    virtual void SendNetworkStream(XoStreamed* object, uint32_t flags) = 0;
    virtual void SendNetworkChunk(XoStreamed* object, uint32_t chunk_id) = 0;
};

ZEPH_CLASS_DESC(XoPhysicsManager)

class ZEPH_EXPORT XoPhysicsManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoPhysicsManager)
};

ZEPH_CLASS_DESC(XoPropertyPageManager)

class ZEPH_EXPORT XoPropertyPageManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoPropertyPageManager)

    virtual bool ShowPropertyPage(XoBasic* object, bool show) = 0;
};

ZEPH_CLASS_DESC(XoEntityManager)

// The entity service; the application framework supplies it. It keeps the
// root groups of the scenes and names entities by path: the names from the
// root down separated by "\", where entities with hint 0x80 (pass-on
// entities) and unnamed ancestors are left out. Search paths may hold "."
// (this level), ".." (the parent), a component beginning with "..." (any
// ancestor), the wildcards "*" and "?", and a final "~" (see FindEntity).
class ZEPH_EXPORT XoEntityManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoEntityManager)

    // Told to the service's subscribers; data: the root group.
    static constexpr int32_t MSG_ROOT_ADDED = 0x34A236AF;
    static constexpr int32_t MSG_ROOT_REMOVED = static_cast<int32_t>(0xBB268DD6u);
    // Sent to the service by whoever changed a root's tree, and passed on.
    static constexpr int32_t MSG_ROOT_CONTENT_CHANGED = static_cast<int32_t>(0xA6B94A51u);
    // Set on entities found by a path ending in "~", cleared otherwise.
    static constexpr uint32_t HINT_TILDE_PATH = 0x10000;

    // Null is ignored; a listed group is not added twice.
    virtual void AddRoot(XoGroup* group) = 0;
    virtual void RemoveRoot(XoGroup* group) = 0;
    // The first match in the roots, in their order; `load` loads on-demand
    // nodes on the way.
    virtual XoEntity* FindEntity(const char* path, bool load) = 0;
    // The first match below `base`; without a base, FindEntity.
    virtual XoEntity* FindRelativeEntity(XoEntity* base, const char* path, bool load) = 0;
    // None (null) for an entity that has no path.
    virtual zephTypes::DynString GetPath(XoEntity* entity) = 0;
    virtual zephTypes::DynString GetRelativePath(XoEntity* entity, XoEntity* base) = 0;
    // Whether FindEntity of the entity's path finds this very entity.
    virtual bool HasUniquePath(XoEntity* entity) = 0;
    virtual bool IsPathLike(XoEntity* entity, const char* pattern) = 0;
    // A path text against ";"-separated patterns.
    virtual bool IsPathLike(const char* path, const char* patterns) = 0;
    // Appends every match in every root; answers the number appended.
    virtual int32_t FindEntities_SLOW(const char* pattern, zephTypes::ArrayPtr<XoEntity>& found, bool load) = 0;
};
