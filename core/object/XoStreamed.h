// The level of the object model at which an object can be written to and
// read from object streams: change stamps, the network id of objects shared
// between users, and the restore point from which data can be reloaded.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/object/XoBasic.h"
#include "core/types/String.h"

class XoStream;

// Write-flag bit: forget the restore point while writing.
inline constexpr uint32_t ZEPH_WRITE_FORGET_RESTORE_POINT = 16;

ZEPH_CLASS_DESC(XoStreamed)

class ZEPH_EXPORT XoStreamed : public XoReferenced {
    ZEPH_DECLARE_CLASS(XoStreamed)

    // Top bit of a network id: this is the master copy.
    static constexpr uint32_t kNetMaster = 0x80000000u;

    XoStreamed() = default;
    XoStreamed(const XoStreamed&) : XoReferenced() {}
    XoStreamed& operator=(const XoStreamed&) { return *this; }
    ~XoStreamed() override;

    virtual void Invalidate() { ++change_; }
    virtual bool WriteToStream(XoStream* stream, uint32_t flags);
    virtual bool WriteChunk(XoStream* stream, uint32_t chunk_id);
    virtual bool ProcessChunk(XoStream* stream, uint32_t chunk_id);
    virtual bool RestoreFileData();

    uint32_t LastChange() const { return change_; }
    bool HasChanged(uint32_t stamp) const { return change_ != stamp; }

    uint32_t GetNetID() const { return netid_; }
    bool HasNetID() const { return netid_ != 0; }
    bool IsNetMaster() const { return static_cast<int32_t>(netid_) <= 0; }
    void SetNetID(uint32_t id);
    void ResetNetID();
    void BroadcastStream(uint32_t flags);
    void BroadcastChunk(uint32_t chunk_id);

    // A copy made by writing the object with these flags into memory and
    // reading it back; null when it writes nothing or cannot be read.
    StrongPtr<XoStreamed> CloneByStream(uint32_t flags);

    const char* GetRestoreURL() const { return restore_url_.get(); }
    int64_t GetRestorePosition() const { return restore_pos_; }
    void RemoveRestorePoint();

protected:
    // Writes an empty restore-point chunk and remembers where the data
    // written after it starts.
    bool SetRestorePoint(XoStream* stream);

private:
    void KeepRestorePoint(XoStream* stream);

    uint32_t change_ = 0;
    uint32_t netid_ = 0;
    zephTypes::DynString restore_url_;
    int64_t restore_pos_ = 0;
};
