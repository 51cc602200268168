// The controllers that animate an entity. XoKeyFrameController sets the
// position, rotation and uniform scale from three tracks; XoPathController
// moves the entity along a position track, optionally re-timed by waypoints,
// scaled, turned along the path and banked in curves; XoLookAtController
// turns the entity towards a target every frame; XoAnimatedGeomController
// drives the frame of an animated geometry. The timed ones take their clock,
// range and out-of-range rules from XoTimedEntityController.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoController.h"
#include "core/scene/XoQuatTrack.h"
#include "core/scene/XoTrack.h"
#include "core/scene/XoVectorTrack.h"

ZEPH_CLASS_DESC(XoKeyFrameController)

class ZEPH_EXPORT XoKeyFrameController : public XoTimedEntityController {
    ZEPH_DECLARE_CLASS(XoKeyFrameController)

    // "KeyFrameController Info" and the older layouts read after it.
    static constexpr uint32_t kInfoChunk = _ID;
    static constexpr uint32_t kInfoTextChunk = _ID + 1;
    static constexpr uint32_t kInfoSpeedChunk = _ID + 2;
    static constexpr uint32_t kInfoRangeChunk = _ID + 3;

    XoKeyFrameController() = default;
    // The timed part, the same tracks; unbound and disabled.
    XoKeyFrameController(const XoKeyFrameController& other);
    ~XoKeyFrameController() override;

    XoEntityController* Copy() const override { return new XoKeyFrameController(*this); }
    void Reset() override;
    // Needs an entity and a track (a text track will do); the range not set
    // becomes that of the tracks.
    bool DoEnable() override;
    void DoDisable() override;
    void _UpdateEntity(int32_t local_time) override;

    void SetPositionTrack(XoVectorTrack* track) { position_ = track; }
    void SetRotationTrack(XoQuatTrack* track) { rotation_ = track; }
    void SetScalingTrack(XoFloatTrack* track) { scaling_ = track; }
    XoVectorTrack* GetPositionTrack() const { return position_.get(); }
    XoQuatTrack* GetRotationTrack() const { return rotation_.get(); }
    XoFloatTrack* GetScalingTrack() const { return scaling_.get(); }

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    void DoAddProperties() override;

private:
    StrongPtr<XoVectorTrack> position_;
    StrongPtr<XoQuatTrack> rotation_;
    StrongPtr<XoFloatTrack> scaling_;
    int32_t position_hint_ = 0;
    int32_t rotation_hint_ = 0;
    int32_t scaling_hint_ = 0;
};

ZEPH_CLASS_DESC(XoPathController)

class ZEPH_EXPORT XoPathController : public XoTimedEntityController {
    ZEPH_DECLARE_CLASS(XoPathController)

    // The entity's local axis that points along the path.
    enum axis_t : int32_t {
        AXIS_X = 0,
        AXIS_Y = 1,
        AXIS_Z = 2,
    };

    // "PathController Info".
    static constexpr uint32_t kInfoChunk = _ID;

    XoPathController() = default;
    XoPathController(const XoPathController& other);
    ~XoPathController() override;

    XoEntityController* Copy() const override { return new XoPathController(*this); }
    void Reset() override;
    // Needs an entity and a path; the range not set becomes that of the
    // waypoints (else the path), widened by the scaling and text tracks.
    bool DoEnable() override;
    void DoDisable() override;
    void _UpdateEntity(int32_t local_time) override;

    void SetPath(XoVectorTrack* track) { path_ = track; }
    void SetWaypoints(XoFloatTrack* track) { waypoints_ = track; }
    void SetScalingTrack(XoFloatTrack* track) { scaling_ = track; }
    XoVectorTrack* GetPath() const { return path_.get(); }
    XoFloatTrack* GetWaypoints() const { return waypoints_.get(); }
    XoFloatTrack* GetScalingTrack() const { return scaling_.get(); }
    void SetFollow(bool on) { follow_ = on; }
    bool GetFollow() const { return follow_; }
    void SetFollowFlip(bool on) { flip_ = on; }
    bool GetFollowFlip() const { return flip_; }
    void SetFollowAxis(axis_t axis) { axis_ = axis; }
    axis_t GetFollowAxis() const { return static_cast<axis_t>(axis_); }
    // A value too small to count stores 0 and answers false.
    bool SetBankAmount(float amount);
    float GetBankAmount() const { return banking_; }

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    void DoAddProperties() override;

private:
    StrongPtr<XoVectorTrack> path_;
    StrongPtr<XoFloatTrack> waypoints_;
    StrongPtr<XoFloatTrack> scaling_;
    bool follow_ = true;
    bool flip_ = false;
    int32_t axis_ = AXIS_Z;
    float banking_ = 0.0f;
    int32_t path_hint_ = 0;
    int32_t waypoint_hint_ = 0;
    int32_t scaling_hint_ = 0;
};

ZEPH_CLASS_DESC(XoLookAtController)

class ZEPH_EXPORT XoLookAtController : public XoEntityController {
    ZEPH_DECLARE_CLASS(XoLookAtController)

    // "LookAtController Info".
    static constexpr uint32_t kInfoChunk = _ID;

    XoLookAtController() = default;
    XoLookAtController(const XoLookAtController& other);
    ~XoLookAtController() override;

    XoEntityController* Copy() const override { return new XoLookAtController(*this); }
    // Needs an entity and a target.
    bool DoEnable() override;
    void DoDisable() override;

    // The target is not held: it is forgotten when deleted.
    void SetLookAt(XoEntity* target) { target_ = target; }
    XoEntity* GetLookAt() const { return target_.get(); }

    // The per-frame turn.
    void MyUpdate(int32_t ms);

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

private:
    SafePtr<XoEntity> target_;
};

ZEPH_CLASS_DESC(XoAnimatedGeomController)

class ZEPH_EXPORT XoAnimatedGeomController : public XoTimedEntityController {
    ZEPH_DECLARE_CLASS(XoAnimatedGeomController)

    XoAnimatedGeomController() = default;
    XoAnimatedGeomController(const XoAnimatedGeomController& other) = default;

    XoEntityController* Copy() const override { return new XoAnimatedGeomController(*this); }
    // Needs an animated geometry whose frames match and a usable frame
    // rate; the range not set runs from 0 to the last frame.
    bool DoEnable() override;
    void DoDisable() override;
    void _UpdateEntity(int32_t local_time) override;
};
