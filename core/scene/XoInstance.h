// XoInstance: draws another entity, its target, a second time under its own
// placement. In the process pass it hands the target its own world
// transform as parent transform, so that one subtree (typically a group kept
// outside the drawn tree) is processed once per instance. It takes over the
// target's kinds, so that its parent group counts it like the target, and
// follows the target's later kind changes as one of its subscribers.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/scene/XoEntity.h"

ZEPH_CLASS_DESC(XoInstance)

class ZEPH_EXPORT XoInstance : public XoEntity {
    ZEPH_DECLARE_CLASS(XoInstance)

    // "Instance Target".
    static constexpr uint32_t kTargetChunk = _ID;

    explicit XoInstance(const char* name = nullptr, XoGroup* parent = nullptr);
    // Shares src's target. There is no Copy of its own: copying an instance
    // through Copy gives a plain entity.
    XoInstance(const XoInstance& src);
    ~XoInstance() override;

    void Process(ProcessInfo_t& pi) override;
    void OnMessage(int32_t msg, void* data) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    XoEntity* GetTarget() const { return target_.get(); }
    // Takes the target's kinds; a null target leaves the kinds as they are.
    // A target that holds this instance (itself or one of its parents) would
    // draw itself without end: it is refused with an error.
    void SetTarget(XoEntity* target);

protected:
    void DoAddProperties() override;

private:
    StrongPtr<XoEntity> target_;
    // Set while the target is being processed: an instance met again below
    // its own target (through other instances) draws nothing there.
    bool processing_ = false;
    bool reported_ = false;
};
