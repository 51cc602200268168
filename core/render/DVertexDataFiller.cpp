/*
 * Fills one XoVertexData through two counters, vertex_fill_ and index_fill_, which mark the next
 * free places in arrays that may be longer. The Add calls of the primitive fillers set the
 * geometry type and write through PutVertices or PutIndices, which take their places from
 * AllocVector or AllocIndex; these grow the arrays and clear finalized_. Finalize cuts the spare
 * room, and Render runs it before handing the data to the target. Initialize must come before each
 * new fill, or the primitives are appended to the previous one.
 */
#include "core/render/DVertexDataFiller.h"

#include <algorithm>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephClasses.h"
#include "core/render/DRenderContext.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {
// The count a growing array takes to hold `needed` entries of a fill that
// has written `fill`.
int32_t GrownCount(int32_t needed, int32_t fill) { return std::max({16, needed, 2 * fill}); }
} // namespace

void DVertexDataFiller::MakeVertexData()
{
    // The reserve, alloc and type calls all come through here, so a filler works even without a
    // prior Initialize.
    if (vd_)
        return;
    // Creation through the class descriptor is tried first; a null result falls back to a plain
    // new.
    XoVertexData* created = zeph_create<XoVertexData>(&XoVertexData::_CD);
    vd_ = created ? created : new XoVertexData;
}

void DVertexDataFiller::Initialize()
{
    MakeVertexData();
    finalized_ = false;
    index_fill_ = 0;
    vertex_fill_ = 0;
}

void DVertexDataFiller::ReserveVertices(int32_t n)
{
    MakeVertexData();
    // This changes the size of the array, not vertex_fill_, so the next vertex still goes where it
    // would have gone.
    vd_->SetVertexCount(n);
    finalized_ = false;
}

void DVertexDataFiller::ReserveIndices(int32_t n)
{
    MakeVertexData();
    vd_->CreateIndices(n);
    finalized_ = false;
}

int32_t DVertexDataFiller::AllocVector(int32_t k)
{
    MakeVertexData();
    const int32_t first = vertex_fill_;
    // Growth at least doubles the fill, so single adds seldom resize. The first triangle asks for
    // 3 and gets 16 places; with 15 written, the next one needs 18 and gets max(16, 18, 30) = 30.
    if (first + k > vd_->GetVertexCount())
        vd_->SetVertexCount(GrownCount(first + k, first));
    vertex_fill_ += k;
    finalized_ = false;
    return first;
}

int32_t DVertexDataFiller::AllocIndex(int32_t k)
{
    MakeVertexData();
    const int32_t first = index_fill_;
    if (first + k > vd_->GetIndexCount())
        vd_->CreateIndices(GrownCount(first + k, first));
    index_fill_ += k;
    finalized_ = false;
    return first;
}

void DVertexDataFiller::SetType(int32_t type)
{
    MakeVertexData();
    vd_->SetGeomType(type);
}

void DVertexDataFiller::PutIndices(std::initializer_list<int32_t> indices)
{
    const int32_t first = AllocIndex(static_cast<int32_t>(indices.size()));
    // Fetched after AllocIndex, which may have resized the array.
    uint16_t* out = vd_->GetIndices();
    if (!out)
        return;
    int32_t at = first;
    // Indices are stored in 16 bits, so they can address vertices 0 to 65535.
    for (int32_t index : indices)
        out[at++] = static_cast<uint16_t>(index);
}

int32_t DVertexDataFiller::PutVertices(std::initializer_list<Vector3> points, const DColorA* colour)
{
    const int32_t first = AllocVector(static_cast<int32_t>(points.size()));
    Vector3* positions = vd_->GetVectors();
    // Without a colour an existing colour array is left alone, and the new vertices keep whatever
    // colours it holds at their places.
    DColorA* colours = colour ? (vd_->GetColors() ? vd_->GetColors() : vd_->CreateColors()) : nullptr;
    int32_t at = first;
    for (const Vector3& p : points) {
        if (positions)
            positions[at] = p;
        if (colours)
            colours[at] = *colour;
        ++at;
    }
    return first;
}

int32_t DVertexDataFiller::AddVertex(const Vector3& p) { return PutVertices({p}, nullptr); }

int32_t DVertexDataFiller::AddVertex(const Vector3& p, const DColorA& colour) { return PutVertices({p}, &colour); }

void DVertexDataFiller::Finalize()
{
    if (finalized_ || !vd_)
        return;
    // An index array left from an earlier fill must go when this fill wrote none, since its
    // presence selects the indexed branch below.
    if (index_fill_ == 0 && vd_->GetIndices())
        vd_->RemoveIndices();
    // An indexed fill is cut at its index count and its vertex array keeps its size; only an
    // unindexed fill has its vertex count cut.
    if (vd_->GetIndices())
        vd_->CreateIndices(index_fill_);
    else if (vertex_fill_ > 0)
        vd_->SetVertexCount(vertex_fill_);
    vd_->MarkAsChanged();
    finalized_ = true;
}

// Stays false until Finalize has run after the last add, whereas Render finalises by itself.
bool DVertexDataFiller::CanRender() const { return finalized_ && vd_ && vertex_fill_ > 0; }

bool DVertexDataFiller::Render(const RenderInfo_t& info)
{
    if (!vd_ || vertex_fill_ == 0)
        return false;
    Finalize();
    XoRenderTarget* target = info.context ? info.context->target : nullptr;
    if (!target)
        return false;
    target->DrawVertexData(vd_.get(), info, info.renderState);
    return true;
}

// --- the primitive fillers ---

void DTriFiller::AddTri(int32_t a, int32_t b, int32_t c)
{
    SetType(VD_GEOM_TRIANGLES);
    PutIndices({a, b, c});
}

int32_t DTriFiller::AddTri(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    SetType(VD_GEOM_TRIANGLES);
    const int32_t first = PutVertices({p0, p1, p2}, nullptr);
    // Once a fill holds indices, new vertices need their own to be drawn. With 4 vertices already
    // present, this triangle gets indices 4, 5 and 6.
    if (GetIndexFillCount() > 0)
        PutIndices({first, first + 1, first + 2});
    return first;
}

int32_t DTriFiller::AddTri(const Vector3& p0, const Vector3& p1, const Vector3& p2, const DColorA& colour)
{
    SetType(VD_GEOM_TRIANGLES);
    const int32_t first = PutVertices({p0, p1, p2}, &colour);
    if (GetIndexFillCount() > 0)
        PutIndices({first, first + 1, first + 2});
    return first;
}

void DQuadFiller::AddQuad(int32_t a, int32_t b, int32_t c, int32_t d)
{
    SetType(VD_GEOM_QUADS);
    PutIndices({a, b, c, d});
}

int32_t DQuadFiller::AddQuad(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3)
{
    SetType(VD_GEOM_QUADS);
    const int32_t first = PutVertices({p0, p1, p2, p3}, nullptr);
    // The same rule as for triangles: positions alone suffice only while the fill has no indices.
    if (GetIndexFillCount() > 0)
        PutIndices({first, first + 1, first + 2, first + 3});
    return first;
}

int32_t DQuadFiller::AddQuad(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                             const DColorA& colour)
{
    SetType(VD_GEOM_QUADS);
    const int32_t first = PutVertices({p0, p1, p2, p3}, &colour);
    if (GetIndexFillCount() > 0)
        PutIndices({first, first + 1, first + 2, first + 3});
    return first;
}

void DLinesFiller::AddLine(int32_t a, int32_t b)
{
    SetType(VD_GEOM_LINES);
    PutIndices({a, b});
}

int32_t DLinesFiller::AddLine(const Vector3& p0, const Vector3& p1)
{
    SetType(VD_GEOM_LINES);
    const int32_t first = PutVertices({p0, p1}, nullptr);
    if (GetIndexFillCount() > 0)
        PutIndices({first, first + 1});
    return first;
}

int32_t DLinesFiller::AddLine(const Vector3& p0, const Vector3& p1, const DColorA& colour)
{
    SetType(VD_GEOM_LINES);
    const int32_t first = PutVertices({p0, p1}, &colour);
    if (GetIndexFillCount() > 0)
        PutIndices({first, first + 1});
    return first;
}

// Hides the base method rather than overriding it, so a call through a DVertexDataFiller reference
// does not set the point type.
int32_t DPointFiller::AddVertex(const Vector3& p)
{
    SetType(VD_GEOM_POINTS);
    return DVertexDataFiller::AddVertex(p);
}

int32_t DPointFiller::AddVertex(const Vector3& p, const DColorA& colour)
{
    SetType(VD_GEOM_POINTS);
    return DVertexDataFiller::AddVertex(p, colour);
}
