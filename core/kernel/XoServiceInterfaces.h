// Service interfaces that have no implementation in the core: a plug-in or
// the application framework supplies one, found through the service manager
// like every service. Where the core calls an operation, it is declared here;
// the rest of each interface is declared by whoever implements it.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"

class XoEntity;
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

// The entity service; the application framework supplies it.
class ZEPH_EXPORT XoEntityManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoEntityManager)
};
