// HxModelPuppet: the avatar the user walks through the scene with, and the
// form in which every other session member is shown. It gives HxPuppet a
// body loaded from a scene file (ModelPuppetBody.cpp), a first-person
// camera and microphone at the eye, an over-the-shoulder camera that trails
// the avatar, a walk cycle driven by the distance walked, the moves
// themselves (each step of the walking movement is tested against the floor
// below the target and against obstructions before the avatar goes there)
// and the text commands and keys of ModelPuppetCommands.cpp.
//
// Node tree: the root ("ModelPuppet", transform locked, so that its local
// transform is its pose in the world) holds the puppet group (the body) and
// the camera root at eye height, which carries the elevation and holds the
// first-person camera and microphone and, once placed, the shoulder camera
// root and its target. The root's azimuth is the heading. 3D thread only.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/types/Array.h"
#include "core/types/Quaternion.h"
#include "core/types/String.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/session/SessionPackets.h"

class HxColDet;
class XoAnimatedGeometry;
class XoCamera;
class XoMicrophone;
class XoSkinnedGeometry;
class XoToolTip;

ZEPH_CLASS_DESC(HxModelPuppet)

class HXCORE_EXPORT HxModelPuppet : public HxPuppet {
    ZEPH_DECLARE_CLASS(HxModelPuppet)

    // The over-the-shoulder camera: it rests 0.4 to the side and 1.5 behind
    // the eye, looking at a point 0.4 beside it, and is pulled towards that
    // place each frame; its root and target keep their world transforms
    // when the avatar moves (transform locked), so it lags behind.
    struct ShoulderCam {
        ShoulderCam();
        zephTypes::Quaternion rest_rotation;
        float rest_distance;
        zephTypes::Quaternion target_rotation;
        float target_distance;
        StrongPtr<XoGroup> root;
        XoCamera* camera;
        XoMicrophone* microphone;
        StrongPtr<XoEntity> target;
    };

    // The nodes of the tree above, nothing loaded.
    HxModelPuppet();
    HxModelPuppet(const HxModelPuppet&) = delete;
    HxModelPuppet& operator=(const HxModelPuppet&) = delete;
    // Unlinks and lets the nodes go.
    ~HxModelPuppet() override;

    // The linked avatar's deletion ends the link.
    void OnDelete(XoAggregated* object) override;
    // Film speed, the walking movement (or the linked avatar's view), the
    // return to the rest frame, the shoulder camera.
    void OnFrame(float seconds) override;
    // HxPuppet's words, the walking movement, then the commands and keys of
    // ModelPuppetCommands.cpp.
    bool OnInput(int32_t id, const void* data) override;
    // The shoulder camera while it is on, else the first-person camera.
    XoCamera* GetCamera() override;
    XoMicrophone* GetMicrophone() override;

    // Packets of the session: HxPuppet's, then the information request
    // (local avatar), the pose, the user information, the selection and
    // name lines, and the movement records (remote avatars);
    // PuppetNetwork.cpp.
    bool OnPacket(uint32_t sender, const hxpacket_t* packet) override;
    // The local avatar, at the end of each frame: a movement record to the
    // session when the others' prediction of it goes wrong, else slow
    // keep-alives; at most one every 200 ms.
    void SendUpdate() override;
    // A remote avatar, each frame: follows the last record along its arc,
    // walking onto it after a small correction, jumping after a large one.
    void Extrapolate(float dt);
    // Where a record sent from p0 at speed v, heading a and turn rate w
    // puts its avatar after t seconds: along a circle, or a line when w is
    // (nearly) 0. A result that is not finite is reported and p0 answered.
    static zephTypes::Vector3 Predict(const zephTypes::Vector3& p0, float v, float a, float w, float t);

    // Loads the body into the puppet group and sets up its walk cycle, the
    // cameras and the name tag; the same name again does nothing.
    bool LoadPuppet(const char* file) override;
    bool IsLoaded() const override { return loaded_; }
    // The entity sits at the eye: the first-person camera's twin.
    bool Attach(XoEntity* entity) override;
    void SetWorldTransform(const zephTypes::DTransform& transform) override;
    // A jump to the position, its walk cycle restarted.
    void SetWorldPosition(const zephTypes::Vector3& position) override;
    // The walking step: the floor below the target and the obstructions
    // decide (with slides along a wall); vertical parts change the eye
    // height while the avatar stands on a floor.
    void MoveBy(const zephTypes::Vector3& step) override;
    void SetAz(float az) override;
    void SetEl(float el) override;
    const zephTypes::DTransform& GetWorldTransform() const override;
    float GetAz() const override;
    float GetEl() const override;
    // The camera root's height; in fly mode the body rises with it.
    void SetEyeHeight(float height) override;

    // Only with a user; on only while a body is loaded.
    void SetShoulderCam(bool on);
    bool IsShoulderCam() const { return shoulder_on_; }
    // Rides along with the other avatar's view (none ends it); the texts
    // "... PUPPET LINKED" and "... NOTLINKED" go to the front ends.
    void LinkTo(HxPuppet* other);
    HxPuppet* GetLinked() const { return linked_; }

    // ---- for tests and the host -------------------------------------------------
    XoGroup* GetPuppetGroup() const { return puppet_group_.get(); }
    XoGroup* GetCameraRoot() const { return camera_root_.get(); }
    XoCamera* GetFirstPersonCamera() const { return camera_; }
    const ShoulderCam& GetShoulderCam() const { return shoulder_; }
    const char* GetModelName() const { return model_name_.c_str(); }
    float GetStride() const { return stride_; }
    float GetPhase() const { return phase_; }
    int32_t GetRestFrame() const { return rest_frame_; }
    int32_t GetFrameCount() const { return frame_count_; }
    int32_t GetCurrentFrame() const { return current_frame_; }
    int32_t GetAnimatedGeometryCount() const { return animated_.Count(); }
    XoAnimatedGeometry* GetAnimatedGeometryNo(int32_t i) const { return animated_.GetNo(i); }
    XoSkinnedGeometry* GetSkinnedGeometry() const { return skinned_.get(); }
    bool IsFlyMode() const { return fly_mode_; }
    float GetModelCameraHeight() const { return model_camera_height_; }
    // The last movement record sent (local) or received (remote), its age
    // in seconds (below 0: none yet) and the correction under way.
    const hxsession::MovementRecord& GetRecord() const { return record_; }
    float GetRecordAge() const { return record_age_; }
    bool IsCorrecting() const { return correcting_; }
    float GetCorrectionDuration() const { return correction_duration_; }
    int32_t GetKeepAliveInterval() const { return keep_alive_interval_; }
    // The model a member named before its body could be loaded.
    const char* GetPendingModel() const { return pending_model_.c_str(); }
    const float* GetPoseExtra() const { return pose_extra_; }
    // The shared eye height of the jump commands.
    static float GetDefaultEyeHeight();

protected:
    // Climbing and ducking: the eye height changes by dy within the
    // floor's limits.
    void MoveByY(float dy);
    // Whether the avatar may stand at the point.
    bool CheckNextCol(const zephTypes::Vector3& point, HxColDet* coldet);
    // The walk cycle advanced by the distance walked along the view since
    // the old position, and the frame it shows.
    void _UpdateAnimation(const zephTypes::Vector3& old_position);
    void _UpdateAnimationFrame();
    // A jump: a refused place drops the avatar onto the highest floor below
    // (or brings it back); a long jump fades the view in.
    virtual void MoveTo(const zephTypes::Vector3& position);
    // What a remote avatar shows t seconds after its record: the predicted
    // position and azimuth.
    void CalcClientPos(float t);
    // The user information and the display name to a member (0: everyone).
    void _SendUserInfo(uint32_t member);

private:
    // The walk cycle back to its rest frame, the shorter way round.
    void ReturnToRest(float dt);
    // The shoulder camera: placed behind the avatar when it is in no
    // world, then pulled towards its rest place.
    void PlaceShoulderCam();
    void FollowShoulderCam(float dt);
    // The body's walk-cycle frames merged into interpolating geometries;
    // false (and the frames kept) when they do not match.
    bool MergeFrames(const char* file);
    void DropBody();
    // The area-rights check of "PUPPET ONLOCATIONCHANGED".
    void CheckLocationRights();
    bool OnCommand(const char* text, bool& result);
    void OnKey(intptr_t key);
    void Unlink(bool tell_old);
    // PuppetNetwork.cpp.
    bool OnGetInfo(uint32_t sender);
    bool OnPose(const hxpacket_t* packet);
    bool OnUserInfo(uint32_t sender, const hxpacket_t* packet);
    bool OnPuppetText(uint32_t sender, const hxpacket_t* packet);
    bool OnMovementRecord(const hxpacket_t* packet);
    void LoadJustInTime();
    // The record of the avatar as it stands now (kind 1, no clock).
    hxsession::MovementRecord PresentRecord() const;

    HxPuppet* linked_ = nullptr;
    float stride_ = 0.0f;
    float phase_ = 0.0f;
    int32_t rest_frame_ = 0;
    int32_t frame_count_ = 0;
    zephTypes::String frame_base_;
    int32_t current_frame_ = 0;
    ArrayStrong<XoAnimatedGeometry> animated_{16};
    StrongPtr<XoSkinnedGeometry> skinned_;
    bool moved_ = false;
    zephTypes::String model_name_;
    bool loaded_ = false;
    bool shoulder_on_ = false;
    XoCamera* camera_ = nullptr;
    XoMicrophone* microphone_ = nullptr;
    StrongPtr<XoGroup> camera_root_;
    float clock_ = 0.0f;
    float model_camera_height_ = 0.0f;
    bool fly_mode_ = false;
    StrongPtr<XoGroup> puppet_group_;
    StrongPtr<XoToolTip> name_tag_;
    ShoulderCam shoulder_;
    zephTypes::String pending_model_;
    float pose_extra_[3] = {0.0f, 0.0f, 0.0f};

    // ---- the movement records ----
    int32_t ms_since_send_ = 0;
    int32_t min_send_interval_ = 200;
    int32_t keep_alive_interval_ = 1000;
    int32_t keep_alive_base_ = 1000;
    bool send_now_ = false;
    hxsession::MovementRecord record_;
    float record_age_ = -1.0f;
    float time_offset_ = 0.0f;
    float smallest_clock_diff_ = 3.4028235e38f;
    zephTypes::Vector3 predicted_position_;
    float predicted_az_ = 0.0f;
    float az_threshold_ = 0.5235988f;
    float position_threshold_ = 0.5f;
    float prediction_horizon_ = 1.0f;
    float correction_factor_ = 0.5f;
    float correction_duration_ = 0.0f;
    zephTypes::Vector3 correction_start_;
    float correction_start_az_ = 0.0f;
    bool correcting_ = false;
    float correction_distance_ = 2.0f;
};
