/*
 * Builds and tidies mesh data held in flat arrays that refer to one another by number: faces name
 * corners, and corners name a position and a normal. Methods that resize or replace the position,
 * normal or corner arrays refresh the spans in bases_, because face queries read the mesh through
 * them. Content flags record what exists, and they decide whether normals are rewritten in place
 * or appended. Smoothing splits the mesh into one corner per face corner and then relies on
 * Optimize to weld the equal ones. Optimize works from the bottom up: positions and normals first,
 * then the corners that name them, then the face order.
 */
#include "core/render/DRenderShape.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/ZephErrors.h"
#include "core/render/DFace.h"
#include "core/types/DTransform.h"
#include "core/types/Numeric.h"

using zephTypes::DColor;
using zephTypes::DTransform;
using zephTypes::Vector3;

// constinit has the broker ready before any dynamic initialisation, so a mesh built by another
// global's constructor can already take an id.
constinit zephTypes::IDBroker DRenderShape::shape_ids;

namespace {

// One counter for every mesh of the process.
uint32_t g_change_counter = 0;

// Two floats count as equal when their difference is below 2^-16.
bool Same(float a, float b) { return zephTypes::_feqz(a - b); }

// Compares each axis on its own, so two vectors may differ by almost 2^-16 on all three axes and
// still count as equal.
bool SameVector(const Vector3& a, const Vector3& b) { return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z); }

// Welds equal vectors in place (the first kept one that matches wins) and
// returns the new number of each old one. A grid of 2^-16 cells finds the
// candidates: equal values lie in the same or a neighbouring cell.
std::vector<uint16_t> WeldVectors(DMeshArray<Vector3>& array)
{
    // Candidates are compared with kept vectors only, so a chain of near values does not collapse
    // into one. With x values 0, 0.00001 and 0.00002 the second welds to the first, but the third
    // is 0.00002 away from it, above 2^-16 (about 0.0000153), and is kept.
    const int32_t n = array.Count();
    std::vector<uint16_t> map(static_cast<size_t>(n));
    struct Key {
        int64_t x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const
        {
            return std::hash<int64_t>()(k.x * 73856093 ^ k.y * 19349663 ^ k.z * 83492791);
        }
    };
    std::unordered_map<Key, std::vector<int32_t>, Hash> cells;
    // The scale makes one cell as wide as the tolerance: 1.0 falls in cell 65536 and 1.00001 in
    // the same one. Values less than one cell apart have floors that differ by at most 1, which is
    // why the 27 cells around a vector are enough.
    const auto cell = [](float f) { return static_cast<int64_t>(std::floor(static_cast<double>(f) * 65536.0)); };
    const double kBound = 9.0e18 / 65536.0; // cells stay within 64 bits
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Vector3 v = array[i];
        // NaN, infinity and huge values cannot be cast to a 64-bit cell number, so they stay out
        // of the grid and take the slower path below.
        const bool gridded = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
                             std::fabs(v.x) < kBound && std::fabs(v.y) < kBound && std::fabs(v.z) < kBound;
        int32_t match = -1;
        if (gridded) {
            const Key c{cell(v.x), cell(v.y), cell(v.z)};
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -1; dz <= 1; ++dz) {
                        const auto found = cells.find(Key{c.x + dx, c.y + dy, c.z + dz});
                        if (found == cells.end())
                            continue;
                        // The lowest kept number wins over all 27 cells, so the result does not
                        // depend on the order in which the cells are visited.
                        for (int32_t k : found->second)
                            if ((match < 0 || k < match) && SameVector(array[k], v))
                                match = k;
                    }
        } else {
            // Values off the grid are compared one by one.
            for (int32_t k = 0; k < kept && match < 0; ++k)
                if (SameVector(array[k], v))
                    match = k;
        }
        if (match >= 0) {
            map[static_cast<size_t>(i)] = static_cast<uint16_t>(match);
            continue;
        }
        // kept never passes i, so writing here cannot overwrite a vector that has yet to be read.
        array[kept] = v;
        map[static_cast<size_t>(i)] = static_cast<uint16_t>(kept);
        if (gridded)
            cells[Key{cell(v.x), cell(v.y), cell(v.z)}].push_back(kept);
        ++kept;
    }
    array.Resize(kept, 0);
    // Trimming may move the storage. Spans taken before the weld are stale from here on, and the
    // caller has to call UpdateBases before it uses bases_ again.
    array.CutCapacity();
    return map;
}

// Zero, NaN and infinite lengths return the vector unchanged, so a degenerate sum of normals does
// not cause a division by zero.
Vector3 Unit(const Vector3& v)
{
    const float length = v.Length();
    return length > 0.0f && std::isfinite(length) ? v / length : v;
}

} // namespace

// The record copies spans, not data. It goes stale as soon as the mesh resizes or reallocates an
// array, and then has to be set again.
void DBases::SetRenderShape(DRenderShape* shape)
{
    if (shape)
        *this = shape->GetBases();
    else
        *this = DBases{};
}

DRenderShape::DRenderShape()
{
    NewVersion();
    UpdateBases();
}

DRenderShape::~DRenderShape()
{
    // The face array holds bare pointers and frees only its own storage, so each face has to be
    // returned by hand.
    for (int32_t i = 0; i < faces_.Count(); ++i)
        DFace::Delete(faces_[i]);
    if (id_ >= 0)
        shape_ids.ReleaseID(id_);
}

// The counter is shared, so numbers of different meshes interleave and one mesh's versions are not
// consecutive. Compare them for equality only.
void DRenderShape::NewVersion() { version_ = g_change_counter++; }

// Clears only the optimised flag. Methods that add or remove faces also clear SF_SORTED and
// therefore call NewVersion directly.
void DRenderShape::Changed()
{
    NewVersion();
    shape_flags_ &= ~SF_OPTIMIZED;
}

// The result is false in every case, so callers with a bool result can return the call itself.
bool DRenderShape::Refuse(const char* what, int64_t count)
{
    const std::string text = std::string("Render mesh: ") + std::to_string(count) + " " + what +
                             " refused, more than 16-bit numbers reach";
    zeph_Error(text.c_str());
    return false;
}

// Spans hold a raw pointer and a length, so this has to run after any step that changes a count,
// moves storage or alters SF_DIRECT, and before a face is asked for geometry.
void DRenderShape::UpdateBases()
{
    bases_.direct = (shape_flags_ & SF_DIRECT) != 0;
    bases_.normals = normals_.Span();
    bases_.vectors = vectors_.Span();
    bases_.vertices = vertices_.Span();
}

// The id is taken on the first request and kept until the destructor; Clear, Empty and CopyFrom
// leave it alone.
int32_t DRenderShape::RequestID()
{
    if (id_ < 0)
        id_ = shape_ids.RequestID();
    return id_;
}

bool DRenderShape::Process(const RenderInfo_t&, uint32_t) { return false; }

// --- whole mesh ---

void DRenderShape::CopyFrom(const DRenderShape& other)
{
    if (&other == this)
        return;
    vertices_.CopyFrom(other.vertices_);
    edges_.CopyFrom(other.edges_);
    normals_.CopyFrom(other.normals_);
    vectors_.CopyFrom(other.vectors_);
    shape_flags_ = other.shape_flags_;
    content_ = other.content_;
    material_ = other.material_;
    word_ = other.word_;
    source_ = nullptr;
    // Sets the face count first so that this mesh has face records of its own; the loop then
    // copies the values into them, and the two meshes share no face.
    SetFaceCount(other.faces_.Count());
    for (int32_t i = 0; i < faces_.Count(); ++i)
        *faces_[i] = *other.faces_[i];
    // SetFaceCount has just cleared the sorted flag and may have changed CF_FACES, so both words
    // are taken from the source again. Changed then drops SF_OPTIMIZED, so a copy keeps its sorted
    // state but does not count as optimised.
    content_ = other.content_;
    shape_flags_ = other.shape_flags_;
    UpdateBases();
    Changed();
}

void DRenderShape::Clear()
{
    vertices_.Free();
    edges_.Free();
    normals_.Free();
    vectors_.Free();
    for (int32_t i = 0; i < faces_.Count(); ++i)
        DFace::Delete(faces_[i]);
    faces_.Free();
    content_ = 0;
    shape_flags_ = 0;
    source_ = nullptr;
    material_ = 0;
    word_ = 0;
    UpdateBases();
    NewVersion();
}

// Unlike Clear, this keeps the material, the word and SF_DIRECT, along with the capacity, so a
// mesh that is refilled often avoids new allocations.
void DRenderShape::Empty()
{
    vertices_.Resize(0, 0);
    edges_.Resize(0, 0);
    normals_.Resize(0, 0);
    vectors_.Resize(0, 0);
    for (int32_t i = 0; i < faces_.Count(); ++i)
        DFace::Delete(faces_[i]);
    faces_.Resize(0, 0);
    content_ = 0;
    shape_flags_ &= ~(SF_SORTED | SF_OPTIMIZED);
    UpdateBases();
    NewVersion();
}

// --- counts ---

bool DRenderShape::SetVertexCount(int32_t n)
{
    if (n > kMaxItems)
        return Refuse("corners", n);
    const int32_t old = vertices_.Count();
    if (!vertices_.Resize(n, 0))
        return false;
    // Resize fills only storage beyond the old capacity. After going from 10 corners to 4 and back
    // to 8, slots 4 to 7 would still hold the old corners without this.
    if (n > old)
        std::memset(static_cast<void*>(vertices_.Data() + old), 0, sizeof(DVertex) * static_cast<size_t>(n - old));
    content_ = n > 0 ? (content_ | CF_VERTICES) : (content_ & ~CF_VERTICES);
    UpdateBases();
    Changed();
    return true;
}

bool DRenderShape::SetNormalCount(int32_t n)
{
    if (n > kMaxItems)
        return Refuse("normals", n);
    // A float made of all-ones bytes is a NaN, so new storage does not hold usable normals until
    // something writes them. Slots within the old capacity keep their earlier values.
    if (!normals_.Resize(n, 0xFF))
        return false;
    // With no normals left, the face and vertex normal flags must go too; otherwise the
    // recalculating methods would write through old numbers instead of appending normals.
    content_ = n > 0 ? (content_ | CF_NORMALS) : (content_ & ~(CF_NORMALS | CF_FACE_NORMALS | CF_VERTEX_NORMALS));
    UpdateBases();
    Changed();
    return true;
}

bool DRenderShape::SetVectorCount(int32_t n)
{
    if (n > kMaxItems)
        return Refuse("positions", n);
    if (!vectors_.Resize(n, 0xFF))
        return false;
    content_ = n > 0 ? (content_ | CF_VECTORS) : (content_ & ~CF_VECTORS);
    UpdateBases();
    Changed();
    return true;
}

bool DRenderShape::SetEdgeCount(int32_t n)
{
    if (n > kMaxItems)
        return Refuse("edges", n);
    if (!edges_.Resize(n, 0))
        return false;
    content_ = n > 0 ? (content_ | CF_EDGES) : (content_ & ~CF_EDGES);
    UpdateBases();
    Changed();
    return true;
}

bool DRenderShape::SetFaceCount(int32_t n)
{
    if (n < 0)
        n = 0;
    const int32_t old = faces_.Count();
    // Surplus faces go back before the array shrinks, since afterwards their pointers are out of
    // reach. bases_ needs no refresh here because it holds no faces.
    for (int32_t i = n; i < old; ++i)
        DFace::Delete(faces_[i]);
    if (n < old)
        faces_.Resize(n, 0);
    for (int32_t i = old; i < n; ++i)
        if (!faces_.Add(DFace::New()))
            break;
    content_ = faces_.Count() > 0 ? (content_ | CF_FACES) : (content_ & ~CF_FACES);
    shape_flags_ &= ~(SF_SORTED | SF_OPTIMIZED);
    NewVersion();
    return faces_.Count() == n;
}

// --- building ---

int32_t DRenderShape::AddVertex(const Vector3& position)
{
    // With 65,535 items the next one still gets number 65535, the highest that fits in 16 bits; at
    // 65,536 the call is refused. Both arrays are checked because they may differ in length.
    if (vertices_.Count() >= kMaxItems || vectors_.Count() >= kMaxItems) {
        Refuse("corners", int64_t{std::max(vertices_.Count(), vectors_.Count())} + 1);
        return -1;
    }
    DVertex corner;
    // The number is taken before the append, when the count equals the index the position is about
    // to get.
    corner.vectorNo = static_cast<uint16_t>(vectors_.Count());
    if (!vectors_.Add(position))
        return -1;
    if (!vertices_.Add(corner)) {
        // Takes the position back out, so a failed call leaves no position without its corner.
        vectors_.Resize(vectors_.Count() - 1, 0);
        return -1;
    }
    content_ |= CF_VECTORS | CF_VERTICES;
    UpdateBases();
    Changed();
    return vertices_.Count() - 1;
}

int32_t DRenderShape::AddEdge(const Vector3& a, const Vector3& b)
{
    const int32_t first = AddVertex(a);
    const int32_t second = first >= 0 ? AddVertex(b) : -1;
    if (second < 0)
        return -1;
    return AddEdge(first, second);
}

// The numbers are narrowed to 16 bits unchecked, so the caller must pass existing corners. The new
// edge names no faces.
int32_t DRenderShape::AddEdge(int32_t a, int32_t b)
{
    if (edges_.Count() >= kMaxItems) {
        Refuse("edges", int64_t{edges_.Count()} + 1);
        return -1;
    }
    DEdge edge;
    edge.a = static_cast<uint16_t>(a);
    edge.b = static_cast<uint16_t>(b);
    if (!edges_.Add(edge))
        return -1;
    // A hand-made edge means the list is no longer purely the result of BuildEdges or
    // BuildVectorEdges, so both of those marks are dropped.
    content_ = (content_ | CF_EDGES) & ~(CF_EDGES_VERTICES | CF_EDGES_VECTORS);
    UpdateBases();
    Changed();
    return edges_.Count() - 1;
}

// The mesh owns the returned face. The pointer survives growth and sorting of the array, which
// move pointers and not faces, until the face is removed or the mesh goes.
DFace* DRenderShape::AddFace()
{
    DFace* face = DFace::New();
    if (!faces_.Add(face)) {
        DFace::Delete(face);
        return nullptr;
    }
    content_ |= CF_FACES;
    shape_flags_ &= ~(SF_SORTED | SF_OPTIMIZED);
    NewVersion();
    return face;
}

DFace* DRenderShape::AddFace(int32_t a, int32_t b, int32_t c)
{
    DFace* face = AddFace();
    if (face)
        face->SetVertices(a, b, c);
    return face;
}

void DRenderShape::SetVertexAlpha(float alpha)
{
    for (int32_t i = 0; i < vertices_.Count(); ++i)
        vertices_[i].alpha = alpha;
    content_ |= CF_ALPHA;
    Changed();
}

void DRenderShape::SetVertexColor(const DColor& color)
{
    for (int32_t i = 0; i < vertices_.Count(); ++i) {
        vertices_[i].r = color.r;
        vertices_[i].g = color.g;
        vertices_[i].b = color.b;
    }
    content_ |= CF_COLORS;
    Changed();
}

// Writes through GetVertices, GetVectors and the like are not noticed by the mesh. Without this
// call the version would stay the same and SF_OPTIMIZED would remain set.
void DRenderShape::Invalidate() { Changed(); }

// --- transforms ---

void DRenderShape::TransformVectors(const DTransform& t)
{
    t.TransformPoints(vectors_.Data(), vectors_.Count());
    Changed();
}

void DRenderShape::TransformNormals(const DTransform& t)
{
    t.TransformNormals(normals_.Data(), normals_.Count());
    Changed();
}

void DRenderShape::BackTransformVectors(const DTransform& t)
{
    t.BackTransformPoints(vectors_.Data(), vectors_.Count());
    Changed();
}

void DRenderShape::BackTransformNormals(const DTransform& t)
{
    t.BackTransformNormals(normals_.Data(), normals_.Count());
    Changed();
}

void DRenderShape::Transform(const DTransform& t)
{
    TransformVectors(t);
    TransformNormals(t);
}

void DRenderShape::BackTransform(const DTransform& t)
{
    BackTransformVectors(t);
    BackTransformNormals(t);
}

// --- faces and normals ---

void DRenderShape::FlipFaces()
{
    for (int32_t i = 0; i < faces_.Count(); ++i)
        faces_[i]->Flip();
    Changed();
}

// Without faces nothing is appended, but the normals are still marked valid. When appending,
// numbers follow the existing normals: with 8 normals and 12 faces, the faces get 8 to 19.
bool DRenderShape::RecalcFaceNormals()
{
    if (content_ & CF_FACE_NORMALS) {
        for (int32_t i = 0; i < faces_.Count(); ++i)
            faces_[i]->UpdateNormal(bases_);
    } else if (faces_.Count() > 0) {
        const int32_t old = normals_.Count();
        // Face normal numbers end below 0xFFFF, which means "none".
        if (int64_t{old} + faces_.Count() > DFace::NO_NORMAL)
            return Refuse("face normals", int64_t{old} + faces_.Count());
        if (!normals_.Resize(old + faces_.Count(), 0xFF))
            return false;
        // Resize may have moved the normals, and UpdateNormal writes through bases_, so the spans
        // must be renewed before the loop.
        UpdateBases();
        for (int32_t i = 0; i < faces_.Count(); ++i) {
            faces_[i]->SetNormal(old + i);
            faces_[i]->UpdateNormal(bases_);
        }
        content_ |= CF_NORMALS | CF_FACE_NORMALS;
    }
    content_ |= CF_NORMALS_VALID;
    Changed();
    return true;
}

// Existing face normals are used as they stand and are not recomputed here. After moving
// positions, call RecalcFaceNormals first.
bool DRenderShape::RecalcVertexNormals()
{
    if (content_ & CF_SMOOTHING)
        return ApplySmoothingGroups();
    if (!(content_ & CF_VERTEX_NORMALS)) {
        const int32_t old = normals_.Count();
        if (int64_t{old} + vertices_.Count() > kMaxItems)
            return Refuse("normals", int64_t{old} + vertices_.Count());
        if (!normals_.Resize(old + vertices_.Count(), 0xFF))
            return false;
        for (int32_t i = 0; i < vertices_.Count(); ++i)
            vertices_[i].normalNo = static_cast<uint16_t>(old + i);
        content_ |= CF_NORMALS | CF_VERTEX_NORMALS;
        UpdateBases();
    }
    // Missing face normals are appended behind the corner normals just added, so the corner
    // numbers assigned above stay valid.
    if (!(content_ & CF_FACE_NORMALS) && !RecalcFaceNormals())
        return false;
    const int32_t n = vertices_.Count();
    std::vector<int32_t> counts(static_cast<size_t>(n), 0);
    const auto normal_of = [&](int32_t vertex) -> Vector3* {
        const int32_t k = vertices_[vertex].normalNo;
        return k < normals_.Count() ? &normals_[k] : nullptr;
    };
    // Fresh storage holds NaN bytes and old storage holds earlier results, so each sum has to
    // start from zero. Corners that no face uses keep this zero normal.
    for (int32_t i = 0; i < n; ++i)
        if (Vector3* normal = normal_of(i))
            *normal = Vector3(0.0f, 0.0f, 0.0f);
    for (int32_t f = 0; f < faces_.Count(); ++f) {
        const DFace& face = *faces_[f];
        // The average is unweighted. A corner shared by faces with normals (0,0,1) and (1,0,0)
        // ends with (0.5,0,0.5), whose length is about 0.71.
        const Vector3 fn = face.GetNormal(bases_);
        for (int32_t c = 0; c < face.GetNumVertices(); ++c) {
            const int32_t v = face.GetVertexNo(c);
            if (v >= n)
                continue;
            if (Vector3* normal = normal_of(v)) {
                *normal += fn;
                ++counts[static_cast<size_t>(v)];
            }
        }
    }
    for (int32_t i = 0; i < n; ++i)
        if (counts[static_cast<size_t>(i)] > 0)
            if (Vector3* normal = normal_of(i))
                *normal = *normal / static_cast<float>(counts[static_cast<size_t>(i)]);
    content_ |= CF_NORMALS_VALID;
    Changed();
    return true;
}

bool DRenderShape::ApplySmoothingGroups()
{
    const int32_t faces = faces_.Count();
    int32_t corners = 0;
    for (int32_t f = 0; f < faces; ++f)
        corners += faces_[f]->GetNumVertices();
    // Both limits are checked before anything changes. A mesh of triangles without face normals
    // fits up to 16,384 faces: 16,384 face normals and 49,152 corner normals make exactly 65,536.
    const int64_t normals_after =
        (content_ & CF_FACE_NORMALS ? int64_t{normals_.Count()} : int64_t{faces}) + corners;
    if (corners > kMaxItems)
        return Refuse("corners", corners);
    if (normals_after > kMaxItems)
        return Refuse("normals", normals_after);

    if (!(content_ & CF_FACE_NORMALS)) {
        // The old corner normals are about to be replaced anyway. Dropping them lets the face
        // normals take numbers 0 up to the face count less one.
        normals_.Resize(0, 0);
        content_ &= ~(CF_FACE_NORMALS | CF_VERTEX_NORMALS);
        UpdateBases();
        if (!RecalcFaceNormals())
            return false;
    }
    // Room for all corner normals is made now, so the unchecked appends below cannot fail or move
    // the storage that bases_ points to.
    if (!normals_.Reserve(static_cast<int32_t>(normals_after), 0xFF))
        return false;
    UpdateBases();

    // Faces by the positions their corners stand on, in face order.
    std::unordered_map<int32_t, std::vector<int32_t>> faces_at;
    for (int32_t f = 0; f < faces; ++f) {
        const DFace& face = *faces_[f];
        for (int32_t c = 0; c < face.GetNumVertices(); ++c) {
            std::vector<int32_t>& list = faces_at[face.GetVectorNo(bases_, c)];
            // Faces arrive in order, so comparing with the last entry is enough to list a face
            // once even if two of its corners stand on one position. A second entry would count
            // its normal twice.
            if (list.empty() || list.back() != f)
                list.push_back(f);
        }
    }

    // New corners are gathered apart, because GetVertex still reads the old ones through bases_
    // until every face has been handled.
    DMeshArray<DVertex> fresh;
    fresh.Reserve(corners, 0);
    std::vector<Vector3> face_normals(static_cast<size_t>(faces));
    for (int32_t f = 0; f < faces; ++f)
        face_normals[static_cast<size_t>(f)] = faces_[f]->GetNormal(bases_);
    for (int32_t f = 0; f < faces; ++f) {
        DFace& face = *faces_[f];
        face.SetFlags(face.GetFlags() | DFace::FLAG_SMOOTHED | DFace::FLAG_VERTEX_NORMALS);
        for (int32_t c = 0; c < face.GetNumVertices(); ++c) {
            DVertex corner = face.GetVertex(bases_, c);
            Vector3 normal = face_normals[static_cast<size_t>(f)];
            // Groups are bit masks. Faces with 0x1 and 0x3 share a bit and blend, while 0x1 and
            // 0x2 keep a hard edge between them. A face with group 0 blends with none and keeps
            // its own normal at each corner.
            for (int32_t k : faces_at[corner.vectorNo])
                if (k != f && (faces_[k]->GetSmoothingGroup() & face.GetSmoothingGroup()) != 0)
                    normal += face_normals[static_cast<size_t>(k)];
            corner.normalNo = static_cast<uint16_t>(normals_.Count());
            normals_.Add(normal);
            fresh.Add(corner);
        }
    }
    for (int32_t i = faces; i < normals_.Count(); ++i)
        normals_[i] = Unit(normals_[i]);
    // Walks faces and corners in the same order that filled the new array, so a running number is
    // enough: full triangles get 0, 1, 2, then 3, 4, 5.
    int32_t next = 0;
    for (int32_t f = 0; f < faces; ++f) {
        DFace& face = *faces_[f];
        int32_t numbers[3] = {0, 0, 0};
        for (int32_t c = 0; c < face.GetNumVertices(); ++c)
            numbers[c] = next++;
        const int32_t count = face.GetNumVertices();
        face.ClearVertices();
        for (int32_t c = 0; c < count; ++c)
            face.AddVertex(numbers[c]);
    }
    // Corners that no face named are gone after this, since only face corners were gathered.
    vertices_.CopyFrom(fresh);
    content_ |= CF_NORMALS_VALID | CF_VERTEX_NORMALS | CF_NORMALS | CF_VERTICES;
    UpdateBases();
    // Welds the split corners again. A hard-edged cube of 12 triangles enters with 36 corners and,
    // if mapping values agree, leaves with 24: three normals at each of 8 positions. Optimize also
    // takes the new version.
    Optimize();
    return true;
}

Vector3 DRenderShape::GetFaceNormal(int32_t face) const
{
    const DFace* f = GetFace(face);
    return f ? f->GetNormal(bases_) : Vector3(0.0f, 0.0f, 0.0f);
}

Vector3 DRenderShape::GetVertexNormal(int32_t vertex) const
{
    if (vertex < 0 || vertex >= vertices_.Count())
        return Vector3(0.0f, 0.0f, 0.0f);
    // A corner's normal number starts at 0 even when the mesh has no normals, so it has to be
    // checked against the count.
    const int32_t k = vertices_[vertex].normalNo;
    return k < normals_.Count() ? normals_[k] : Vector3(0.0f, 0.0f, 0.0f);
}

// --- tidying ---

void DRenderShape::Optimize()
{
    // Positions and normals must be welded before corners, because corners are matched by exact
    // numbers: two corners on equal but separately stored positions would otherwise never merge.
    const std::vector<uint16_t> vectors = WeldVectors(vectors_);
    for (int32_t i = 0; i < vertices_.Count(); ++i) {
        DVertex& v = vertices_[i];
        if (v.vectorNo < vectors.size())
            v.vectorNo = vectors[v.vectorNo];
    }
    // After welding, corner i no longer stands on position i, so direct numbering ends here.
    // bases_ learns of it at the UpdateBases below, and nothing reads bases_ before then.
    shape_flags_ &= ~SF_DIRECT;

    const std::vector<uint16_t> normals = WeldVectors(normals_);
    for (int32_t i = 0; i < vertices_.Count(); ++i) {
        DVertex& v = vertices_[i];
        if (v.normalNo < normals.size())
            v.normalNo = normals[v.normalNo];
    }
    for (int32_t f = 0; f < faces_.Count(); ++f) {
        DFace& face = *faces_[f];
        const int32_t n = face.GetNormalNo();
        if (n != DFace::NO_NORMAL && static_cast<size_t>(n) < normals.size()) {
            // The flags are put back after SetNormal, so giving a face a new number for the same
            // normal leaves its flags as they were.
            const uint32_t flags = face.GetFlags();
            face.SetNormal(normals[static_cast<size_t>(n)]);
            face.SetFlags(flags);
        }
    }

    // Corners: the same position and normal, and mapping values within 2^-16.
    const int32_t n = vertices_.Count();
    std::vector<uint16_t> corner(static_cast<size_t>(n));
    std::unordered_map<uint32_t, std::vector<int32_t>> by_key;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const DVertex v = vertices_[i];
        // Position and normal numbers share one 32-bit key: position 3 with normal 5 gives
        // 0x00030005. Alpha and colour are not compared; the first corner of a match keeps its
        // own.
        std::vector<int32_t>& same = by_key[uint32_t{v.vectorNo} << 16 | v.normalNo];
        int32_t match = -1;
        for (int32_t k : same)
            if (Same(vertices_[k].u, v.u) && Same(vertices_[k].v, v.v)) {
                match = k;
                break;
            }
        if (match < 0) {
            vertices_[kept] = v;
            same.push_back(kept);
            match = kept++;
        }
        corner[static_cast<size_t>(i)] = static_cast<uint16_t>(match);
    }
    // If nothing merged, each corner kept its number and the faces are already right.
    if (kept != n) {
        for (int32_t f = 0; f < faces_.Count(); ++f) {
            DFace& face = *faces_[f];
            const int32_t count = face.GetNumVertices();
            int32_t numbers[3] = {0, 0, 0};
            for (int32_t c = 0; c < count; ++c) {
                const int32_t old = face.GetVertexNo(c);
                // A corner number past the end of the array has no entry in the map and is carried
                // over unchanged.
                numbers[c] = old < n ? corner[static_cast<size_t>(old)] : old;
            }
            face.ClearVertices();
            for (int32_t c = 0; c < count; ++c)
                face.AddVertex(numbers[c]);
        }
    }
    vertices_.Resize(kept, 0);
    vertices_.CutCapacity();

    content_ &= ~CF_FIRST_LAST;
    OptimizeMaterials();
    UpdateBases();
    // NewVersion and not Changed, which would clear the optimised flag. The flag is set last,
    // after every step that alters the mesh.
    NewVersion();
    shape_flags_ |= SF_OPTIMIZED;
}

void DRenderShape::OptimizeMaterials()
{
    const int32_t n = faces_.Count();
    if (n == 0)
        return;
    // A stable sort keeps the faces of one material in their earlier order. Only pointers move, so
    // a held DFace pointer stays good while its face number may change.
    std::stable_sort(faces_.Data(), faces_.Data() + n,
                     [](const DFace* a, const DFace* b) { return a->GetMaterial() < b->GetMaterial(); });
    // After sorting, equal first and last materials mean that all faces share one. The mesh adopts
    // it only if it has no material of its own yet.
    if (material_ == 0 && faces_[0]->GetMaterial() == faces_[n - 1]->GetMaterial())
        material_ = faces_[0]->GetMaterial();
    shape_flags_ |= SF_SORTED;
}

void DRenderShape::MakeSimple()
{
    const int32_t n = vertices_.Count();
    if (n == 0)
        return;
    // Several corners may name one position, so writing in place would destroy values still
    // needed. With position numbers 2, 0, 2, 1 the new array holds old positions 2, 0, 2, 1, and
    // the corners become 0 to 3. A failed allocation returns before anything is changed.
    DMeshArray<Vector3> own;
    if (!own.Resize(n, 0))
        return;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = vertices_[i].vectorNo;
        own[i] = k < vectors_.Count() ? vectors_[k] : Vector3(0.0f, 0.0f, 0.0f);
        vertices_[i].vectorNo = static_cast<uint16_t>(i);
    }
    vectors_.CopyFrom(own);
    if (content_ & CF_NORMALS) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = vertices_[i].normalNo;
            own[i] = k < normals_.Count() ? normals_[k] : Vector3(0.0f, 0.0f, 0.0f);
            vertices_[i].normalNo = static_cast<uint16_t>(i);
        }
        normals_.CopyFrom(own);
        // The normal array now follows corner order, so the faces' old normal numbers no longer
        // lead to their normals. Clearing the flag makes the next RecalcFaceNormals append new
        // ones.
        content_ &= ~CF_FACE_NORMALS;
    }
    shape_flags_ |= SF_DIRECT;
    UpdateBases();
    Changed();
}

// Each side is walked from the previous corner to the current one. Faces (0,1,2) and (2,1,3) give
// five edges: the first walks 1 to 2, the second walks 2 to 1, finds that edge and enters itself
// as face2.
bool DRenderShape::BuildEdgesOver(bool vectors)
{
    const int32_t faces = faces_.Count();
    // Face numbers end below 0xFFFF ("no face").
    if (faces > DEdge::NO_FACE)
        return Refuse("faces for edges", faces);
    edges_.Resize(0, 0);
    std::unordered_map<uint32_t, int32_t> walked; // (from, to) -> edge
    for (int32_t f = 0; f < faces; ++f) {
        DFace& face = *faces_[f];
        const int32_t count = face.GetNumVertices();
        for (int32_t c = 0; c < count; ++c) {
            // The first corner's predecessor is the last, which closes the loop. Edge slot c
            // therefore holds the side that ends at corner c.
            const int32_t p = c == 0 ? count - 1 : c - 1;
            const uint32_t at = vectors ? static_cast<uint32_t>(face.GetVectorNo(bases_, c)) : face.GetVertexNo(c);
            const uint32_t before =
                vectors ? static_cast<uint32_t>(face.GetVectorNo(bases_, p)) : face.GetVertexNo(p);
            int32_t edge;
            // Looks for the side walked the opposite way, as a neighbour with the same winding
            // does. A face that walks it in the same direction gets an edge of its own.
            const auto back = walked.find(at << 16 | before);
            if (back != walked.end()) {
                edge = back->second;
                edges_[edge].face2 = static_cast<uint16_t>(f);
            } else {
                if (edges_.Count() >= kMaxItems) {
                    edges_.Resize(0, 0);
                    UpdateBases();
                    return Refuse("edges", int64_t{kMaxItems} + 1);
                }
                DEdge e;
                e.a = static_cast<uint16_t>(before);
                e.b = static_cast<uint16_t>(at);
                e.face1 = static_cast<uint16_t>(f);
                edges_.Add(e);
                edge = edges_.Count() - 1;
                walked.emplace(before << 16 | at, edge);
            }
            face.SetEdgeNo(c, edge);
        }
    }
    content_ |= CF_EDGES;
    content_ &= ~(CF_EDGES_VERTICES | CF_EDGES_VECTORS);
    content_ |= vectors ? CF_EDGES_VECTORS : CF_EDGES_VERTICES;
    UpdateBases();
    return true;
}

bool DRenderShape::BuildEdges() { return BuildEdgesOver(false); }

bool DRenderShape::BuildVectorEdges() { return BuildEdgesOver(true); }

// The range itself is not stored, only whether it is usable: (0,5) and (-1,5) set the flag,
// (-1,-1) and (5,2) clear it.
void DRenderShape::SetFirstLast(int32_t first, int32_t last)
{
    if (first <= last && !(first < 0 && last < 0))
        content_ |= CF_FIRST_LAST;
    else
        content_ &= ~CF_FIRST_LAST;
}
