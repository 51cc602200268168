// Groups that decide in the process pass how their children are drawn.
//
// XoLODGroup draws one child chosen by the distance from the camera (in a
// sound pass, from the listener): the first children carry a maximum
// distance, kept sorted, and the first child whose maximum is not exceeded
// is drawn; children without one are never exceeded. Changes of the level
// can be cross-faded per camera: the incoming child fades in over one fade
// time while the outgoing one stays opaque, then the outgoing one fades out.
//
// XoBillBoardGroup turns its whole subtree towards the camera every frame by
// handing its children a turned transform as their parent transform.
#pragma once

#include <cstdint>

#include "core/scene/XoGroup.h"
#include "core/types/Array.h"
#include "core/types/DTransform.h"

class XoCamera;

ZEPH_CLASS_DESC(XoLODGroup)

class ZEPH_EXPORT XoLODGroup : public XoGroup {
    ZEPH_DECLARE_CLASS(XoLODGroup)

    // "LodGroup Data"; the class id itself is the older form without the
    // fade time.
    static constexpr uint32_t kLodDataChunk = _ID - 1;
    static constexpr uint32_t kLegacyLodDataChunk = _ID;
    // Last LOD when no child qualified in the last visual frame.
    static constexpr int32_t kNoLOD = 10000;
    static constexpr float kNoBound = 3.4028235e38f;

    // The fading state of the group as one camera sees it.
    struct alpha_t {
        const XoCamera* camera = nullptr; // only compared, never followed
        int32_t current = -1;             // child fading in or shown
        float currentAlpha = 0.0f;        // 0 to 2; opaque from 1
        int32_t previous = -1;            // child fading out
        float previousAlpha = 0.0f;       // 2 down to 0
        uint32_t frame = 0;               // frame id of the last update
        uint32_t time = 0;                // world time (ms) of the last update
    };

    explicit XoLODGroup(const char* name = nullptr, XoGroup* parent = nullptr);
    // The children copied, with their distances and the fade time; no fade
    // records.
    XoLODGroup(const XoLODGroup& src);
    // A copy of a plain group: its children, no distances.
    explicit XoLODGroup(const XoGroup* src);
    ~XoLODGroup() override;

    XoEntity* Copy() const override;
    void Process(ProcessInfo_t& pi) override;
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Makes e a child and gives it the maximum distance d (kNoBound or more:
    // none), moving it to its place in the sorted order. False when e cannot
    // be made a child.
    bool SetMaxDistance(XoEntity* e, float d);
    // kNoBound for an entity that is no child or has no bound.
    float GetMaxDistance(XoEntity* e) const;
    float GetChildDistance(int32_t i) const;
    bool HasChildDistance(int32_t i) const { return static_cast<uint32_t>(i) < static_cast<uint32_t>(distances_.Count()); }
    // The child drawn in the last visual frame: -1 before the first, kNoLOD
    // when none qualified.
    int32_t GetLastProcessed() const { return last_lod_; }
    // The first child whose bound holds the squared distance; -1 for none.
    int32_t GetSqrLOD(float d2) const;
    int32_t GetLOD(float d) const { return GetSqrLOD(d * d); }
    // Measure to the closest point of the bounding volume instead of the
    // group's origin.
    void UseClosestPoint(bool on);

    uint32_t GetFadeTime() const { return fade_time_; }
    void SetFadeTime(uint32_t ms) { fade_time_ = ms; }
    uint32_t GetReserved() const { return reserved_; }
    int32_t GetFadeRecordCount() const { return fades_.Count(); }
    const alpha_t& GetFadeRecordNo(int32_t i) const { return fades_[i]; }

protected:
    void DoAddProperties() override;

private:
    // One child drawn with the given alpha; `overlay` draws it in front of
    // a fading one.
    void _ProcessFadeChild(XoEntity* child, ProcessInfo_t& pi, float alpha, bool overlay);
    // The squared distance that selects the level, and the fade time that
    // applies (0: none), for this pass.
    float LevelDistance(const ProcessInfo_t& pi, uint32_t kinds, uint32_t& fade);
    alpha_t& FadeRecord(const XoCamera* camera, const ProcessInfo_t& pi);
    void ReadDistances(XoStream* stream, bool with_fade_time);

    uint32_t fade_time_ = 0;
    int32_t last_lod_ = -1;
    uint32_t reserved_ = 0;
    zephTypes::ArrayVal<float> distances_{16};
    zephTypes::ArrayVal<alpha_t> fades_{1};
};

ZEPH_CLASS_DESC(XoBillBoardGroup)

class ZEPH_EXPORT XoBillBoardGroup : public XoGroup {
    ZEPH_DECLARE_CLASS(XoBillBoardGroup)

    enum billboard_t : int32_t {
        BB_NONE = 0,
        // Faces the camera with the group's x axis kept horizontal.
        BB_UPRIGHT = 1,
        // Turns about the group's own y axis towards the camera's position.
        BB_AXIAL = 2,
        // Takes the camera's orientation.
        BB_CAMERA = 3,
        // Keeps the group's own orientation.
        BB_OWN = 4,
    };

    // "BillBoard Group Data".
    static constexpr uint32_t kBillBoardChunk = _ID;

    explicit XoBillBoardGroup(const char* name = nullptr, XoGroup* parent = nullptr);
    XoBillBoardGroup(const XoBillBoardGroup& src);
    ~XoBillBoardGroup() override;

    XoEntity* Copy() const override;
    void Process(ProcessInfo_t& pi) override;
    // The group's box, or, for a turning group, a sphere that holds the
    // subtree however it turns.
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    using XoGroup::UpdateBoundingVolume;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void SetBillBoardType(int32_t type);
    int32_t GetBillBoardType() const { return type_; }
    // Turns the facing (in group space) towards the info's camera.
    void UpdateBillBoard(const RenderInfo_t& ri);
    // The facing in group space, and the world transform the children were
    // last placed against.
    const zephTypes::DTransform& GetBillBoardTransform() const { return facing_; }
    const zephTypes::DTransform& GetPlacedTransform() const { return placed_; }

protected:
    void DoAddProperties() override;

private:
    int32_t type_ = BB_NONE;
    zephTypes::DTransform facing_;
    zephTypes::DTransform placed_;
};
