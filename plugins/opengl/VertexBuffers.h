// ngl_VertexBufferObjects: one GL buffer object per vertex data, found by
// the vertex data's id, so that static geometry is uploaded once and drawn
// from device memory in every frame until the vertex data reports a change.
// Without buffer objects (or for items that must not use one) the entry
// points into the vertex data's own arrays instead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/types/Prefetch.h"
#include "plugins/opengl/DeviceCache.h"

class XoVertexData;

namespace rtgl {
class GLLog;
struct GLCaps;
} // namespace rtgl

// What a frame reads of an unchanged entry comes first, so that the lookup
// and the draw read as few cache lines as they can (two or three).
struct NGLVERTEXBUFFER : NGLCACHEDDATA {
    XoVertexData* data = nullptr; // linked with MakeRef, not referenced
    uint32_t buffer = 0;          // GL buffer name; 0: client arrays
    uint32_t version = 0;         // the vertex data's version it holds
    const uint16_t* indices = nullptr;
    bool remade = false;          // (re)built by the last lookup
    bool present = false;         // the slot holds an entry
    int32_t size = 0;             // bytes, the sum of the component sizes
    // Per component: the array's bytes, and its byte offset in the buffer
    // (without a buffer: its address).
    uint32_t sizes[16] = {};
    uintptr_t offsets[16] = {};
};

// What a draw reads of a vertex data, taken while the item is queued (the
// vertex data is in the processor's cache then) so that drawing it later
// reads none of the vertex data unless it changed.
struct DrawSnapshot {
    const uint16_t* indices = nullptr;
    int32_t indexCount = 0;
    int32_t vertexCount = 0;
    int32_t geomType = 0;
    uint32_t version = 0;
    bool changed = true;

    static DrawSnapshot Of(const XoVertexData* data);
};

ZEPH_CLASS_DESC(ngl_VertexBufferObjects)

class ngl_VertexBufferObjects : public ngl_GeneralCache {
    ZEPH_DECLARE_CLASS(ngl_VertexBufferObjects)

    ngl_VertexBufferObjects(const rtgl::GLCaps& caps, const rtgl::GLLog& log);
    ~ngl_VertexBufferObjects() override;

    // The entry to draw the vertex data from: its buffer (made or rebuilt
    // when missing or changed), or with `client` a transient entry on the
    // vertex data's own arrays, valid until the next lookup. `id`: the
    // vertex data's id when the caller has it at hand (-1: asked for);
    // `seen`: the vertex data as the caller saw it this frame.
    NGLVERTEXBUFFER* FindOrMake(XoVertexData* data, bool client, int32_t id = -1, const DrawSnapshot* seen = nullptr);
    // Whether the slot of `id` holds an entry of the vertex data (changed or
    // not); reads the cache only.
    bool Holds(const XoVertexData* data, int32_t id) const
    {
        return id >= 0 && id < static_cast<int32_t>(entries_.size()) && entries_[static_cast<size_t>(id)].present &&
               entries_[static_cast<size_t>(id)].data == data;
    }
    // Asks the processor for the entry of `id` ahead of its lookup.
    void Prefetch(int32_t id) const
    {
        if (id < 0 || id >= static_cast<int32_t>(entries_.size()))
            return;
        const NGLVERTEXBUFFER& e = entries_[static_cast<size_t>(id)];
        // Up to the colours' offset: the last field an unchanged draw reads.
        const char* at = reinterpret_cast<const char*>(&e);
        zephTypes::PrefetchBytes(at, static_cast<size_t>(reinterpret_cast<const char*>(e.offsets + 4) - at));
    }
    void Remove(XoVertexData* data);
    void RemoveAll() override;
    void OnDelete(XoAggregated* object) override;
    int32_t GetEntryCount() const;

    // Tests only: the next buffer map fails as a driver's may.
    void _FailNextMap() { fail_next_map_ = true; }

private:
    // Fills the entry from the vertex data; with buffer objects into a new
    // buffer. False when the buffer could not be filled (the entry then
    // points into client memory and is rebuilt at the next lookup).
    bool Build(NGLVERTEXBUFFER& entry, XoVertexData* data);
    static void PointAtClient(NGLVERTEXBUFFER& entry, XoVertexData* data);
    void Drop(int32_t slot);

    const rtgl::GLCaps& caps_;
    const rtgl::GLLog& log_;
    // Slots by vertex-data id, in one block: the frame walks them in id order.
    std::vector<NGLVERTEXBUFFER> entries_;
    NGLVERTEXBUFFER client_;
    bool fail_next_map_ = false;
};
