// Vertex-data fillers: build an XoVertexData primitive by primitive for
// geometry drawn ad hoc (markers, guide lines, outlines, on-screen
// graphics). A fill starts with Initialize, adds triangles, quads, lines or
// points (by index, or by position, with or without colour), is finalised,
// and then handed to a geometry or drawn directly. The vertex data's arrays
// are the growing buffers, so a filler refilled every frame reuses them and
// keeps the same vertex data (devices upload it again by its change mask).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/types/Color.h"
#include "core/types/Vector3.h"

struct RenderInfo_t;

// Copies share the vertex data.
class ZEPH_EXPORT DVertexDataFiller {
public:
    DVertexDataFiller() = default;

    // A new fill: the vertex data is made when missing; the arrays keep
    // their sizes and contents until written.
    void Initialize();
    // Sets the vertex (index) count, making the vertex data when missing.
    void ReserveVertices(int32_t n);
    void ReserveIndices(int32_t n);
    // Room for k more vertices (indices); the number of the first.
    int32_t AllocVector(int32_t k);
    int32_t AllocIndex(int32_t k);
    int32_t AddVertex(const zephTypes::Vector3& p);
    // The colour array is made when missing; earlier vertices' colours
    // then hold 0xFF bytes.
    int32_t AddVertex(const zephTypes::Vector3& p, const zephTypes::DColorA& colour);

    // Cuts the counts to what this fill wrote and marks everything changed.
    void Finalize();
    bool CanRender() const;
    // Draws the vertex data through the render target of the info's
    // context with the info's render state; false when nothing was written.
    bool Render(const RenderInfo_t& info);

    XoVertexData* GetVertexData() const { return vd_.get(); }
    int32_t GetVertexFillCount() const { return vertex_fill_; }
    int32_t GetIndexFillCount() const { return index_fill_; }
    bool IsFinalized() const { return finalized_; }

protected:
    void MakeVertexData();
    // Writes the indices at the next free places.
    void PutIndices(std::initializer_list<int32_t> indices);
    // The vertices at the next free places; the number of the first.
    int32_t PutVertices(std::initializer_list<zephTypes::Vector3> points, const zephTypes::DColorA* colour);
    void SetType(int32_t type);

private:
    StrongPtr<XoVertexData> vd_;
    bool finalized_ = false;
    int32_t index_fill_ = 0;
    int32_t vertex_fill_ = 0;
};

class ZEPH_EXPORT DTriFiller : public DVertexDataFiller {
public:
    void AddTri(int32_t a, int32_t b, int32_t c);
    // Three new vertices, and their indices when this fill wrote indices.
    int32_t AddTri(const zephTypes::Vector3& p0, const zephTypes::Vector3& p1, const zephTypes::Vector3& p2);
    int32_t AddTri(const zephTypes::Vector3& p0, const zephTypes::Vector3& p1, const zephTypes::Vector3& p2,
                   const zephTypes::DColorA& colour);
};

class ZEPH_EXPORT DQuadFiller : public DVertexDataFiller {
public:
    void AddQuad(int32_t a, int32_t b, int32_t c, int32_t d);
    int32_t AddQuad(const zephTypes::Vector3& p0, const zephTypes::Vector3& p1, const zephTypes::Vector3& p2,
                    const zephTypes::Vector3& p3);
    int32_t AddQuad(const zephTypes::Vector3& p0, const zephTypes::Vector3& p1, const zephTypes::Vector3& p2,
                    const zephTypes::Vector3& p3, const zephTypes::DColorA& colour);
};

class ZEPH_EXPORT DLinesFiller : public DVertexDataFiller {
public:
    void AddLine(int32_t a, int32_t b);
    int32_t AddLine(const zephTypes::Vector3& p0, const zephTypes::Vector3& p1);
    int32_t AddLine(const zephTypes::Vector3& p0, const zephTypes::Vector3& p1, const zephTypes::DColorA& colour);
};

class ZEPH_EXPORT DPointFiller : public DVertexDataFiller {
public:
    int32_t AddVertex(const zephTypes::Vector3& p);
    int32_t AddVertex(const zephTypes::Vector3& p, const zephTypes::DColorA& colour);
};

class ZEPH_EXPORT DLineFiller : public DVertexDataFiller {};
