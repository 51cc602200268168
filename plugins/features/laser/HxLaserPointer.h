// HxLaserPointer: a laser pointer for every user of a session, seen by all.
// "LASER ON" (or the on-screen switch at the bottom right) starts a red beam
// beside the own avatar, below its eyes, straight ahead to the first
// obstacle; holding the left button half a second on the scene fixes the
// beam on that point, with a glowing spot at its end. Each laser's state
// travels to the other viewers as handler data:
//   0x6F009369 laser state, 16 bytes: target set (u8, 0 or 1), three zero
//     bytes, target x, y, z (f32 little-endian, world space; 0xFFFFFFFF
//     each while no target is set)
//   0xB165584F laser gone, no bytes
// Data of another size, or from a sender that is not a known member's
// avatar, is ignored with one debug line. 3D thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/types/Color.h"
#include "core/types/Vector3.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

class Hx2DInterFace;
class HxPuppet;
class XoGeometry;
class XoGroup;
class XoRenderState;
class Xo2DFace;
class XoVertexData;

namespace hxfeatures {

inline constexpr int32_t kLaserStateKind = static_cast<int32_t>(0x6F009369u);
inline constexpr int32_t kLaserGoneKind = static_cast<int32_t>(0xB165584Fu);
inline constexpr int32_t kLaserStateSize = 16;

// A laser's state as it travels: with no target the point's words are
// 0xFFFFFFFF.
HXFEATURES_EXPORT std::array<uint8_t, kLaserStateSize> EncodeLaserState(bool target_set,
                                                                        const zephTypes::Vector3& target);

// The state read back: whether a target is set (a flag of 1 and three
// finite coordinates; anything else counts as unset) and its point.
struct LaserState {
    bool target_set = false;
    zephTypes::Vector3 target{0.0f, 0.0f, 0.0f};
};
// False unless exactly 16 bytes.
HXFEATURES_EXPORT bool DecodeLaserState(const void* data, int32_t size, LaserState& state);

} // namespace hxfeatures

ZEPH_CLASS_DESC(HxLaserPointer)

class HXFEATURES_EXPORT HxLaserPointer : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxLaserPointer)

    // One laser that is on: its avatar (subscribed to), target and visuals.
    struct Laser {
        HxPuppet* avatar = nullptr;
        bool target_set = false;
        // World space; unset (all bits set) until a target was placed.
        zephTypes::Vector3 target;
        StrongPtr<XoGroup> group;
        StrongPtr<XoGeometry> glow;
        StrongPtr<XoGeometry> beam;
        // The beam's length as last drawn.
        float length = 0.0f;
    };

    HxLaserPointer();
    HxLaserPointer(const HxLaserPointer&) = delete;
    HxLaserPointer& operator=(const HxLaserPointer&) = delete;
    ~HxLaserPointer() override;

    void OnDelete(XoAggregated* object) override;
    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    void Generate() override;
    bool OnDataPacket(uint32_t sender, int32_t code, const void* data, int32_t size) override;

    // The record of that avatar, or null.
    const Laser* FindLaser(const HxPuppet* avatar) const;
    int32_t GetLaserCount() const { return static_cast<int32_t>(lasers_.size()); }
    Hx2DInterFace* GetButton() const { return button_.get(); }
    Xo2DFace* GetSpotFace() const { return spot_.get(); }
    XoGroup* GetLasersGroup() const { return lasers_group_.get(); }

private:
    Laser* Find(const HxPuppet* avatar);
    Laser& Ensure(HxPuppet* avatar);
    void Remove(const HxPuppet* avatar);
    void ReleaseVisuals(Laser& laser);
    void UpdateVisuals(Laser& laser);
    void BroadcastOwn();
    void SwitchOn();
    void SwitchOff();
    void SetButton(bool on);
    void PlaceTarget();
    // The user looks through its avatar's eyes.
    bool ViewIsAvatars() const;
    void ReleaseAll();

    std::vector<std::unique_ptr<Laser>> lasers_;
    StrongPtr<XoRenderState> glow_state_;
    StrongPtr<XoRenderState> beam_state_;
    StrongPtr<XoGroup> lasers_group_;
    StrongPtr<Xo2DFace> spot_;
    float hold_time_ = -1.0f;
    StrongPtr<Hx2DInterFace> button_;
};
