// Objects with a name. The "Named Info" chunk carries the name and whether
// the object is registered with its service, so that an object read from a
// stream registers itself again.
#pragma once

#include "core/object/XoInterface.h"

// Write-flag bits used at this level.
inline constexpr uint32_t ZEPH_WRITE_OWN_DATA = 2;
inline constexpr uint32_t ZEPH_WRITE_NO_REGISTRATION = 0x4000;

ZEPH_CLASS_DESC(XoNamed)

class ZEPH_EXPORT XoNamed : public XoInterface {
    ZEPH_DECLARE_CLASS(XoNamed)

    XoNamed() = default;
    explicit XoNamed(const char* name) : name_(name) {}
    XoNamed(const XoNamed& other) : XoInterface(), name_(other.name_) {}
    XoNamed& operator=(const XoNamed& other)
    {
        name_ = other.name_;
        return *this;
    }

    // The name; for an unnamed object its class description. Null-safe.
    static const char* GetName(const XoNamed* object);
    const char* GetName() const { return GetName(this); }
    // The name itself: null when unnamed.
    const char* GetOwnName() const { return name_.get(); }
    void SetName(const char* name) { name_ = name; }

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

private:
    zephTypes::DynString name_;
};
