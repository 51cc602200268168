// DSoloViewerFreeOrbit: the camera of the solo viewer's free orbit. The
// camera looks along its own direction at a centre point (the target) from
// the orbit distance; the arrow and page keys turn it around the target,
// raise and lower it and move it closer or away. A red cross-hair, switched
// on and off with the right button, lets the mouse steer: the further the
// pointer is from the cross-hair, the faster the camera turns. A small green
// three-axis cross marks the target.
//
// Each view of the solo viewer handler owns one; the handler calls OnInput
// and OnFrame while the view is in free orbit and reads and sets the target,
// distance, camera direction, speeds and the invert flag directly. The
// target is in the coordinates of the root group given to Init (the solo
// viewer's rig root, which stands at the world's origin). 3D thread only.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/types/Vector3.h"
#include "framework/HxExport.h"

class DViewport;
class HxUser;
class XoEntity;
class XoGeometry;

class HXCORE_EXPORT DSoloViewerFreeOrbit {
public:
    // Distance steps a second and radians a second after Init (120 degrees).
    static constexpr float kDefaultSpeed = 4.1666665f;
    static constexpr float kDefaultTurnSpeed = 2.0943952f;
    // The elevation stops here, either way (89 degrees).
    static constexpr float kMaxElevation = 1.553343f;

    // No camera, target not a number, the default speeds, invert on.
    DSoloViewerFreeOrbit();
    // The screen items leave the user's viewport. One owner: the screen
    // items are the viewport's only while this instance lives.
    DSoloViewerFreeOrbit(const DSoloViewerFreeOrbit&) = delete;
    DSoloViewerFreeOrbit& operator=(const DSoloViewerFreeOrbit&) = delete;
    ~DSoloViewerFreeOrbit();

    // A new camera in a new group under `root`, raised by `elevation` and
    // turned by `azimuth` (radians); target and distance from the object's
    // box, the clipping planes from the distance (10 for an object without
    // volume); the target marker in the user's view. `f1` is not used.
    void Init(XoGroup* root, XoEntity* object, float f1, float elevation, float azimuth, HxUser* user);

    void SetTarget(const zephTypes::Vector3& point, float distance)
    {
        target_ = point;
        distance_ = distance;
    }
    // Puts the camera at target - direction x distance.
    void LookAtTarget();
    // The centre of the object's box in world coordinates and the length
    // of its half extents; (0, 0, 0) and 0 without an object or a volume.
    static void GetObjectPosition(XoEntity* object, zephTypes::Vector3& point, float& distance);

    // Keys and mouse of the user, then the camera placed.
    void OnFrame(float seconds);
    // The right button switches the cross-hair. Always false.
    bool OnInput(int32_t id, const void* data);

    XoCamera* GetCamera() const { return camera_.get(); }
    XoGroup* GetGroup() const { return group_.get(); }
    const zephTypes::Vector3& GetTargetPosition() const { return target_; }
    float GetTargetDistance() const { return distance_; }

    // The target marker shown or hidden (only when that changes), or moved;
    // nothing without one.
    void ShowTarget(bool show);
    void ShowTarget(const zephTypes::Vector3& point);
    XoGeometry* GetOrbitCenter() const { return orbit_centre_.get(); }
    XoGeometry* GetCrossHair() const { return cross_hair_.get(); }
    // Hides the cross-hair (nothing without one).
    void HideCrossHair() { ShowCrossHair(false); }

    float GetSpeed() const { return speed_; }
    void SetSpeed(float speed) { speed_ = speed; }
    float GetTurnSpeed() const { return turn_speed_; }
    void SetTurnSpeed(float speed) { turn_speed_ = speed; }
    bool GetInvert() const { return invert_; }
    void SetInvert(bool invert) { invert_ = invert; }

private:
    void MoveCameraLeftRight(float a);
    void MoveCameraUpDown(float a);
    void MoveCameraFwdBack(float a);
    // Only when the user's video device has a size; tried again next frame.
    void CreateCrossHair();
    void CreateOrbitCenter();
    void ShowCrossHair(bool on);
    // The viewport of the user's spectator; null without one.
    DViewport* Viewport() const;
    bool KeyDown(int32_t key) const;

    StrongPtr<XoCamera> camera_;
    StrongPtr<XoGroup> group_;
    float distance_ = 0.0f;
    zephTypes::Vector3 target_;
    SafePtr<HxUser> user_;
    StrongPtr<XoGeometry> cross_hair_;
    StrongPtr<XoGeometry> orbit_centre_;
    float speed_ = kDefaultSpeed;
    float turn_speed_ = kDefaultTurnSpeed;
    bool invert_ = true;
};
