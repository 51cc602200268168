/*
 * Implements a mesh triangle that holds only 16-bit numbers for its corners and normal; the
 * positions, vertices and normals come in with each call through DBases. Corner positions are
 * looked up directly or by way of a vertex, depending on bases.direct. Faces are made by New and
 * handed back to Delete, which share a bounded free list. Plane, volume and containment checks
 * read the stored normal, so UpdateNormal has to run after corners or positions change.
 */
#include "core/render/DFace.h"

#include <cmath>
#include <memory>
#include <vector>

using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Vector3;

namespace {

// Set once the pool is gone at exit: meshes destroyed later (held by other
// statics) then free their faces directly.
bool g_pool_gone = false;

// The free list; only the 3D thread allocates faces. Its destructor frees
// every pooled face when the library ends.
struct FacePool {
    std::vector<DFace*> free;
    // Reserving the limit up front means that Delete, which stops at the same limit, never makes
    // the list grow.
    FacePool() { free.reserve(DFace::POOL_LIMIT); }
    ~FacePool()
    {
        for (DFace* f : free)
            delete f;
        free.clear();
        g_pool_gone = true;
    }
};

FacePool& Pool()
{
    static FacePool pool;
    return pool;
}

// Stands in for a corner vertex or normal slot that the mesh does not have,
// so a stale or bad number reads zeros instead of foreign memory.
DVertex& ScratchVertex()
{
    // One vertex per thread, zeroed on each call: whatever is written to it is lost, and an
    // earlier reference sees the reset.
    static thread_local DVertex v;
    v = DVertex{};
    return v;
}

Vector3 Read(std::span<const Vector3> a, int i)
{
    return i >= 0 && static_cast<size_t>(i) < a.size() ? a[static_cast<size_t>(i)] : Vector3(0.0f, 0.0f, 0.0f);
}

} // namespace

DFace* DFace::New()
{
    if (g_pool_gone) {
        auto* f = new DFace;
        f->Clear();
        return f;
    }
    FacePool& pool = Pool();
    DFace* f;
    if (!pool.free.empty()) {
        f = pool.free.back();
        pool.free.pop_back();
    } else {
        f = new DFace;
    }
    // A pooled face still carries the state of its last use, which is wiped here and not in
    // Delete.
    f->Clear();
    return f;
}

void DFace::Delete(DFace* face)
{
    if (!face)
        return;
    if (g_pool_gone) {
        delete face;
        return;
    }
    FacePool& pool = Pool();
    if (static_cast<int>(pool.free.size()) < POOL_LIMIT)
        pool.free.push_back(face);
    else
        delete face;
}

// The flag is tested first because the pool must not be touched after its destructor has run.
int DFace::PoolCount() { return g_pool_gone ? 0 : static_cast<int>(Pool().free.size()); }

bool DFace::AddVertex(int v)
{
    if (count_ >= 3)
        return false;
    // Only the low 16 bits are kept, so 65537 would be stored as 1.
    corners_[count_++] = static_cast<uint16_t>(v);
    return true;
}

void DFace::SetVertices(int a, int b, int c)
{
    corners_[0] = static_cast<uint16_t>(a);
    corners_[1] = static_cast<uint16_t>(b);
    corners_[2] = static_cast<uint16_t>(c);
    count_ = 3;
}

// Swapping two corners reverses the winding. The stored normal keeps its old direction until
// UpdateNormal runs.
void DFace::Flip()
{
    if (count_ == 3) {
        const uint16_t t = corners_[0];
        corners_[0] = corners_[1];
        corners_[1] = t;
    }
}

// Leaves corners_ as they are; with count_ at 0 the loops over corners skip them.
void DFace::Clear()
{
    flags_ = 0;
    normalNo_ = NO_NORMAL;
    count_ = 0;
    group_ = 0xFFFFFFFFu;
    material_ = 0;
}

void DFace::SetNormal(int n)
{
    normalNo_ = static_cast<uint16_t>(n);
    flags_ |= FLAG_NORMAL_SET;
}

void DFace::SetSmoothingGroup(uint32_t g)
{
    group_ = g;
    flags_ |= FLAG_GROUP_SET;
}

// The index i is not checked and must be 0 to 2; only the vertex number is held against the mesh.
DVertex& DFace::GetVertex(const DBases& bases, int i) const
{
    const size_t v = corners_[i];
    return v < bases.vertices.size() ? bases.vertices[v] : ScratchVertex();
}

int DFace::GetVectorNo(const DBases& bases, int i) const { return GetVertex(bases, i).vectorNo; }

// In a direct mesh the corner numbers index the positions themselves; otherwise the vertex names
// its position.
int DFace::PositionNo(const DBases& bases, int i) const
{
    return bases.direct ? corners_[i] : GetVectorNo(bases, i);
}

Vector3 DFace::GetVector(const DBases& bases, int i) const { return Read(bases.vectors, PositionNo(bases, i)); }

Vector3 DFace::GetNormal(const DBases& bases) const { return Read(bases.normals, normalNo_); }

// Without per-vertex normals each corner gets the face normal, which gives flat shading.
Vector3 DFace::GetVertexNormal(const DBases& bases, int i) const
{
    if (flags_ & FLAG_VERTEX_NORMALS)
        return Read(bases.normals, GetVertex(bases, i).normalNo);
    return GetNormal(bases);
}

// Expects normals laid out in step with the positions, since it uses the position number for both.
Vector3 DFace::GetVertexNormal2(const DBases& bases, int i) const
{
    return Read(bases.normals, PositionNo(bases, i));
}

bool DFace::ContainsVertex(int v) const
{
    for (int i = 0; i < count_; ++i)
        if (corners_[i] == v)
            return true;
    return false;
}

bool DFace::ContainsVector(const DBases& bases, int v) const
{
    for (int i = 0; i < count_; ++i)
        if (GetVectorNo(bases, i) == v)
            return true;
    return false;
}

Vector3 DFace::MidPoint(const DBases& bases) const
{
    return (GetVector(bases, 0) + GetVector(bases, 1) + GetVector(bases, 2)) * 0.33333334f;
}

const Vector3& DFace::UpdateNormal(const DBases& bases)
{
    const Vector3 p0 = GetVector(bases, 0);
    const Vector3 c = Cross(GetVector(bases, 1) - p0, GetVector(bases, 2) - p0);
    // A zero-area triangle has no direction; a zero normal keeps NaN out of
    // lighting, planes and volume sums.
    const float len = c.Length();
    const Vector3 n = (len > 0.0f && std::isfinite(len)) ? c / len : Vector3(0.0f, 0.0f, 0.0f);
    if (normalNo_ < bases.normals.size()) {
        bases.normals[normalNo_] = n;
        return bases.normals[normalNo_];
    }
    // Used when the face has no valid normal slot. The returned reference lasts only until the
    // next such call on the same thread.
    static thread_local Vector3 unstored;
    unstored = n;
    return unstored;
}

void DFace::SetVertexAlpha(const DBases& bases, float a)
{
    for (int i = 0; i < count_; ++i)
        GetVertex(bases, i).alpha = a;
}

void DFace::SetVertexColor(const DBases& bases, const zephTypes::DColor& c)
{
    for (int i = 0; i < count_; ++i) {
        DVertex& v = GetVertex(bases, i);
        v.r = c.r;
        v.g = c.g;
        v.b = c.b;
    }
}

double DFace::GetPlaneDist(const DBases& bases) const { return GetNormal(bases) ^ GetVector(bases, 0); }

Plane3 DFace::GetPlane(const DBases& bases) const
{
    const Vector3 n = GetNormal(bases);
    return Plane3(n, n ^ GetVector(bases, 0));
}

double DFace::CalcArea(const DBases& bases) const
{
    const Vector3 p0 = GetVector(bases, 0);
    return Cross(GetVector(bases, 1) - p0, GetVector(bases, 2) - p0).Length() / 2.0;
}

// Signed volume of the tetrahedron between the face and the origin, negative when the normal
// points away from it: area 0.5 at distance 6 gives -0.5 * 6 / 3 = -1. Summed over a closed mesh,
// the parts outside cancel.
double DFace::CalcVolume(const DBases& bases) const
{
    return -CalcArea(bases) * GetPlaneDist(bases) / 3.0;
}

int DFace::CheckAgainstPlane(const DBases& bases, const Plane3& plane) const
{
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (plane.IsInside(GetVector(bases, i)))
            ++n;
    return n;
}

// Also true for a face without corners, since 0 equals 0.
bool DFace::CheckAgainstPlaneIn(const DBases& bases, const Plane3& plane) const
{
    return CheckAgainstPlane(bases, plane) == count_;
}

// True as soon as one corner is inside, so a face that crosses the plane passes.
bool DFace::CheckAgainstPlaneOut(const DBases& bases, const Plane3& plane) const
{
    return CheckAgainstPlane(bases, plane) > 0;
}

// Tests the point against each edge, starting with the one from the last corner to the first.
// Height along the normal does not matter, and a point exactly on an edge counts as under the
// face.
bool DFace::IsUnder(const DBases& bases, const Vector3& point) const
{
    const Vector3 n = GetNormal(bases);
    for (int i = 0; i < count_; ++i) {
        const Vector3 a = GetVector(bases, i == 0 ? count_ - 1 : i - 1);
        const Vector3 b = GetVector(bases, i);
        if ((Cross(b - a, point - a) ^ n) < 0.0f)
            return false;
    }
    return true;
}

// Solves for the hit with u, v and t still multiplied by det, so a miss costs no division and
// leaves result untouched. For corners (0,0,0), (1,0,0), (0,1,0) and a line from (0.25,0.25,1)
// along (0,0,-1), det is 1 and result is (0.25, 0.25, 1).
bool DFace::Intersect(const DBases& bases, const Line3& line, Vector3& result, bool backOnly) const
{
    const Vector3 p0 = GetVector(bases, 0);
    const Vector3 e1 = GetVector(bases, 1) - p0;
    const Vector3 e2 = GetVector(bases, 2) - p0;
    const Vector3 q = Cross(line.Dir, e2);
    const float det = e1 ^ q;
    const Vector3 s = line.Pos - p0;
    const float u = s ^ q;
    const Vector3 r = Cross(s, e1);
    const float v = line.Dir ^ r;
    // A positive det means the line runs against the winding normal, so it meets the front.
    if (det > 1e-10 && !backOnly) {
        if (u < 0.0f || u > det || v < 0.0f || u + v > det)
            return false;
    } else {
        // Nearly parallel (or NaN), or facing the line while only back faces count.
        if (!(det <= -1e-10))
            return false;
        // With det negative the scaled bounds change sign, hence the reversed comparisons.
        if (u < det || u > 0.0f || v > 0.0f || u + v < det)
            return false;
    }
    const float t = e2 ^ r;
    // x and y are the weights of corners 1 and 2, z is the distance in lengths of line.Dir. The
    // sign of t is not tested, so hits behind line.Pos are returned with a negative z.
    result = Vector3(u, v, t) / det;
    return true;
}
