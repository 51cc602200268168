/*
 * Answers the shape queries for a sphere in closed form and draws it as a subdivided icosahedron.
 * SetRadius keeps the radius and its square together and clears the valid bit, so radius changes
 * have to go through it. Render builds the positions when they are missing or out of date, and the
 * normals, texture coordinates and indices once per vertex object. Positions are stored as
 * corners, then edge points, then face interiors, and LatticeIndex has to follow exactly the order
 * in which _UpdateVectors fills them.
 */
#include "core/scene/XoSphere.h"

#include <cmath>
#include <numbers>

#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoBox.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

using zephTypes::DFrustum;
using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Matrix33;
using zephTypes::Plane3;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoSphere, XoShape, "Sphere shape", "zeph 3D")

XoSphere::XoSphere(float radius) { SetRadius(radius); }

// The base copies the valid bit too, but this sphere has no vertices yet; SetRadius clears the bit
// again. A null source gives the radius 0.5.
XoSphere::XoSphere(const XoSphere* other) : XoShape(other) { SetRadius(other ? other->radius_ : 0.5f); }

XoSphere::XoSphere(const XoBox* box) : XoShape(box)
{
    // Half the box's diagonal reaches its corners: half dimensions (1, 2, 2) give radius 3. The
    // pivot comes along with the shape part.
    SetRadius(box ? box->GetHalfDimensions().Length() : 0.5f);
}

XoSphere::~XoSphere() = default;

void XoSphere::SetRadius(float radius)
{
    radius_ = radius;
    // The point, line and height tests compare against this square, so it must change together
    // with the radius.
    radius2_ = radius * radius;
    _Invalidate();
    // Bounds already computed take the new radius at once, so that nobody
    // reads the old one before the positions are refilled.
    if (bounds_t* b = vertices_ ? vertices_->GetBounds() : nullptr) {
        const Vector3 r(radius, radius, radius);
        b->min = GetPivot() - r;
        b->max = GetPivot() + r;
        b->radius = radius;
    }
}

void XoSphere::SetRenderQuality(int32_t quality)
{
    // An unchanged quality returns here, so vertices already built are kept.
    if (quality <= 0 || quality == quality_)
        return;
    if (quality > kMaxQuality) {
        const std::string text = "Sphere render quality " + std::to_string(quality) + " refused: more than " +
                                 std::to_string(kMaxVertexCount) + " vertices";
        zeph_Error(text.c_str(), this);
        return;
    }
    quality_ = quality;
    // Vertex count and indices both depend on the quality, so the whole object is dropped and the
    // next Render starts afresh.
    vertices_ = nullptr;
    _Invalidate();
}

void XoSphere::FromVectors(const Vector3* points, int n)
{
    if (!points || n <= 0)
        return;
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; ++i)
        sum += points[i];
    // The centre is the mean of the points, so the sphere encloses them but need not be the
    // smallest. Points at x = 0, 0 and 3 give centre 1 and radius 2, where 1.5 would be enough.
    const Vector3 centre = sum * (1.0f / static_cast<float>(n));
    float radius2 = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float s = (points[i] - centre).SqrLength();
        if (s > radius2)
            radius2 = s;
    }
    SetRadius(std::sqrt(radius2));
    SetPivot(centre);
}

// --- measures ---

double XoSphere::CalcVolume()
{
    // Widened before multiplying, so a radius such as 1e13, whose cube exceeds the float range,
    // still gives a finite volume.
    const double r = radius_;
    return r * r * (4.0 * std::numbers::pi / 3.0) * r;
}

double XoSphere::CalcArea()
{
    const double r = radius_;
    return 4.0 * std::numbers::pi * r * r;
}

void XoSphere::UpdateCWMatrix()
{
    // A sphere's cross section is the same disc from each side, so this replaces the general sixth
    // of the surface: about 3.14 instead of 2.09 for radius 1.
    const float d = static_cast<float>(std::numbers::pi * radius_ * radius_);
    cw_ = Matrix33(d, 0, 0, 0, d, 0, 0, 0, d);
}

// --- queries ---

Vector3 XoSphere::GetSupport(const Vector3& d)
{
    // The direction need not have unit length. For radius 10, (3, 0, 4) has length 5 and is scaled
    // by 2 to (6, 0, 8). A direction too short to normalise reliably gives the centre.
    const float s = d.SqrLength();
    if (s <= 0.00001f)
        return Vector3(0.0f, 0.0f, 0.0f);
    return d * (radius_ / std::sqrt(s));
}

Vector3 XoSphere::GetNormal(const Vector3& p)
{
    // The pivot is not subtracted here, so p counts as an offset from the centre. Near the centre
    // there is no direction, and the answer is the zero vector.
    const double l = p.SqrLength();
    if (zephTypes::_feqz(l - 1.0))
        return p; // unit length already
    if (l < 0.00001)
        return Vector3(0.0f, 0.0f, 0.0f);
    return p.Normalized();
}

Vector3 XoSphere::GetClosestPoint(const Vector3& p)
{
    const Vector3 q = p - GetPivot();
    const float s = q.SqrLength();
    // Points inside or on the surface are their own closest point. Outside, s is greater than
    // zero, so the division is sound: with centre 0 and radius 2, (6, 0, 0) gives (2, 0, 0).
    if (s > radius2_)
        return GetPivot() + q * (radius_ / std::sqrt(s));
    return p;
}

double XoSphere::GetMaxY(const Vector3& p)
{
    const Vector3& P = GetPivot();
    const double dx = p.x - P.x, dz = p.z - P.z;
    const double s = dx * dx + dz * dz;
    // The vertical line through p misses the sphere, so there is no height. Past this test the
    // root below is never taken of a negative number; p.y plays no part.
    if (s > radius2_)
        return kLowestDouble;
    return P.y + std::sqrt(radius2_ - s);
}

XoBox* XoSphere::GetBoundingBox() { return new XoBox(this); }

// --- tests ---

intersect_t XoSphere::CheckWithPoint(const Vector3& point, const DTransform* t)
{
    // The point is brought into shape space instead of placing the sphere, so a deforming
    // transform needs no separate case. A point exactly on the surface counts as inside.
    const Vector3 q = (t ? t->BackTransformPoint(point) : point) - GetPivot();
    return q.SqrLength() <= radius2_ ? 2 : 1;
}

intersect_t XoSphere::CheckWithHalfspace(const Plane3& plane, const DTransform* t)
{
    if (t)
        return 0;
    // Signed distance from the centre to the plane, positive on the inner side, for a normal of
    // unit length. With normal (1, 0, 0), d = 5, centre x = 1 and radius 2 it is 4, so the sphere
    // is inside; touching counts as intersecting.
    const float s = HasPivot() ? plane.d - (plane.normal ^ GetPivot()) : plane.d;
    if (s > radius_)
        return 2;
    if (s < -radius_)
        return 1;
    return 3;
}

void XoSphere::Place(const DTransform* t, Vector3& centre, float& radius) const
{
    centre = GetPivot();
    radius = radius_;
    if (!t)
        return;
    centre = t->TransformPoint(centre);
    // Rotation and translation keep the radius. Under a deformation the longest matrix row scales
    // it, so scales of 1, 3 and 2 along the axes triple the radius and the result encloses the
    // stretched sphere.
    if (t->HasDeformation()) {
        const Matrix33& m = t->GetMatrix();
        float longest = 0.0f;
        for (const Vector3& row : m.m)
            longest = row.SqrLength() > longest ? row.SqrLength() : longest;
        radius = radius_ * std::sqrt(longest);
    }
}

intersect_t XoSphere::CheckAgainstFrustum(const DFrustum& frustum, const DTransform* t, uint32_t* plane_mask)
{
    // Tested before Place, so a sphere with no plane left to test costs no transform.
    if (((plane_mask ? *plane_mask : kAllPlanes) & frustum.GetEnableMask()) == 0)
        return 2;
    Vector3 c;
    float rho = 0.0f;
    Place(t, c, rho);
    return CheckPlacedAgainstFrustum(c, rho, frustum, plane_mask);
}

// Works on a centre and radius already in the frustum's space, so it neither moves planes nor uses
// the scratch frustum. The mask is read and written in the same way as in the base class.
intersect_t XoSphere::CheckPlacedAgainstFrustum(const Vector3& c, float rho, const DFrustum& frustum,
                                                uint32_t* plane_mask)
{
    uint32_t active = (plane_mask ? *plane_mask : kAllPlanes) & frustum.GetEnableMask();
    if (active == 0)
        return 2;
    intersect_t result = 2;
    const int planes = frustum.NumPlanes() < 32 ? frustum.NumPlanes() : 32;
    for (int i = 0; i < planes; ++i) {
        if (!(active & (1u << i)))
            continue;
        const Plane3& plane = frustum.GetPlane(i);
        const float s = plane.d - (plane.normal ^ c);
        if (s > rho) {
            // Wholly on the inner side of this plane, so the levels below need not test it again.
            active &= ~(1u << i);
        } else if (s < -rho) {
            if (plane_mask)
                *plane_mask = kMaskOutside;
            return 1;
        } else {
            result = 3;
        }
    }
    if (plane_mask)
        *plane_mask = result == 2 ? kMaskInside : active;
    return result;
}

namespace {

// Terms of |o + t d - P|^2 = r^2: b = (o - P) . d, a = d . d, c = |o - P|^2 - r^2.
struct Quadratic {
    float a, b, c;
};

// The pivot counts in c only when the has-pivot bit is set.
Quadratic LineTerms(const Line3& line, const Vector3& pivot, bool has_pivot, float radius2)
{
    const Vector3 o = line.Pos - pivot;
    const float c = (has_pivot ? o.SqrLength() : line.Pos.SqrLength()) - radius2;
    // Here b is half the usual linear coefficient, so the roots are (-b ± sqrt(b * b - a * c)) /
    // a. Carrying a along lets the direction have a length other than 1.
    return {line.Dir ^ line.Dir, o ^ line.Dir, c};
}

} // namespace

intersect_t XoSphere::CheckWithLine(const Line3& line, const DTransform* t)
{
    if (t)
        return CheckWithLine(LineToShape(line, *t), nullptr);
    const Quadratic q = LineTerms(line, GetPivot(), HasPivot(), radius2_);
    if (q.c < 0.0f)
        return 3; // the origin lies inside
    // A line that only touches the sphere has a discriminant of 0 and counts as a miss. The line
    // runs both ways, so a sphere behind its origin is hit as well.
    return q.b * q.b - q.a * q.c > 0.0f ? 3 : 1;
}

intersect_t XoSphere::CheckWithRay(const Line3& line, float& t, const DTransform* tr)
{
    if (tr)
        return CheckWithRay(LineToShape(line, *tr), t, nullptr);
    const Quadratic q = LineTerms(line, GetPivot(), HasPivot(), radius2_);
    const float D = q.b * q.b - q.a * q.c;
    if (D < -0.00001f)
        return 1;
    if (D < 0.00001f) {
        // Tangent: only a start before the touching point counts.
        const float t0 = -q.b / q.a;
        return t >= t0 ? 1 : 2;
    }
    const float s = std::sqrt(D);
    // Entry and exit parameters. From (-5, 0, 0) along (1, 0, 0), a unit sphere at the origin
    // gives a = 1, b = -5, c = 24 and D = 1, so 4 and 6. A start at t = 0 returns 3 with t = 4, a
    // start at 5 returns 2 with t = 6, and a start at 6 misses.
    const float t1 = (-q.b - s) / q.a, t2 = (s - q.b) / q.a;
    const float tn = t1 < t2 ? t1 : t2, tf = t1 < t2 ? t2 : t1;
    if (t >= tf)
        return 1;
    if (t <= tn) {
        t = tn;
        return 3;
    }
    t = tf;
    return 2;
}

// --- properties ---

void XoSphere::DoAddProperties()
{
    XoShape::DoAddProperties();
    AddProperty("radius")->_Set(radius_);
}

void XoSphere::OnPropertyChanged(DProperty* property)
{
    // The new value is already in the field; SetRadius brings the square, the computed bounds and
    // the valid bit into line with it.
    if (property && property->GetPointer() == &radius_)
        SetRadius(radius_);
    XoShape::OnPropertyChanged(property);
}

// --- stored form ---

bool XoSphere::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoShape::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kSphereSizeChunk, "Sphere Size"))
        return false;
    // Eight bytes, radius and then quality, which ProcessChunk reads in this order.
    const bool ok = stream->WriteFloat(radius_) && stream->WriteInt(quality_);
    return stream->EndChunk() && ok;
}

bool XoSphere::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kSphereSizeChunk)
        return XoShape::ProcessChunk(stream, chunk_id);
    unsigned char bytes[8];
    // Both values are read before either is applied, so a short chunk leaves the sphere unchanged.
    // A quality that SetRenderQuality turns down does not undo the radius.
    if (ReadChunkBytes(stream, bytes, 8)) {
        SetRadius(zephTypes::BitsFloat(zephTypes::GetU32LE(bytes)));
        SetRenderQuality(static_cast<int32_t>(zephTypes::GetU32LE(bytes + 4)));
    }
    return true;
}

// --- render vertices ---

namespace {

// The icosahedron's edges (first endpoint, second endpoint) and faces
// (apex, left, right).
constexpr int kEdges[30][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1},
                               {1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}, {1, 10}, {2, 6}, {3, 7}, {4, 8}, {5, 9},
                               {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 6}, {11, 6}, {11, 7}, {11, 8}, {11, 9},
                               {11, 10}};

struct Face {
    int apex, left, right;
};

// Corner 0 is the top, 1 to 5 the upper ring, 6 to 10 the lower ring and 11 the bottom. The faces
// come in four bands of five: the top fan, those hanging from the upper ring, those standing on
// the lower ring and the bottom fan. Face 7 has k = 2 and the corners 3, 7 and 8.
Face FaceNo(int f)
{
    const int k = f % 5;
    switch (f / 5) {
    case 0:
        return {0, k + 1, (k + 1) % 5 + 1};
    case 1:
        return {k + 1, (k + 4) % 5 + 6, k + 6};
    case 2:
        return {k + 6, (k + 1) % 5 + 1, k + 1};
    default:
        return {11, (k + 1) % 5 + 6, k + 6};
    }
}

// 16-bit indices address at most this many vertices.
constexpr int64_t kMaxVertices = 65536;

// m points between a and b (both of length r) along the great circle.
void Interpolate(const Vector3& a, const Vector3& b, int32_t m, Vector3* out)
{
    double c = static_cast<double>(a ^ b) / a.SqrLength();
    // Rounding can push the cosine just past 1, where acos would give NaN.
    c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
    const double theta = std::acos(c), s = std::sin(theta), step = theta / (m + 1);
    double angle = 0.0;
    for (int32_t k = 0; k < m; ++k) {
        angle += step;
        // The weights keep the length r, which a straight blend would not. The division needs a
        // and b to be neither equal nor opposite, which holds for points on different edges of one
        // face.
        out[k] = (a * static_cast<float>(std::sin(theta - angle)) + b * static_cast<float>(std::sin(angle))) *
                 static_cast<float>(1.0 / s);
    }
}

} // namespace

// Finds the vertex in row i, counted from the apex, and place j, counted from the left edge, with
// 0 <= j <= i <= n. Corners and edge points are shared, so neighbouring faces get the same index
// for them and the surface closes without duplicates.
int32_t XoSphere::LatticeIndex(int f, int32_t i, int32_t j) const
{
    const int32_t n = quality_;
    const Face face = FaceNo(f);
    // The index of the point `m` segments from `from` on the edge from-to.
    const auto on_edge = [n](int from, int to, int32_t m) {
        for (int k = 0; k < 30; ++k) {
            if (kEdges[k][0] == from && kEdges[k][1] == to)
                return 12 + k * (n - 1) + (m - 1);
            // The face runs along the edge against its stored direction, so the count starts from
            // the far end. With n = 4, edge 0 holds 12, 13 and 14: one segment from corner 0 is
            // 12, one segment from corner 1 is 14.
            if (kEdges[k][0] == to && kEdges[k][1] == from)
                return 12 + k * (n - 1) + (n - m - 1);
        }
        return 0;
    };
    if (i == 0)
        return face.apex;
    // The corners have to be caught before the edge cases, since a step of n segments would land
    // on the next edge's first point.
    if (i == n && j == 0)
        return face.left;
    if (i == n && j == n)
        return face.right;
    if (j == 0)
        return on_edge(face.apex, face.left, i);
    if (j == i)
        return on_edge(face.apex, face.right, i);
    if (i == n)
        return on_edge(face.left, face.right, j);
    // Interior points follow the corners and edges, (n - 1)(n - 2) / 2 to a face, row by row. With
    // n = 4 they start at 102, three to a face: in face 0, row 2 place 1 is 102 and row 3 place 2
    // is 104.
    return 12 + 30 * (n - 1) + f * (n - 1) * (n - 2) / 2 + (i - 1) * (i - 2) / 2 + (j - 1);
}

void XoSphere::_UpdateVectors()
{
    const int64_t n = quality_;
    // A closed surface of 20 n² triangles has half as many vertices plus 2: 12 for n = 1, 42 for n
    // = 2. At n = 80 there are 64002, and n = 81 would need 65612, more than 16 bits can index.
    const int64_t count = n * n * 20 / 2 + 2;
    if (count > kMaxVertices)
        return; // a quality from damaged data: nothing to draw
    if (!vertices_)
        vertices_ = new XoVertexData;
    vertices_->SetVertexCount(static_cast<int32_t>(count));
    Vector3* v = vertices_->GetVectors();
    if (!v || vertices_->GetVertexCount() != count)
        return;
    const float r = radius_;
    // The rings lie at height ±r / sqrt(5) with twice that as their radius, which puts their
    // corners at distance r: for r = 1, about 0.447 and 0.894. The lower ring is turned by 36
    // degrees against the upper one.
    const float a = std::sqrt(0.2f) * r, e = 2 * a;
    v[0] = Vector3(0, 0, r);
    for (int k = 0; k < 5; ++k) {
        const double up = k * 2.0 * std::numbers::pi * 0.2, down = (2 * k + 1) * std::numbers::pi * 0.2;
        v[1 + k] = Vector3(e * static_cast<float>(std::cos(up)), e * static_cast<float>(std::sin(up)), a);
        v[6 + k] = Vector3(e * static_cast<float>(std::cos(down)), e * static_cast<float>(std::sin(down)), -a);
    }
    v[11] = Vector3(0, 0, -r);
    const int32_t m = quality_ - 1;
    if (m > 0) {
        // Edges come first, because the rows below run between points on them.
        for (int k = 0; k < 30; ++k)
            Interpolate(v[kEdges[k][0]], v[kEdges[k][1]], m, v + 12 + k * m);
        Vector3* inner = v + 12 + 30 * m;
        // Row i has i - 1 points between its two edge points, so rows start at 2 and the last row,
        // being an edge, is left out. This order is the one LatticeIndex counts by.
        for (int f = 0; f < 20; ++f)
            for (int32_t i = 2; i < quality_; ++i) {
                Interpolate(v[LatticeIndex(f, i, 0)], v[LatticeIndex(f, i, i)], i - 1, inner);
                inner += i - 1;
            }
    }
    // The pivot is added last, since the interpolation works on vectors from the centre.
    for (int64_t i = 0; i < count; ++i)
        v[i] += GetPivot();
    vertices_->InvalidateBounds();
    vertices_->MarkAsChanged(VD_VECTORS);
    _SetValid();
}

void XoSphere::Render(const RenderInfo_t& info)
{
    if (!vertices_ || !_IsValid())
        _UpdateVectors();
    // A quality that built nothing draws nothing.
    if (!vertices_ || !_IsValid())
        return;
    // Zero means that the rest was not built yet. After a change of radius or pivot only the
    // positions are refilled: normals and coordinates depend on the direction from the centre, and
    // the indices on the quality.
    if (vertices_->GetGeomType() == 0)
        _UpdateVertexData();
    DrawRenderVertices(vertices_.get(), info);
}

void XoSphere::_UpdateVertexData()
{
    if (!vertices_ || !_IsValid())
        _UpdateVectors();
    if (!vertices_ || !_IsValid())
        return;
    XoVertexData& vd = *vertices_;
    const int32_t n = quality_;
    const int32_t count = vd.GetVertexCount();
    const Vector3* v = vd.GetVectors();
    Vector3* normals = vd.CreateNormals();
    float* uv = vd.CreateTextureSet(0, 2);
    uint16_t* idx = vd.CreateIndices(60 * n * n);
    // The geometry type stays 0 on this way out, so the next Render tries again.
    if (!v || !normals || !uv || !idx)
        return;
    // Normals and coordinates come from the positions around the centre.
    const Vector3 centre = GetPivot();
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 p = v[i] - centre;
        // u is 0.5 towards +z and 0.25 towards +x, and v runs from 0 at the highest y to 1 at the
        // lowest. The texture's axis is therefore y, while the corners 0 and 11 lie on z.
        uv[2 * i] = static_cast<float>(0.5 - std::atan2(p.x, p.z) / (2 * std::numbers::pi));
        uv[2 * i + 1] = (radius_ - p.y) / (2 * radius_);
        normals[i] = p / radius_;
    }
    int32_t at = 0;
    const auto tri = [&](int32_t p, int32_t q, int32_t r) {
        idx[at++] = static_cast<uint16_t>(p);
        idx[at++] = static_cast<uint16_t>(q);
        idx[at++] = static_cast<uint16_t>(r);
    };
    for (int f = 0; f < 20; ++f)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j) {
                // Each step gives one triangle pointing to the apex and, except at the row's end,
                // one pointing away, with the same turning sense. That makes n² to a face and
                // fills the 60 n² indices exactly.
                tri(LatticeIndex(f, i, j), LatticeIndex(f, i + 1, j + 1), LatticeIndex(f, i + 1, j));
                if (j < i)
                    tri(LatticeIndex(f, i, j), LatticeIndex(f, i, j + 1), LatticeIndex(f, i + 1, j + 1));
            }
    vd.SetGeomType(VD_GEOM_TRIANGLES);
    vd.MarkAsChanged();
}
