// XoMicrophone: the listener of the sound pass. Its position in the tree
// says where sound is heard; its range (the radius of its audible bounding
// volume, kind 1) how far. It draws and plays nothing itself.
#pragma once

#include "core/scene/XoEntity.h"

ZEPH_CLASS_DESC(XoMicrophone)

class ZEPH_EXPORT XoMicrophone : public XoEntity {
    ZEPH_DECLARE_CLASS(XoMicrophone)

    // "Microphone Info"; the class id itself is accepted without content.
    static constexpr uint32_t kMicrophoneInfoChunk = _ID + 1;
    static constexpr float kDefaultRange = 1000.0f;

    explicit XoMicrophone(const char* name = nullptr, XoGroup* parent = nullptr);
    XoMicrophone(const XoMicrophone& src);

    XoEntity* Copy() const override;
    void Process(ProcessInfo_t&) override {}
    // Kind 1: the range sphere (none below a range of 1e-5); other kinds as
    // the entity's.
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    float GetRange() const { return range_; }
    // A change below 2^-16 is ignored.
    void SetRange(float range);

private:
    float range_ = 0.0f;
};
