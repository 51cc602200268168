// XoVertexData: the one geometry container. Up to sixteen separate arrays
// (components) hold the vertices: 16-bit indices, positions, normals,
// colours, four custom attributes and eight texture-coordinate sets. Shapes
// and loaders fill it, render targets draw it, pickers test its triangles,
// and devices keep their copies current through its id, change mask and
// version. Used on the 3D thread only.
//
// Component blocks live on the C heap: a block swapped in must come from
// malloc, and a block detached or swapped out is the caller's to free().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/object/XoAggregated.h"
#include "core/types/Color.h"
#include "core/types/IDBroker.h"
#include "core/types/Vector3.h"

class XoStream;

// Component numbers.
inline constexpr int VD_INDICES = 0;
inline constexpr int VD_VECTORS = 1;
inline constexpr int VD_NORMALS = 2;
inline constexpr int VD_COLORS = 3;
inline constexpr int VD_CUSTOM = 4;   // 4 to 7
inline constexpr int VD_TEXTURES = 8; // texture set n is component n + 8

// Geometry types (the primitives that the vertices or indices form).
inline constexpr int32_t VD_GEOM_NONE = 0;
inline constexpr int32_t VD_GEOM_POINTS = 1;
inline constexpr int32_t VD_GEOM_LINES = 2;
inline constexpr int32_t VD_GEOM_TRIANGLES = 3;
inline constexpr int32_t VD_GEOM_QUADS = 4;
inline constexpr int32_t VD_GEOM_POLYGONS5 = 5;
inline constexpr int32_t VD_GEOM_LINE_STRIP = -2;
inline constexpr int32_t VD_GEOM_STRIP_LIST = -3; // count-prefixed strips, then a plain list
inline constexpr int32_t VD_GEOM_TRIANGLE_STRIP = -4;

// The positions' box and the radius of the sphere around the box centre
// that holds them all. 28 bytes.
struct bounds_t {
    zephTypes::Vector3 min;
    zephTypes::Vector3 max;
    float radius;
};
static_assert(sizeof(bounds_t) == 28);

ZEPH_CLASS_DESC(XoVertexData)

class ZEPH_EXPORT XoVertexData : public XoAggregated {
    ZEPH_DECLARE_CLASS(XoVertexData)

    static constexpr int kComponentCount = 16;
    static constexpr int kTextureSetCount = 8;

    // Ids that devices key their buffers by.
    static constinit zephTypes::IDBroker vertexdata_ids;

    XoVertexData();
    XoVertexData(const XoVertexData& other);
    XoVertexData& operator=(const XoVertexData&) = delete;
    ~XoVertexData() override;

    XoVertexData* Clone() const { return new XoVertexData(*this); }

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Counts and type.
    void SetGeomType(int32_t type)
    {
        geom_type_ = type;
        Changed();
    }
    int32_t GetGeomType() const { return geom_type_; }
    int32_t GetVertexCount() const { return vertex_count_; }
    int32_t GetIndexCount() const { return index_count_; }
    // -1 for a type that names no count.
    int32_t GetPrimitiveCount() const;
    // Bit i set when component i is present.
    uint32_t GetVertexFormat() const;
    uint32_t GetSizeOfVertex() const;

    // Vertices.
    void SetVertexCount(int32_t n);
    // The first new vertex, or -1.
    int32_t AddVertices(int32_t k);
    int32_t InsertVertices(int32_t at, int32_t k);
    void RemoveVertices();
    void RemoveAll();
    // `from` null: within this object.
    void CopyVertex(int32_t dst, int32_t src, const XoVertexData* from = nullptr);

    // Components. The resize rule: a block set to its current size is left
    // alone; size 0 frees it; else new bytes are 0xFF. Sets or clears the
    // component's change bit. Null for a component outside 0 to 15.
    void* _set_size(int comp, size_t bytes);

    uint16_t* CreateIndices(int32_t n);
    uint16_t* AddIndices(int32_t k);
    zephTypes::Vector3* CreateNormals();
    zephTypes::DColorA* CreateColors();
    void SetColors(const zephTypes::DColorA& color);
    float* CreateTextureSet(int32_t set, int32_t dim);
    void* _Create(int comp, int32_t bytes_per_vertex);

    uint16_t* GetIndices() const { return static_cast<uint16_t*>(comp_[VD_INDICES].data); }
    zephTypes::Vector3* GetVectors() const { return static_cast<zephTypes::Vector3*>(comp_[VD_VECTORS].data); }
    zephTypes::Vector3* GetNormals() const { return static_cast<zephTypes::Vector3*>(comp_[VD_NORMALS].data); }
    zephTypes::DColorA* GetColors() const { return static_cast<zephTypes::DColorA*>(comp_[VD_COLORS].data); }
    float* GetTextureSetNo(int32_t set) const;
    int32_t GetTextureSetDim(int32_t set) const;
    int32_t GetTextureSetCount() const { return kTextureSetCount; }
    void* _GetPtr(int comp) const;
    uint32_t _GetSize(int comp) const;
    uint32_t _GetSizeOf(int comp) const;

    void RemoveIndices();
    void RemoveNormals() { Free(VD_NORMALS); }
    void RemoveColors() { Free(VD_COLORS); }
    void RemoveTextureSet(int32_t set);
    void RemoveTextureSets();
    void _Remove(int comp);

    uint16_t* DetachIndices();
    zephTypes::Vector3* DetachNormals() { return static_cast<zephTypes::Vector3*>(Detach(VD_NORMALS)); }
    zephTypes::DColorA* DetachColors() { return static_cast<zephTypes::DColorA*>(Detach(VD_COLORS)); }
    float* DetachTextureSet(int32_t set);
    void* _Detach(int comp);

    // The old block goes back to the caller.
    uint16_t* SwapIndices(uint16_t* block) { return static_cast<uint16_t*>(Swap(VD_INDICES, block)); }
    zephTypes::Vector3* SwapVectors(zephTypes::Vector3* block)
    {
        return static_cast<zephTypes::Vector3*>(Swap(VD_VECTORS, block));
    }
    zephTypes::Vector3* SwapNormals(zephTypes::Vector3* block)
    {
        return static_cast<zephTypes::Vector3*>(Swap(VD_NORMALS, block));
    }
    zephTypes::DColorA* SwapColors(zephTypes::DColorA* block)
    {
        return static_cast<zephTypes::DColorA*>(Swap(VD_COLORS, block));
    }
    float* SwapTextureSet(int32_t set, float* block);
    void* _Swap(int comp, void* block);

    // Interleaving: one element per vertex, `stride` bytes apart (0: packed).
    void _CopyTo(int comp, void* dest, int32_t stride) const;
    void _CopyFrom(int comp, const void* src, int32_t stride);

    // Bounds: computed on request and kept until invalidated. A shape that
    // changes its positions may update the record in place.
    bounds_t* GetBounds() const { return bounds_.get(); }
    bounds_t* CalculateBounds();
    void InvalidateBounds();

    // Change tracking for devices.
    int32_t GetID();
    void MarkAsChanged()
    {
        changes_ |= 0xFFu;
        Changed();
    }
    void MarkAsChanged(int comp);
    uint32_t GetChanges() const { return changes_ & 0xFFu; }
    void SetChanges()
    {
        ++version_;
        changes_ &= ~0xFFu;
        Changed();
    }
    uint32_t GetVersionID() const { return version_; }
    // Moves with every change of any vertex data (counts, type, arrays,
    // change marks, version) and with its end: a device whose copies were
    // current when it last read this may skip asking each vertex data.
    static uint32_t ChangeEpoch();
    // An index placed shapes over these positions (zeph::WatchStamp): every
    // later change, bounds invalidated included, moves the watch stamp.
    void _SetWatched() { watched_ = true; }

private:
    void Changed();

    struct component_t {
        uint32_t size = 0;
        void* data = nullptr;
    };

    static bool ValidSet(int32_t set) { return set >= -8 && set < kTextureSetCount; }
    void Free(int comp);
    void* Detach(int comp);
    void* Swap(int comp, void* block);
    // Installs a filled block of `bytes` bytes as the component.
    void Install(int comp, void* block, uint32_t bytes);
    // Bytes per vertex of a present component 1 to 15 (0 without vertices).
    uint32_t PerVertex(int comp) const;

    // Whether every index names a vertex (for length-prefixed strips, every
    // run fits the indices and every index behind a count names a vertex).
    bool IndicesFit() const;
    // Indices read from a file that name no vertex are dropped, with an error.
    void CheckReadIndices();
    bool ReadIndices(XoStream* stream);
    bool ReadVectors(XoStream* stream);
    bool ReadPerVertex(XoStream* stream, uint32_t chunk_id);
    // Rejects a count or size from the data: logs it and skips the chunk.
    bool Reject(XoStream* stream, const char* what, int64_t value);

    int32_t geom_type_ = VD_GEOM_NONE;
    bool owns_arrays_ = true;
    component_t comp_[kComponentCount];
    int32_t vertex_count_ = 0;
    int32_t index_count_ = 0;
    std::unique_ptr<bounds_t> bounds_;
    uint32_t changes_ = 0;
    uint32_t version_ = 1;
    int32_t id_ = -1;
    bool watched_ = false;
};
