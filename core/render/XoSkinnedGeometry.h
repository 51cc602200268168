// Bone animation of meshes. XoSkinData is a shareable skeleton: bones with
// a name, a rest transform relative to their parent bone, optional position
// and rotation tracks and vertex weights (stored, not used for posing), and
// optionally the mesh it was made for. XoSkinnedGeometry is a multi-material
// geometry bound to one skin: at the time of its clock it evaluates every
// bone, chained with its parent, and keeps for each vertex data a posed copy
// in which every vertex follows the one bone its bone number (custom
// component 4, one byte per vertex) names. It draws and picks the posed
// copies; entities may follow bones.
//
// Bone numbers that name no bone and parent links that leave the bones or
// run in a circle are refused (reported once, then treated as "no bone" and
// "no parent"), so stored skins cannot read outside the bones or recurse
// without end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/scene/XoQuatTrack.h"
#include "core/scene/XoVectorTrack.h"
#include "core/types/DTransform.h"
#include "core/types/IDBroker.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(XoSkinData)

class ZEPH_EXPORT XoSkinData : public XoNamed {
    ZEPH_DECLARE_CLASS(XoSkinData)

    // "SkinData": an id of its own beside the class id.
    static constexpr uint32_t kSkinChunk = _ID + 1;

    struct weight_t {
        float weight;
        uint16_t vertex;
    };

    struct bonedata_t {
        zephTypes::DynString name;
        // Relative to the parent bone, or to the geometry without one.
        zephTypes::DTransform rest;
        int32_t parent = -1;
        std::vector<weight_t> weights;
        StrongPtr<XoVectorTrack> position;
        StrongPtr<XoQuatTrack> rotation;

        int32_t GetWeightCount() const { return static_cast<int32_t>(weights.size()); }
    };

    static constinit zephTypes::IDBroker skindata_ids;

    XoSkinData() = default;
    XoSkinData(const XoSkinData&) = delete;
    XoSkinData& operator=(const XoSkinData&) = delete;
    ~XoSkinData() override;

    int32_t GetID();
    void SetVertexData(XoVertexData* data) { vertex_data_ = data; }
    XoVertexData* GetVertexData() const { return vertex_data_.get(); }

    // A bone without name, identity rest and parent; its index.
    int32_t AddBone(int32_t count, const uint16_t* vertices, const float* weights);
    // Takes the records over.
    void AddBones(bonedata_t** bones, int32_t count);
    int32_t GetBoneCount() const { return static_cast<int32_t>(bones_.size()); }
    bonedata_t* GetBoneNo(int32_t i) const;
    // The last bone takes the freed place; parent numbers stay as they are.
    void RemoveBone(int32_t i);
    void RemoveBones() { bones_.clear(); }

    // For each bone, whether its parent link may be followed: the chain of
    // parents reaches a bone without parent, in range and without a circle.
    std::vector<bool> UsableParents() const;

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

private:
    StrongPtr<XoVertexData> vertex_data_;
    std::vector<std::unique_ptr<bonedata_t>> bones_;
    int32_t id_ = -1;
};

ZEPH_CLASS_DESC(XoSkinnedGeometry)

class ZEPH_EXPORT XoSkinnedGeometry : public XoMultiMtlGeometry {
    ZEPH_DECLARE_CLASS(XoSkinnedGeometry)

    // "SkinnedGeometry data".
    static constexpr uint32_t kDataChunk = _ID;
    // The vertex component that holds the bone numbers.
    static constexpr int kBoneComponent = VD_CUSTOM;

    struct boneinfo_t {
        // In the space of the geometry.
        zephTypes::DTransform transform;
        // Follows the bone; not stored.
        SafePtr<XoEntity> entity;
    };

    explicit XoSkinnedGeometry(const char* name = nullptr, XoGroup* parent = nullptr);
    // Shares the skin; the same time and bone transforms; stopped and due for
    // a new pose.
    XoSkinnedGeometry(const XoSkinnedGeometry& src);
    ~XoSkinnedGeometry() override;

    XoEntity* Copy() const override { return new XoSkinnedGeometry(*this); }
    void Process(ProcessInfo_t& pi) override;
    // Kind 0 encloses the source data and the pose together.
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    // Tests the pose, as drawn.
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void SetSkinData(XoSkinData* skin);
    XoSkinData* GetSkinData() const { return skin_.get(); }
    int32_t GetBoneCount() const { return static_cast<int32_t>(bones_.size()); }
    boneinfo_t* GetBoneNo(int32_t i) const;
    // The posed copy of vertex data i (null for data without bone numbers).
    XoVertexData* GetCurrentData(int32_t i) const { return current_.GetNo(i); }

    void SetTime(int32_t ms);
    int32_t GetTime() const { return time_; }
    // Runs the clock on the update service (with a skin only).
    void Start();
    void Stop();
    bool IsRunning() const { return running_; }
    bool IsInvalid() const { return invalid_; }

    void UpdateBones();
    void UpdateCurrentDatas();
    // The update callback.
    void _Update(int32_t ms);

protected:
    void DoAddProperties() override;

private:
    // Poses bone i (and its parents); whether it has any part.
    bool _UpdateBone(int32_t i, const std::vector<bool>& usable);
    void Refresh();
    void ClearBones() { bones_.clear(); }
    // Reports a skin fault once until the skin changes.
    void Report(const char* what);

    ArrayStrong<XoVertexData> current_{16};
    StrongPtr<XoSkinData> skin_;
    std::vector<std::unique_ptr<boneinfo_t>> bones_;
    int32_t time_ = 0;
    bool running_ = false;
    bool invalid_ = false;
    int32_t position_hint_ = 0;
    int32_t rotation_hint_ = 0;
    bool reported_ = false;
};
