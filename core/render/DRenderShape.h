// DRenderShape: the editable polygon mesh of loaders and shapes. Shared
// positions (vectors) and normals, corner records (DVertex) that pair a
// position with a normal, triangular faces (DFace) that name their corners,
// and optional edges. Built, then tidied: equal positions, normals and
// corners welded, faces sorted by material, face and corner normals
// computed, optionally by smoothing groups. Every change takes a new number
// from one process-wide counter, so users can tell whether a mesh changed.
// A plain class held by value; the 3D thread alone uses meshes.
//
// Corners, positions and normals are numbered with 16 bits: a mesh holds at
// most 65,536 of each. Building more is refused with an error, never
// wrapped; so are face normals and edges past their 16-bit numbers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>

#include "core/object/Export.h"
#include "core/types/Color.h"
#include "core/types/IDBroker.h"
#include "core/types/Vector3.h"

class DFace;
class DRenderShape;
struct RenderInfo_t;
namespace zephTypes {
class DTransform;
}

// One corner of a mesh: a position (vector) paired with a normal, two mapping
// floats, an alpha and a colour. Stored in the mesh's vertex array.
struct DVertex {
    uint16_t vectorNo = 0;
    uint16_t normalNo = 0;
    float u = 0.0f;
    float v = 0.0f;
    float alpha = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};
static_assert(sizeof(DVertex) == 28, "DVertex is a 28-byte record");

// One side between two corners (or positions) and the faces on each side.
struct DEdge {
    static constexpr uint16_t NO_FACE = 0xFFFF;
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t face1 = NO_FACE;
    uint16_t face2 = NO_FACE;
};
static_assert(sizeof(DEdge) == 8, "DEdge is an 8-byte record");

// The mesh arrays a face works on. With `direct` set, corner numbers are
// position numbers; otherwise they are vertex numbers.
struct DBases {
    bool direct = false;
    std::span<zephTypes::Vector3> normals;
    std::span<zephTypes::Vector3> vectors;
    std::span<DVertex> vertices;

    // The mesh's arrays as they are now (empty for null).
    void SetRenderShape(DRenderShape* shape);
};

// A growable array of plain records: {data, count, capacity}. Appending
// grows the capacity by 16, or by itself beyond 64 steps; resizing past the
// capacity allocates exactly what is needed.
template <class T>
class DMeshArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr int32_t kStep = 16;

    DMeshArray() = default;
    DMeshArray(const DMeshArray&) = delete;
    DMeshArray& operator=(const DMeshArray&) = delete;
    ~DMeshArray() { std::free(data_); }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }
    std::span<T> Span() { return {data_, static_cast<size_t>(count_)}; }

    // False when no memory could be had (nothing changes then).
    bool Add(const T& value)
    {
        if (count_ == capacity_ && !Realloc(capacity_ > 64 * kStep ? 2 * capacity_ : capacity_ + kStep, 0))
            return false;
        data_[count_++] = value;
        return true;
    }
    // Storage beyond the old capacity is filled with the byte; elements
    // between the old count and the old capacity keep what they held.
    bool Resize(int32_t n, unsigned char fill)
    {
        if (n < 0)
            n = 0;
        if (n > capacity_ && !Realloc(n, fill))
            return false;
        count_ = n;
        return true;
    }
    bool Reserve(int32_t n, unsigned char fill) { return n <= capacity_ || Realloc(n, fill); }
    // Capacity down to the count (freed at 0).
    void CutCapacity()
    {
        if (count_ == 0)
            Free();
        else if (capacity_ > count_)
            Realloc(count_, 0);
    }
    void Free()
    {
        std::free(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }
    bool CopyFrom(const DMeshArray& other)
    {
        if (&other == this)
            return true;
        Free();
        if (other.count_ == 0)
            return true;
        if (!Realloc(other.count_, 0))
            return false;
        std::memcpy(static_cast<void*>(data_), other.data_, sizeof(T) * static_cast<size_t>(other.count_));
        count_ = other.count_;
        return true;
    }

private:
    bool Realloc(int32_t capacity, unsigned char fill)
    {
        if (capacity <= 0) {
            Free();
            return true;
        }
        const size_t old_bytes = sizeof(T) * static_cast<size_t>(capacity_);
        const size_t new_bytes = sizeof(T) * static_cast<size_t>(capacity);
        auto* fresh = static_cast<unsigned char*>(std::realloc(static_cast<void*>(data_), new_bytes));
        if (!fresh)
            return false;
        if (new_bytes > old_bytes)
            std::memset(fresh + old_bytes, fill, new_bytes - old_bytes);
        data_ = reinterpret_cast<T*>(fresh);
        capacity_ = capacity;
        if (count_ > capacity_)
            count_ = capacity_;
        return true;
    }

    T* data_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

class ZEPH_EXPORT DRenderShape {
public:
    // Shape flags.
    static constexpr uint32_t SF_SORTED = 0x8;     // faces sorted by material
    static constexpr uint32_t SF_OPTIMIZED = 0x20; // unchanged since Optimize
    static constexpr uint32_t SF_DIRECT = 0x80;    // corners are position numbers

    // Content flags.
    static constexpr uint32_t CF_VECTORS = 0x1;
    static constexpr uint32_t CF_NORMALS = 0x2;
    static constexpr uint32_t CF_VERTICES = 0x4;
    static constexpr uint32_t CF_EDGES = 0x8;
    static constexpr uint32_t CF_FACES = 0x10;
    static constexpr uint32_t CF_FACE_NORMALS = 0x100;
    static constexpr uint32_t CF_VERTEX_NORMALS = 0x200;
    static constexpr uint32_t CF_FIRST_LAST = 0x400;
    static constexpr uint32_t CF_COLORS = 0x1000;
    static constexpr uint32_t CF_ALPHA = 0x2000;
    static constexpr uint32_t CF_SMOOTHING = 0x8000;
    static constexpr uint32_t CF_NORMALS_VALID = 0x1000000;
    static constexpr uint32_t CF_EDGES_VERTICES = 0x2000000;
    static constexpr uint32_t CF_EDGES_VECTORS = 0x4000000;

    // Corners, positions and normals a mesh can number.
    static constexpr int32_t kMaxItems = 65536;

    DRenderShape();
    DRenderShape(const DRenderShape&) = delete;
    DRenderShape& operator=(const DRenderShape&) = delete;
    // Faces back to the pool, the id given back.
    ~DRenderShape();

    // Replaces everything by a deep copy of the other mesh.
    void CopyFrom(const DRenderShape& other);
    // Frees every array and clears every flag and word.
    void Clear();
    // Counts to 0 (storage kept), faces returned, content flags cleared.
    void Empty();

    // Counts. New vertices are zero; new storage for positions and normals
    // holds all-ones bytes. False (and nothing changed) past the limits.
    bool SetVertexCount(int32_t n);
    bool SetNormalCount(int32_t n);
    bool SetVectorCount(int32_t n);
    bool SetEdgeCount(int32_t n);
    // Faces beyond n go back to the pool; new ones are reset.
    bool SetFaceCount(int32_t n);

    // Building. -1 (or null) when a limit refuses it.
    int32_t AddVertex(const zephTypes::Vector3& position);
    // Two new vertices and the edge between them.
    int32_t AddEdge(const zephTypes::Vector3& a, const zephTypes::Vector3& b);
    // An edge between two existing vertices.
    int32_t AddEdge(int32_t a, int32_t b);
    DFace* AddFace();
    DFace* AddFace(int32_t a, int32_t b, int32_t c);
    void SetVertexAlpha(float alpha);
    void SetVertexColor(const zephTypes::DColor& color);
    // A change made through the arrays directly.
    void Invalidate();

    // Positions and normals mapped by the transform (or back).
    void Transform(const zephTypes::DTransform& t);
    void BackTransform(const zephTypes::DTransform& t);
    void TransformVectors(const zephTypes::DTransform& t);
    void TransformNormals(const zephTypes::DTransform& t);
    void BackTransformVectors(const zephTypes::DTransform& t);
    void BackTransformNormals(const zephTypes::DTransform& t);

    // Swaps the first two corners of every triangle; normals stay.
    void FlipFaces();
    // Face normals: in place when they exist, else one appended per face.
    bool RecalcFaceNormals();
    // Each corner's normal is the mean of its faces' normals (not normalised
    // again); by smoothing groups when the mesh says so.
    bool RecalcVertexNormals();
    // Every corner gets its own normal: its face's, plus the normals of the
    // faces that share a smoothing group and a position with it, normalised;
    // equal ones are welded again.
    bool ApplySmoothingGroups();
    zephTypes::Vector3 GetFaceNormal(int32_t face) const;
    zephTypes::Vector3 GetVertexNormal(int32_t vertex) const;

    // Welds positions, normals and corners whose values differ by less than
    // 2^-16, sorts the faces by material.
    void Optimize();
    void OptimizeMaterials();
    // Every corner gets a position (and normal) of its own.
    void MakeSimple();
    // Edges over corner numbers, with both faces of each side; the faces'
    // edge slots receive the edge numbers.
    bool BuildEdges();
    // The same over position numbers: corners on one position share edges.
    bool BuildVectorEdges();
    void SetFirstLast(int32_t first, int32_t last);
    // Nothing fills the bounding sphere.
    void RecalcBoundingSphere() {}

    int32_t RequestID();
    int32_t GetID() const { return id_; }
    uint32_t GetVersionID() const { return version_; }
    void UpdateBases();
    const DBases& GetBases() const { return bases_; }

    // Meshes draw nothing themselves.
    bool Process(const RenderInfo_t& info, uint32_t flags);

    int32_t GetVertexCount() const { return vertices_.Count(); }
    int32_t GetNormalCount() const { return normals_.Count(); }
    int32_t GetVectorCount() const { return vectors_.Count(); }
    int32_t GetEdgeCount() const { return edges_.Count(); }
    int32_t GetFaceCount() const { return faces_.Count(); }
    DVertex* GetVertices() { return vertices_.Data(); }
    zephTypes::Vector3* GetNormals() { return normals_.Data(); }
    zephTypes::Vector3* GetVectors() { return vectors_.Data(); }
    DEdge* GetEdges() { return edges_.Data(); }
    DFace* GetFace(int32_t i) const { return i >= 0 && i < faces_.Count() ? faces_[i] : nullptr; }
    int32_t GetVertexCapacity() const { return vertices_.Capacity(); }
    int32_t GetNormalCapacity() const { return normals_.Capacity(); }
    int32_t GetVectorCapacity() const { return vectors_.Capacity(); }

    uint32_t GetShapeFlags() const { return shape_flags_; }
    uint32_t GetContent() const { return content_; }
    // Loaders may set any content flag.
    void SetContent(uint32_t content) { content_ = content; }
    uint32_t GetMaterial() const { return material_; }
    void SetMaterial(uint32_t material) { material_ = material; }
    uint32_t GetWord() const { return word_; }
    void SetWord(uint32_t word) { word_ = word; }
    // The two words as members, for owners that bind them to properties.
    uint32_t& _ContentRef() { return content_; }
    uint32_t& _WordRef() { return word_; }

    static constinit zephTypes::IDBroker shape_ids;

private:
    void NewVersion();
    // A new version with the optimised flag cleared.
    void Changed();
    // Logs that an operation would pass a 16-bit number.
    static bool Refuse(const char* what, int64_t count);
    bool BuildEdgesOver(bool vectors);

    DBases bases_;
    const DRenderShape* source_ = nullptr;
    uint32_t material_ = 0;
    uint32_t word_ = 0;
    uint32_t shape_flags_ = 0;
    uint32_t content_ = 0;
    // A bounding-sphere record that nothing fills.
    int32_t sphere_words_[2] = {-1, -1};
    float sphere_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    DMeshArray<DVertex> vertices_;
    DMeshArray<DEdge> edges_;
    DMeshArray<zephTypes::Vector3> normals_;
    DMeshArray<zephTypes::Vector3> vectors_;
    DMeshArray<DFace*> faces_;
    uint32_t version_ = 0;
    int32_t id_ = -1;
};
