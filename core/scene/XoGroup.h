// XoGroup: the inner node of the scene tree, an entity that owns an ordered
// list of children (one reference each). Per kind it counts the children
// that have the kind in effect, so its own kind bits are always their union
// and a pass skips subtrees that hold nothing of its kind; per kind it keeps
// a box in group coordinates around its children's bounding volumes, grown
// as children arrive or move (only a full rebuild shrinks it). It passes the
// process pass down with its render state pushed, searches its subtree by
// name, passes ray picks down, and saves or loads its subtree as an object
// file. A parentless group is the root of its tree.
#pragma once

#include <cstdint>

#include "core/scene/DKeptChildren.h"
#include "core/scene/XoEntity.h"
#include "core/types/Array.h"

ZEPH_CLASS_DESC(XoGroup)

class ZEPH_EXPORT XoGroup : public XoEntity {
    ZEPH_DECLARE_CLASS(XoGroup)

    // "Group Child Count".
    static constexpr uint32_t kChildCountChunk = _ID;

    explicit XoGroup(const char* name = nullptr, XoGroup* parent = nullptr);
    // A deep copy of the subtree, placed beside src.
    XoGroup(const XoGroup& src);
    // The entity part of src, without children.
    explicit XoGroup(const XoEntity* src);
    ~XoGroup() override;

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    void Process(ProcessInfo_t& pi) override;
    XoEntity* Copy() const override;
    // Full rebuild of one kind's box.
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    void UpdateRoot() override;
    XoGroup* FindParent(XoGroup* group) override;
    XoGroup* FindParentByName(const char* name) override;
    XoEntity* FindChildByName(const char* name) override;
    XoEntity* FindChildByNameIC(const char* name) override;
    XoEntity* FindChild(XoEntity* entity) override;
    void UpdateTreeWorldSpace() override;

    int32_t GetChildCount() const { return children_.Count(); }
    XoEntity* GetChildNo(int32_t i) const { return children_.GetNo(i); }
    void AddChild(XoEntity* entity);
    // The last child takes the freed place; no box shrinks.
    void RemoveChild(XoEntity* entity);
    // Moves all of g's children here, from its last to its first.
    void AddChildren(XoGroup* group);
    void DeleteChildren();
    void SwapChildren(int32_t i, int32_t j);
    int32_t GetChildCapacity() const { return children_.Capacity(); }

    void IncreaseKindCount(uint32_t kinds);
    void DecreaseKindCount(uint32_t kinds);
    int32_t GetKindCount(int32_t kind) const { return kind >= 0 && kind < KIND_COUNT ? kind_counts_[kind] : 0; }

    // Grows the boxes for one child; tolerance pads the moved sides.
    void UpdateBoundingVolume(XoEntity* child, float tolerance);

    // Writes this group and its subtree as an object file.
    bool SaveTree(const char* url, uint32_t write_mask);
    // Imports a scene file into this group.
    bool LoadTree(const char* url);

    // The walk step of every group: children filtered by kind, with the
    // group's render state pushed around them.
    void _ProcessChildren(ProcessInfo_t& pi);
    // A child's change (XoEntity::_Touch): its record takes the flags word
    // and goes stale.
    void _ChildTouched(int32_t i, uint32_t flags);

protected:
    // Whether the group's render state makes its subtree double-sided (ray
    // picks then hit triangles from both sides).
    bool _IsDoubleSided() const;
    // A child's box for the kind in group coordinates; false when it has no
    // volume of that kind (one is made first when `create` is set).
    bool _GetLocalAABB(XoEntity* child, int32_t kind, zephTypes::Vector3& min, zephTypes::Vector3& max,
                       bool create);

private:
    // A new copy starts without kinds (and is its own root when detached).
    void ClearCopiedKinds();

    zephTypes::ArrayPtr<XoEntity> children_{16};
    // One record per child, in the children's order.
    DKeptChildren kept_;
    int32_t kind_counts_[KIND_COUNT] = {};
};
