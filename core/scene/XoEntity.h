// XoEntity: the scene-graph node. A process node with a place in a tree
// (parent group, root, depth), a local transform relative to its parent and
// a world transform that is cached only where it differs from the parent's,
// up to eight bounding volumes (one per kind, in local coordinates), an
// optional collision volume, controller and motion sensor, and transform
// locks by which position, rotation or deformation are given in world space
// instead of parent space. It draws nothing itself: its role in the process
// pass is the world-space update and the visibility test that subclasses
// call. Every drawable, light, sound node, camera and instance is one.
//
// The parent group holds the counted reference to each child; the child's
// parent and root pointers are plain.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoProcess.h"
#include "core/types/DTransform.h"
#include "core/types/Line3.h"
#include "core/types/Matrix33.h"
#include "core/types/Quaternion.h"
#include "core/types/Vector3.h"

class DTreePicker;
class XoEntityController;
class XoGroup;
class XoMotionSensor;
class XoShape;

ZEPH_CLASS_DESC(XoEntity)

class ZEPH_EXPORT XoEntity : public XoProcess {
    ZEPH_DECLARE_CLASS(XoEntity)

    // Hints word. Bits 8-15 cannot be set or cleared through SetHint and
    // ClearHint; bits that belong to other classes are kept as they are.
    static constexpr uint32_t HINT_COLLISION = 0x1;
    static constexpr uint32_t HINT_BOUNDING_VOLUME = 0x2;
    static constexpr uint32_t HINT_DRAW_BOUNDING_VOLUME = 0x4;
    static constexpr uint32_t HINT_NO_PROPAGATE = 0x10;
    static constexpr uint32_t HINT_NO_PICK = 0x20;
    static constexpr uint32_t HINT_OCCLUSION_QUERY = 0x40;
    static constexpr uint32_t HINT_LOCK_ROTATION = 0x100;
    static constexpr uint32_t HINT_LOCK_POSITION = 0x200;
    static constexpr uint32_t HINT_LOCK_DEFORM = 0x400;
    static constexpr uint32_t HINT_LOCKS = 0x700;
    static constexpr uint32_t HINT_EXPLICIT_PARENT = 0x800;
    static constexpr uint32_t HINT_PROTECTED = 0xFF00;
    static constexpr uint32_t HINT_LOD_CLOSEST_POINT = 0x20000;

    // Write-mask bits of the entity's own stored form.
    static constexpr uint32_t WRITE_TRANSFORM_POSITION = 0x200;
    static constexpr uint32_t WRITE_TRANSFORM_ROTATION = 0x400;
    static constexpr uint32_t WRITE_TRANSFORM_DEFORM = 0x800;
    static constexpr uint32_t WRITE_BOUNDING_VOLUMES = 0x1000;

    // Chunk ids.
    static constexpr uint32_t kEntityInfoChunk = _ID - 8;
    static constexpr uint32_t kLegacyInfo9Chunk = _ID - 9;
    static constexpr uint32_t kEntityInfo4Chunk = _ID - 10;
    static constexpr uint32_t kLegacyInfo11Chunk = _ID - 11;
    static constexpr uint32_t kLegacyInfo12Chunk = _ID - 12;
    static constexpr uint32_t kEntityTransformChunk = _ID - 13;
    static constexpr uint32_t kLegacyInfo14Chunk = _ID - 14;

    // Message ids: the subscribers' kinds-changed message and the root's
    // entity-entered message.
    static constexpr int32_t MSG_KINDS_CHANGED = static_cast<int32_t>(_ID + 1);
    static constexpr int32_t MSG_ENTERED_TREE = 0x2740BB13;

    // Detached (or under the given parent), identity transform, no cache.
    explicit XoEntity(const char* name = nullptr, XoGroup* parent = nullptr);
    // Placed beside src (same parent), with its hints, local transform,
    // bounding volumes (shared), collision volume and a copy of its
    // controller.
    XoEntity(const XoEntity& src);
    ~XoEntity() override;

    // ---- virtual operations ----------------------------------------------
    virtual XoEntity* Copy() const;
    // Lets the parent grow its volume for this entity; subclasses rebuild
    // their own volume here. Slot kind, null for 8 and above.
    virtual XoShape* UpdateBoundingVolume(int32_t kind);
    // The node test of ray picking: true when the node passes and its
    // children may be tested.
    virtual bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line);
    virtual void UpdateRoot();
    virtual XoGroup* FindParent(XoGroup* group);
    virtual XoGroup* FindParentByName(const char* name);
    virtual XoEntity* FindChildByName(const char* name);
    virtual XoEntity* FindChildByNameIC(const char* name);
    virtual XoEntity* FindChild(XoEntity* entity);
    // Called by SetParent before the entity is detached / after every change.
    virtual void OnRemoveFromWorld() {}
    virtual void OnParentChanged() {}
    virtual void MakeOtherTwin(XoEntity* other) const;
    virtual void MakeTwin(const XoEntity* src);
    virtual void OnCollision(XoEntity* other, zephTypes::Vector3* a, zephTypes::Vector3* b);
    virtual void UpdateTreeWorldSpace();

    void Process(ProcessInfo_t& pi) override;
    void OnMessage(int32_t msg, void* data) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    uint32_t GetSizeEstimate() const override;

    // ---- tree -------------------------------------------------------------
    // Moves the entity under g (null detaches). A g inside the entity's own
    // subtree is refused silently. The entity may be deleted by a detach.
    void SetParent(XoGroup* g);
    // SetParent keeping the world pose.
    void ChangeParent(XoGroup* g);
    XoGroup* GetParent() const { return parent_; }
    XoGroup* GetRoot() const { return root_; }
    bool IsRoot() const { return parent_ == nullptr; }
    int32_t GetTreeLevel() const { return depth_; }
    // Detaches now (delay below 1) or through a delayed message.
    void RemoveFromWorld(int32_t delay);
    // Puts a group (a new one for null) between this entity and its parent,
    // handing it the name, pose, masks, process point and controller.
    StrongPtr<XoGroup> InsertGroupAbove(XoGroup* group);
    void SetProcessPoint(bool on);
    bool IsProcessPoint() const { return (flags_ & PF_PROCESS_POINT) != 0; }

    // ---- local transform (the change stamps move and the parent's record of
    // this entity goes stale; nothing else updates) --------------------------
    const zephTypes::DTransform& GetTransform() const { return transform_; }
    // For changing the transform in place (every setter below goes through it).
    zephTypes::DTransform& GetTransformRef()
    {
        _Touch();
        return transform_;
    }
    const zephTypes::Vector3& GetPosition() const { return transform_.GetPosition(); }
    const zephTypes::Matrix33& GetMatrix() const { return transform_.GetMatrix(); }
    const zephTypes::Matrix33& GetRotation() const { return transform_.GetRotationMatrix(); }
    const zephTypes::Matrix33& GetDeform() const { return transform_.GetDeformationMatrix(); }
    const zephTypes::Quaternion& GetQuat() const { return transform_.GetQuaternion(); }
    const zephTypes::Vector3& GetDirection() const { return transform_.GetDirection(); }
    float GetAz() const { return transform_.GetAz(); }
    float GetEl() const { return transform_.GetEl(); }
    float GetTw() const { return transform_.GetTw(); }

    void MoveTo(const zephTypes::Vector3& v) { GetTransformRef().MoveTo(v); }
    void MoveTo(float x, float y, float z) { GetTransformRef().MoveTo(zephTypes::Vector3(x, y, z)); }
    void MoveToX(float v) { GetTransformRef().MoveToX(v); }
    void MoveToY(float v) { GetTransformRef().MoveToY(v); }
    void MoveToZ(float v) { GetTransformRef().MoveToZ(v); }
    void MoveBy(const zephTypes::Vector3& v) { GetTransformRef().MoveBy(v); }
    void MoveBy(float x, float y, float z) { GetTransformRef().MoveBy(zephTypes::Vector3(x, y, z)); }
    void MoveByX(float v) { GetTransformRef().MoveByX(v); }
    void MoveByY(float v) { GetTransformRef().MoveByY(v); }
    void MoveByZ(float v) { GetTransformRef().MoveByZ(v); }
    void MoveRight(float d) { GetTransformRef().MoveRight(d); }
    void MoveLeft(float d) { GetTransformRef().MoveLeft(d); }
    void MoveUp(float d) { GetTransformRef().MoveUp(d); }
    void MoveDown(float d) { GetTransformRef().MoveDown(d); }
    void MoveForward(float d) { GetTransformRef().MoveForward(d); }
    void MoveBack(float d) { GetTransformRef().MoveBack(d); }
    void ResetPosition() { GetTransformRef().ResetPosition(); }

    void SetEuler(float az, float el, float tw) { GetTransformRef().SetEuler(az, el, tw); }
    void SetAz(float a) { GetTransformRef().SetAz(a); }
    void SetEl(float a) { GetTransformRef().SetEl(a); }
    void SetTw(float a) { GetTransformRef().SetTw(a); }
    void IncreaseAz(float a) { GetTransformRef().IncreaseAz(a); }
    void IncreaseEl(float a) { GetTransformRef().IncreaseEl(a); }
    void IncreaseTw(float a) { GetTransformRef().IncreaseTw(a); }
    void RotateToAz(float a) { GetTransformRef().RotateToAz(a); }
    void RotateToEl(float a) { GetTransformRef().RotateToEl(a); }
    void RotateToTw(float a) { GetTransformRef().RotateToTw(a); }
    void RotateByAz(float a) { GetTransformRef().RotateByAz(a); }
    void RotateByEl(float a) { GetTransformRef().RotateByEl(a); }
    void RotateByTw(float a) { GetTransformRef().RotateByTw(a); }
    void RotateQuatByAz(float a) { GetTransformRef().RotateQuatByAz(a); }
    void RotateQuatByEl(float a) { GetTransformRef().RotateQuatByEl(a); }
    void RotateQuatByTw(float a) { GetTransformRef().RotateQuatByTw(a); }
    void SetQuat(const zephTypes::Quaternion& q) { GetTransformRef().SetQuat(q); }
    void SetRotation(const zephTypes::Matrix33& m) { GetTransformRef().SetRotationMatrix(m); }
    void SetDirection(const zephTypes::Vector3& d) { GetTransformRef().SetDirection(d); }
    void ResetRotation() { GetTransformRef().ResetRotation(); }

    void ScaleTo(float s) { GetTransformRef().ScaleTo(s); }
    void ScaleTo(const zephTypes::Vector3& v) { GetTransformRef().ScaleTo(v); }
    void ScaleBy(float s) { GetTransformRef().ScaleBy(s); }
    void ScaleBy(const zephTypes::Vector3& v) { GetTransformRef().ScaleBy(v); }
    void SetDeform(const zephTypes::Matrix33& m) { GetTransformRef().SetDeformationMatrix(m); }
    void ResetDeform() { GetTransformRef().ResetDeformation(); }
    // Rotation and deformation from one matrix.
    void SetMatrix(const zephTypes::Matrix33& m) { GetTransformRef().SetMatrix(m); }
    // Identity, every stamp renewed.
    void ResetTransform() { GetTransformRef().Reset(); }

    // Bring the world space up to date first.
    zephTypes::Vector3 TransformToWorld(const zephTypes::Vector3& p);
    zephTypes::Vector3 RotateToWorld(const zephTypes::Vector3& d);
    zephTypes::Vector3 TransformToLocal(const zephTypes::Vector3& p);
    zephTypes::Vector3 RotateToLocal(const zephTypes::Vector3& d);

    // ---- world transform --------------------------------------------------
    // The first cached world transform up the parent chain, else the
    // topmost entity's local transform. Never computes anything.
    const zephTypes::DTransform& GetWorldTransform() const;
    const zephTypes::Vector3& GetWorldPosition() const { return GetWorldTransform().GetPosition(); }
    const zephTypes::Matrix33& GetWorldMatrix() const { return GetWorldTransform().GetMatrix(); }
    const zephTypes::Matrix33& GetWorldRotation() const { return GetWorldTransform().GetRotationMatrix(); }
    const zephTypes::Matrix33& GetWorldDeform() const { return GetWorldTransform().GetDeformationMatrix(); }
    const zephTypes::Quaternion& GetWorldQuat() const { return GetWorldTransform().GetQuaternion(); }
    const zephTypes::Vector3& GetWorldDirection() const { return GetWorldTransform().GetDirection(); }
    float GetWorldAz() const { return GetWorldTransform().GetAz(); }
    float GetWorldEl() const { return GetWorldTransform().GetEl(); }
    float GetWorldTw() const { return GetWorldTransform().GetTw(); }
    // The parents first, up to the root, then this entity.
    bool UpdateWorldSpace();
    // From the parent's world transform: true when the cache was computed
    // or dropped, false when it was current.
    bool UpdateMyWorldSpace();
    // Against an explicit parent transform (an instance placement): always
    // recomputed. Null means the form above.
    bool UpdateMyWorldSpace(const zephTypes::DTransform* parent_world);
    bool HasWorldCache() const { return world_ != nullptr; }

    // ---- locks (each lock or unlock answers whether the part was locked) --
    uint32_t SetTransformLock(uint32_t locks);
    uint32_t GetTransformLock() const { return hints_ & HINT_LOCKS; }
    uint32_t LockTransform() { return SetTransformLock(HINT_LOCKS); }
    uint32_t UnlockTransform() { return SetTransformLock(0); }
    bool LockPosition();
    bool LockRotation();
    bool LockDeform();
    bool UnlockPosition();
    bool UnlockRotation();
    bool UnlockDeform();

    // ---- hints ------------------------------------------------------------
    uint32_t GetHints() const { return hints_; }
    void SetHint(uint32_t bits)
    {
        hints_ |= bits & ~HINT_PROTECTED;
        _Touch();
    }
    void ClearHint(uint32_t bits)
    {
        hints_ &= ~(bits & ~HINT_PROTECTED);
        _Touch();
    }

    // ---- bounding volumes -------------------------------------------------
    XoShape* GetBoundingVolume(int32_t kind) const;
    // The slot, or what the virtual update gives for an empty one.
    XoShape* CreateBoundingVolume(int32_t kind);
    void UseBoundingVolume(XoShape* shape, int32_t kind);
    bool _HasBoundingVolume(int32_t kind);
    // True when the entity is to be drawn in this pass; stores its world
    // transform into the info on the way.
    bool CheckVisibility(RenderInfo_t& ri);

    // ---- attachments ------------------------------------------------------
    XoEntityController* GetController() const { return controller_.get(); }
    void SetController(XoEntityController* controller);
    XoMotionSensor* GetMotionSensor() const { return sensor_.get(); }
    // The sensor, made on first request; the entity does not own it.
    XoMotionSensor* RequestMotionSensor();
    XoShape* GetCollisionVolume() const { return collision_volume_.get(); }
    void SetCollisionVolume(XoShape* shape);
    uint32_t GetCollisionMask() const { return collision_mask_; }
    void SetCollisionMask(uint32_t mask) { collision_mask_ = mask; }

    int32_t GetOcclusionQuery() const { return occlusion_query_; }

    // ---- what the parent keeps of this entity -------------------------------
    // The parent group keeps a record of each child's flags word and of what
    // its last process step derived (DKeptChildren). Every change that step
    // depends on calls this: the record goes stale and takes the new flags.
    void _Touch();
    // An index placed this entity (zeph::WatchStamp): from now on every
    // change that _Touch reports, a new collision volume and, for a group,
    // a change of its children move the watch stamp.
    void _SetWatched() { watched_ = true; }
    bool _IsWatched() const { return watched_; }
    // The entity's slot among the leaves whose queued form render targets
    // keep between frames; made on first request, freed with the entity.
    int32_t _KeptSlot();

protected:
    void DoAddProperties() override;

    // UpdateMyWorldSpace without telling the parent's record.
    bool UpdateWorldCache();
    // Only the parent's record goes stale: for what follows from a change
    // already reported (a world transform computed anew) or changes nothing
    // an index reads.
    void _TouchRecord();
    void _WatchedChanged();
    // The parent's world transform brought up to date (null without parent).
    const zephTypes::DTransform* UpdatedParentWorld();
    // The per-part rules of an update with some locks set.
    void CombineLocked(const zephTypes::DTransform& parent_world);
    // Removing locks without telling the parent (SetTransformLock).
    void _UnlockRotation(const zephTypes::DTransform& p);
    void _UnlockPosition();
    void _UnlockDeform(const zephTypes::DTransform& p, bool rotation_locked);
    // The chunk's parent and controller references, as Entity Info says.
    void ApplyParentAndController(XoStreamed* parent, XoStreamed* controller, uint32_t word, bool legacy);
    // Reads n references into the bounding-volume slots.
    void ReadBoundingVolumes(XoStream* stream, int n);

    int32_t occlusion_query_ = -1;
    uint32_t hints_ = 0;
    StrongPtr<XoShape> bounding_[KIND_COUNT];
    XoGroup* root_ = nullptr;
    int32_t depth_ = 0;
    XoGroup* parent_ = nullptr;
    zephTypes::DTransform transform_;
    std::unique_ptr<zephTypes::DTransform> world_;
    StrongPtr<XoEntityController> controller_;
    SafePtr<XoMotionSensor> sensor_;
    StrongPtr<XoShape> collision_volume_;
    uint32_t collision_mask_ = 0;
    // The place in the parent's child list (-1 without parent).
    int32_t child_index_ = -1;
    int32_t kept_slot_ = -1;
    bool watched_ = false;

    friend class XoGroup;
};
