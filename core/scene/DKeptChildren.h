// DKeptChildren: what a group keeps of its children from frame to frame, one
// record per child in the children's order.
//
// Each record holds the child's flags word, so that a pass filters the
// children by kind without reading them. For a leaf that only draws its
// vertex data (an XoGeometry), it also holds what the leaf's last visual step
// derived that does not depend on the camera: its world transform, its
// bounding volume placed in the world, its own render state and its vertex
// data. While that record is current the group draws the leaf from it: the
// volume is tested against the frame's frustum and the vertex data handed to
// the render target with the same calls the leaf's own step makes, and the
// render info names the record (keptSlot, keptSerial) so that the target may
// reuse what it queued for it before.
//
// A record goes stale on every change the step depends on: the leaf's own
// (transform, locks, hints, volumes, render state, vertex data list, flags:
// XoEntity::_Touch), the group's world transform (checked as the group walks
// its children) and a change of a volume some record placed
// (XoShape::KeptVolumeStamp). A stale leaf takes its own step, after which
// the group keeps a new record. Leaves under an explicit parent transform
// (instances, billboard groups) always take their own step.
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/Export.h"
#include "core/types/Vector3.h"

class XoEntity;
class XoGeometry;
class XoRenderState;
class XoVertexData;
struct ProcessInfo_t;
namespace zephTypes {
class DTransform;
}

class ZEPH_EXPORT DKeptChildren {
public:
    // On by default. Off, every child takes its own step and the flags are
    // read from the children: tests compare the two.
    static bool Enabled();
    static void SetEnabled(bool on);
    // A pass that draws: visual kinds asked for, a target to draw into.
    static bool IsVisualPass(const ProcessInfo_t& pi);

    int32_t Count() const { return static_cast<int32_t>(records_.size()); }
    // A new last child with this flags word.
    void Add(uint32_t flags);
    // The last record takes the place of record i (as the child list does).
    void RemoveAt(int32_t i);
    void Swap(int32_t i, int32_t j);
    uint32_t Flags(int32_t i) const { return records_[static_cast<size_t>(i)].flags; }
    // The child changed: new flags, and its record goes stale.
    void Touch(int32_t i, uint32_t flags);

    // Before the children of a visual pass: every record goes stale when
    // the transform they are placed under is another object or changed.
    void CheckParentWorld(const zephTypes::DTransform* world);
    // Draws leaf i from its record as its own step would; false when the
    // record is not current (the child then takes its own step).
    bool Draw(int32_t i, ProcessInfo_t& pi);
    // After child i took its own step in a visual pass: keeps what a leaf's
    // step derived, when the child is a leaf that can be drawn from it.
    void Keep(int32_t i, XoEntity* child, const ProcessInfo_t& pi);

private:
    enum Cull : uint8_t { kCullNone, kCullSphere, kCullBox };

    // What a walk reads of every child, one cache line each.
    struct alignas(64) Record {
        uint32_t flags = 0;
        // Names what the record vouches for; 0: the child takes its own step.
        uint32_t serial = 0;
        int32_t slot = -1;
        uint32_t volumeStamp = 0;
        Cull cull = kCullNone;
        int32_t parts = 0;
        const zephTypes::DTransform* world = nullptr;
        XoRenderState* own = nullptr;
        // The one vertex data; with several the leaf is asked for them.
        XoVertexData* data = nullptr;
        XoGeometry* leaf = nullptr;
    };
    // The placed volume of a leaf's record: a box's corners, or a sphere's
    // centre and (radius, 0, 0). Apart, as only a frustum test reads it.
    struct Volume {
        zephTypes::Vector3 at[8];
    };

    std::vector<Record> records_;
    std::vector<Volume> volumes_;
    const zephTypes::DTransform* parent_world_ = nullptr;
    uint32_t parent_stamp_ = 0;
};
