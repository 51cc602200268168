// On-demand loading: nodes whose content exists only while it is seen. When
// such a node becomes visible in a process pass it loads its content; while
// it stays unseen an idle clock runs, and once the idle time exceeds its
// time to live (TTL, ms) a periodic check unloads the content again.
//
// XoOnDemand is an entity that loads a separate scene group and processes it
// in its own place. XoOnDemandGroup is a group whose own children are the
// content, with a preset entity (preset bounding volumes and kinds) standing
// in while it is unloaded; XoOnDemandCopy loads a copy of a source entity,
// XoOnDemandLoad a scene file through the scene service. Subscribers hear
// MSG_LOADED after a load and MSG_UNLOADED after an unload (data: the node).
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/scene/XoGroup.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(XoOnDemand)

class ZEPH_EXPORT XoOnDemand : public XoEntity {
    ZEPH_DECLARE_CLASS(XoOnDemand)

    static constexpr int32_t MSG_LOADED = static_cast<int32_t>(0xC3748AD8u);
    static constexpr int32_t MSG_UNLOADED = 0x78455E47;
    // "OnDemand Data".
    static constexpr uint32_t kDataChunk = _ID;
    // How often a loaded node checks its idle time, ms.
    static constexpr int32_t kCheckInterval = 1000;

    explicit XoOnDemand(const char* name = nullptr, XoGroup* parent = nullptr);
    ~XoOnDemand() override;

    // Fills the new scene group; false when nothing could be loaded.
    virtual bool OnLoad() = 0;
    virtual void OnUnload() {}

    void Process(ProcessInfo_t& pi) override;
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    XoEntity* FindChildByName(const char* name) override;
    XoEntity* FindChildByNameIC(const char* name) override;
    XoEntity* FindChild(XoEntity* entity) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Makes the scene (answers what OnLoad answered); true when loaded.
    bool Load();
    void Unload();
    // The periodic idle check.
    void CheckTimeOut(int32_t ms);

    XoGroup* GetLoadedScene() const { return scene_.get(); }
    int32_t GetTTL() const { return ttl_; }
    // Negative: never unload.
    void SetTTL(int32_t ms) { ttl_ = ms; }
    int32_t GetIdleTime() const { return idle_; }

    // What stands in while nothing is loaded: kinds, volumes, or both taken
    // from an entity.
    void PresetKind(uint32_t kinds);
    void PresetBoundingVolume(XoShape* shape, int32_t kind);
    void PresetBoundingVolume(XoEntity* entity);

protected:
    void DoAddProperties() override;

private:
    // The scene follows this node's world transform.
    void PlaceScene();

    int32_t ttl_ = -1;
    StrongPtr<XoGroup> scene_;
    int32_t idle_ = 0;
};

ZEPH_CLASS_DESC(XoOnDemandGroup)

class ZEPH_EXPORT XoOnDemandGroup : public XoGroup {
    ZEPH_DECLARE_CLASS(XoOnDemandGroup)

    static constexpr int32_t MSG_LOADED = XoOnDemand::MSG_LOADED;
    static constexpr int32_t MSG_UNLOADED = XoOnDemand::MSG_UNLOADED;
    // "OnDemandGroup Data".
    static constexpr uint32_t kDataChunk = _ID;

    explicit XoOnDemandGroup(const char* name = nullptr, XoGroup* parent = nullptr);
    // The entity part, the TTL and a copy of the preset; unloaded.
    XoOnDemandGroup(const XoOnDemandGroup& src);
    ~XoOnDemandGroup() override;

    // Adds the content under this group; false when nothing could be loaded.
    virtual bool OnLoad() = 0;
    // Deletes the content.
    virtual void OnUnload();

    void Process(ProcessInfo_t& pi) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // True when loaded. A load that fails leaves the group unloaded, its
    // preset in place; a visible group tries again once its time to live
    // has passed (at least one check later). An explicit Load tries at once.
    bool Load();
    void Unload();
    bool IsLoaded() const { return loaded_; }
    // Whether a failed load waits for its retry.
    bool IsWaitingToRetry() const { return waiting_; }
    // The periodic check: idle time while loaded, the retry wait after a
    // failed load.
    void CheckTimeOut(int32_t ms);

    int32_t GetTTL() const { return ttl_; }
    // Below 1: never unload.
    void SetTTL(int32_t ms) { ttl_ = ms; }
    int32_t GetIdleTime() const { return idle_; }
    XoEntity* GetPreset() const { return preset_.get(); }

    void PresetKind(uint32_t kinds);
    void PresetBoundingVolume(XoShape* shape, int32_t kind);
    void PresetBoundingVolume(XoEntity* entity);

protected:
    void DoAddProperties() override;
    // Registers the periodic check anew.
    void StartChecks();
    void StopChecks();

private:
    int32_t ttl_ = 1;
    bool loaded_ = false;
    StrongPtr<XoEntity> preset_;
    int32_t idle_ = 0;
    bool waiting_ = false;
    int32_t waited_ = 0;
};

ZEPH_CLASS_DESC(XoOnDemandCopy)

class ZEPH_EXPORT XoOnDemandCopy : public XoOnDemandGroup {
    ZEPH_DECLARE_CLASS(XoOnDemandCopy)

    // "OnDemandCopy Data".
    static constexpr uint32_t kDataChunk = _ID;

    explicit XoOnDemandCopy(const char* name = nullptr, XoGroup* parent = nullptr) : XoOnDemandGroup(name, parent) {}
    XoOnDemandCopy(const XoOnDemandCopy& src) : XoOnDemandGroup(src), source_(src.source_) {}

    XoEntity* Copy() const override { return new XoOnDemandCopy(*this); }
    // A copy of the source, every mask cleared, as the content.
    bool OnLoad() override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void SetSource(XoEntity* source) { source_ = source; }
    XoEntity* GetSource() const { return source_.get(); }

protected:
    void DoAddProperties() override;

private:
    StrongPtr<XoEntity> source_;
};

ZEPH_CLASS_DESC(XoOnDemandLoad)

class ZEPH_EXPORT XoOnDemandLoad : public XoOnDemandGroup {
    ZEPH_DECLARE_CLASS(XoOnDemandLoad)

    // "OnDemandLoad Data".
    static constexpr uint32_t kDataChunk = _ID;

    explicit XoOnDemandLoad(const char* name = nullptr, XoGroup* parent = nullptr) : XoOnDemandGroup(name, parent) {}
    XoOnDemandLoad(const XoOnDemandLoad& src)
        : XoOnDemandGroup(src), file_(src.file_), use_cache_(src.use_cache_)
    {
    }

    XoEntity* Copy() const override { return new XoOnDemandLoad(*this); }
    // The file through the scene service.
    bool OnLoad() override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // An empty name is none.
    void SetFilename(const char* file) { file_ = file && *file ? file : nullptr; }
    const char* GetFilename() const { return file_.get(); }
    void SetUseCache(bool on) { use_cache_ = on; }
    bool GetUseCache() const { return use_cache_; }

protected:
    void DoAddProperties() override;

private:
    zephTypes::DynString file_;
    bool use_cache_ = false;
};
