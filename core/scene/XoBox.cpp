/*
 * Keeps a box as a size and half size about the shape's pivot, and draws, measures, tests and
 * stores it. SetDimensions marks the derived data stale, and UpdateCorners rebuilds the eight
 * corners, plus the render vertices if there are any, when a later query or draw needs them.
 * Half-space and frustum tests carry the corners through the transform and classify them, while
 * point and ray tests bring the query into the box's own space instead. Corners transformed for
 * the frustum test are cached separately and dropped when the size or the corners change.
 */
#include "core/scene/XoBox.h"

#include <algorithm>
#include <cmath>

#include "core/render/XoVertexData.h"
#include "core/scene/XoSphere.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

using zephTypes::DFrustum;
using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Matrix33;
using zephTypes::Plane3;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoBox, XoShape, "Box shape", "zeph 3D")

namespace {

// 2 when every corner is inside the plane, 3 when some are, 1 when none.
intersect_t ClassifyCorners(const Vector3* corners, const Plane3& plane)
{
    // A corner exactly on the plane counts as inside. With a normal of +y and d = 1, a box from y
    // = 0 to 2 has four corners inside and gives 3.
    int inside = 0;
    for (int i = 0; i < 8; ++i)
        if ((plane.normal ^ corners[i]) <= plane.d)
            ++inside;
    return inside == 8 ? 2 : (inside > 0 ? 3 : 1);
}

// The plane-mask protocol on corners; `active` comes back as the new mask.
intersect_t Box_CheckAgainstFrustum(const Vector3* corners, const DFrustum& frustum, uint32_t& active)
{
    intersect_t result = 2;
    // The mask has 32 bits, and shifting by more than 31 would be undefined.
    const int planes = frustum.NumPlanes() < 32 ? frustum.NumPlanes() : 32;
    for (int i = 0; i < planes; ++i) {
        if (!(active & (1u << i)))
            continue;
        switch (ClassifyCorners(corners, frustum.GetPlane(i))) {
        case 1:
            active = XoShape::kMaskOutside;
            return 1;
        case 2:
            // Whatever lies within the box is also inside this plane, so its bit is cleared.
            // Starting from mask 3, a box inside plane 0 and cut by plane 1 returns 3 and leaves
            // mask 2.
            active &= ~(1u << i);
            break;
        default:
            // The loop goes on, since a later plane may still exclude the box.
            result = 3;
            break;
        }
    }
    // Set as a whole, because bits beyond the frustum's number of planes are not cleared by the
    // loop.
    if (result == 2)
        active = XoShape::kMaskInside;
    return result;
}

Vector3 ReadVector(const unsigned char* bytes)
{
    return Vector3(zephTypes::BitsFloat(zephTypes::GetU32LE(bytes)),
                   zephTypes::BitsFloat(zephTypes::GetU32LE(bytes + 4)),
                   zephTypes::BitsFloat(zephTypes::GetU32LE(bytes + 8)));
}

} // namespace

XoBox::XoBox(float edge) { SetDimensions(edge); }

XoBox::XoBox(const Vector3& dimensions) { SetDimensions(dimensions); }

// A null source gives a solid-sized unit cube; the hollow flag is copied only from a real one.
XoBox::XoBox(const XoBox* other) : XoShape(other)
{
    SetDimensions(other ? other->dimensions_ : Vector3(1.0f, 1.0f, 1.0f));
    if (other)
        _SetHollow(other->IsHollow());
}

// The cube that just encloses the sphere: radius 3 gives edges of 6. A null sphere gives edges of
// 1.
XoBox::XoBox(const XoSphere* sphere) : XoShape(sphere)
{
    const float d = sphere ? 2.0f * sphere->GetRadius() : 1.0f;
    SetDimensions(Vector3(d, d, d));
}

XoBox::~XoBox() = default;

void XoBox::SetDimensions(const Vector3& dimensions)
{
    // OnPropertyChanged passes dimensions_ itself, so the argument may alias the member; the half
    // size has to be derived from it each time.
    dimensions_ = dimensions;
    half_ = dimensions * 0.5f;
    _Invalidate();
    world_corners_.reset();
}

void XoBox::FromVectors(const Vector3* points, int n)
{
    // With no points the box keeps its size and pivot.
    if (!points || n <= 0)
        return;
    Vector3 min = points[0], max = points[0];
    for (int i = 1; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            if (points[i][k] > max[k])
                max[k] = points[i][k];
            else if (points[i][k] < min[k])
                min[k] = points[i][k];
        }
    // Points (0, 0, 0) and (4, 2, 6) give the size (4, 2, 6) and the pivot (2, 1, 3).
    SetDimensions(max - min);
    SetPivot((min + max) * 0.5f);
}

// --- derived corners ---

void XoBox::UpdateCorners()
{
    // The first four corners form the +x face and the last four the -x face. They double as the
    // first eight render vertices, so their order must agree with the normals in
    // _UpdateVertexData.
    const Vector3 lo = GetPivot() - half_, hi = GetPivot() + half_;
    corners_ = {Vector3(hi.x, lo.y, lo.z), Vector3(hi.x, hi.y, lo.z), Vector3(hi.x, hi.y, hi.z),
                Vector3(hi.x, lo.y, hi.z), Vector3(lo.x, lo.y, lo.z), Vector3(lo.x, lo.y, hi.z),
                Vector3(lo.x, hi.y, hi.z), Vector3(lo.x, hi.y, lo.z)};
    // Existing render vertices are derived data under the same valid bit.
    if (vertices_) {
        // Six faces of four vertices: corners are repeated so that each face can have its own
        // normals and texture coordinates.
        vertices_->SetVertexCount(24);
        if (Vector3* v = vertices_->GetVectors()) {
            const Vector3 faces[16] = {
                Vector3(lo.x, hi.y, hi.z), Vector3(hi.x, hi.y, hi.z), Vector3(hi.x, hi.y, lo.z),
                Vector3(lo.x, hi.y, lo.z), Vector3(hi.x, lo.y, hi.z), Vector3(lo.x, lo.y, hi.z),
                Vector3(lo.x, lo.y, lo.z), Vector3(hi.x, lo.y, lo.z), Vector3(lo.x, lo.y, hi.z),
                Vector3(hi.x, lo.y, hi.z), Vector3(hi.x, hi.y, hi.z), Vector3(lo.x, hi.y, hi.z),
                Vector3(lo.x, lo.y, lo.z), Vector3(lo.x, hi.y, lo.z), Vector3(hi.x, hi.y, lo.z),
                Vector3(hi.x, lo.y, lo.z)};
            std::copy(corners_.begin(), corners_.end(), v);
            std::copy(faces, faces + 16, v + 8);
        }
        vertices_->InvalidateBounds();
        vertices_->MarkAsChanged(VD_VECTORS);
    }
    _SetValid();
    world_corners_.reset();
}

void XoBox::_UpdateVectors()
{
    // Created first, because UpdateCorners fills render vertices only when they exist.
    if (!vertices_)
        vertices_ = new XoVertexData;
    UpdateCorners();
}

void XoBox::_UpdateVertexData()
{
    if (!vertices_ || !_IsValid())
        _UpdateVectors();
    XoVertexData& vd = *vertices_;
    Vector3* normals = vd.CreateNormals();
    float* uv = vd.CreateTextureSet(0, 2);
    uint16_t* indices = vd.CreateIndices(24);
    // Leaving before the geometry type is set lets Render try again at the next draw, as long as
    // the type is still 0.
    if (!normals || !uv || !indices)
        return;
    const Vector3 axes[6] = {Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0),
                             Vector3(0, -1, 0), Vector3(0, 0, 1), Vector3(0, 0, -1)};
    const float coords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int face = 0; face < 6; ++face)
        for (int k = 0; k < 4; ++k) {
            // Face 1 owns vertices 4 to 7, and its indices read 7, 6, 5, 4.
            const int i = face * 4 + k;
            normals[i] = axes[face];
            uv[2 * i] = coords[2 * k];
            uv[2 * i + 1] = coords[2 * k + 1];
            // Each face's four vertices in reverse order.
            indices[i] = static_cast<uint16_t>(face * 4 + 3 - k);
        }
    vd.SetGeomType(VD_GEOM_QUADS);
    vd.MarkAsChanged();
}

void XoBox::Render(const RenderInfo_t& info)
{
    // A change of size or pivot needs new positions only. Normals, texture coordinates and indices
    // do not depend on them, so they are built just while the geometry type is 0.
    if (!vertices_ || !_IsValid())
        _UpdateVectors();
    if (vertices_->GetGeomType() == 0)
        _UpdateVertexData();
    DrawRenderVertices(vertices_.get(), info);
}

// The pointer leads into the box's own array, whose contents change when the corners are next
// rebuilt.
const Vector3* XoBox::GetCorners()
{
    if (!_IsValid())
        UpdateCorners();
    return corners_.data();
}

// --- measures ---

double XoBox::CalcVolume()
{
    return static_cast<double>(dimensions_.x) * dimensions_.y * dimensions_.z;
}

double XoBox::CalcArea()
{
    // A box of 2 x 3 x 4 gives 2 * ((3 + 4) * 2 + 12) = 52.
    const double x = dimensions_.x, y = dimensions_.y, z = dimensions_.z;
    return 2.0 * ((y + z) * x + y * z);
}

void XoBox::UpdateCWMatrix()
{
    // The diagonal holds the areas of the faces across x, y and z: 12, 8 and 6 for a box of 2 x 3
    // x 4.
    const Vector3& d = dimensions_;
    cw_ = Matrix33(d.y * d.z, 0, 0, 0, d.x * d.z, 0, 0, 0, d.x * d.y);
}

// --- queries ---

Vector3 XoBox::GetSupport(const Vector3& d)
{
    // A NaN component counts as non-negative.
    return Vector3(d.x < 0.0f ? -half_.x : half_.x, d.y < 0.0f ? -half_.y : half_.y,
                   d.z < 0.0f ? -half_.z : half_.z);
}

Vector3 XoBox::GetClosestPoint(const Vector3& point)
{
    // Clamps each axis separately, so a point already in the box comes back as it was, not moved
    // to the surface.
    Vector3 q = point - GetPivot();
    for (int i = 0; i < 3; ++i) {
        if (q[i] > half_[i])
            q[i] = half_[i];
        else if (q[i] < -half_[i])
            q[i] = -half_[i];
    }
    return q + GetPivot();
}

Vector3 XoBox::GetNormal(const Vector3& p)
{
    using zephTypes::_feqz;
    // The support corner has the signs of p, so each ratio below is the share of the way from the
    // centre to that face. The pivot is not subtracted, so p must be relative to the centre. With
    // half sizes (1, 2, 4), p = (1, 1, 0) gives ratios 1, 0.5 and 0, hence the normal +x.
    const Vector3 s = GetSupport(p);
    const float rx = p.x / s.x, ry = p.y / s.y, rz = p.z / s.z;
    const float a = rx - ry, b = rx - rz, c = ry - rz;
    // Two ratios that tie for the largest mean that no single face is nearest.
    if ((_feqz(a) && rx >= rz) || (_feqz(b) && rx >= ry) || (_feqz(c) && rx <= ry))
        return p.Normalized(); // an edge or a corner
    int axis = 2;
    // Once x is ruled out as the largest, comparing y with z is enough.
    if (rx > ry && rx > rz)
        axis = 0;
    else if (ry > rz)
        axis = 1;
    Vector3 n(0.0f, 0.0f, 0.0f);
    n[axis] = p[axis] >= 0.0f ? 1.0f : -1.0f;
    return n;
}

double XoBox::GetMaxY(const Vector3& p)
{
    const Vector3& P = GetPivot();
    // Only x and z of the point matter. With the pivot at y = 5 and a half height of 2, a hollow
    // box gives its floor, 3, within the walls and its top, 7, beyond them; a solid one gives 7
    // within and the lowest float beyond.
    const bool outside = std::fabs(p.x - P.x) > half_.x || std::fabs(p.z - P.z) > half_.z;
    if (IsHollow())
        return outside ? static_cast<double>(P.y) + half_.y : static_cast<double>(P.y) - half_.y;
    return outside ? static_cast<double>(kLowestFloat) + P.y : static_cast<double>(P.y) + half_.y;
}

XoSphere* XoBox::GetBoundingSphere() { return new XoSphere(this); }

// --- tests ---

intersect_t XoBox::CheckWithPoint(const Vector3& point, const DTransform* t)
{
    if (t)
        return CheckWithPoint(t->BackTransformPoint(point), nullptr);
    const Vector3 q = point - GetPivot();
    if (!IsHollow())
        return (std::fabs(q.x) > half_.x || std::fabs(q.y) > half_.y || std::fabs(q.z) > half_.z) ? 1 : 2;
    // A room: anything above it is out; inside its walls or above its floor is in.
    if (q.y > half_.y)
        return 1;
    return (std::fabs(q.x) < half_.x || q.y > -half_.y || std::fabs(q.z) < half_.z) ? 2 : 1;
}

intersect_t XoBox::CheckWithHalfspace(const Plane3& plane, const DTransform* t)
{
    const Vector3* corners = GetCorners();
    if (t && !t->IsIdentity()) {
        Vector3 mapped[8];
        t->TransformPointsToArray(corners, 0, mapped, 0, 8);
        return ClassifyCorners(mapped, plane);
    }
    return ClassifyCorners(corners, plane);
}

intersect_t XoBox::CheckAgainstFrustum(const DFrustum& frustum, const DTransform* t, uint32_t* plane_mask)
{
    uint32_t active = (plane_mask ? *plane_mask : kAllPlanes) & frustum.GetEnableMask();
    // No plane is left to test, so the box counts as inside and the caller's mask stays as it is.
    if (active == 0)
        return 2;
    // Must come before the cache check: rebuilding stale corners drops world_corners_, which would
    // otherwise still hold the old box.
    const Vector3* corners = GetCorners();
    if (t && !t->IsIdentity()) {
        // The transformed corners serve again while the transform's change stamp equals the one
        // they were made under.
        if (!world_corners_ || corner_stamp_ != t->LastChange()) {
            if (!world_corners_)
                world_corners_ = std::make_unique<Vector3[]>(8);
            t->TransformPointsToArray(corners, 0, world_corners_.get(), 0, 8);
            corner_stamp_ = t->LastChange();
        }
        corners = world_corners_.get();
    }
    const intersect_t result = Box_CheckAgainstFrustum(corners, frustum, active);
    if (plane_mask)
        *plane_mask = active;
    return result;
}

// Writes a snapshot for CheckPlacedAgainstFrustum into the caller's array. It has to be placed
// again after the box or the transform changes.
void XoBox::Place(const DTransform* t, Vector3 corners[8])
{
    const Vector3* own = GetCorners();
    if (t && !t->IsIdentity())
        t->TransformPointsToArray(own, 0, corners, 0, 8);
    else
        std::copy(own, own + 8, corners);
}

// Reads only the given corners, not the box's own state or caches, so one placement can serve many
// frustum tests.
intersect_t XoBox::CheckPlacedAgainstFrustum(const Vector3* corners, const DFrustum& frustum, uint32_t* plane_mask)
{
    uint32_t active = (plane_mask ? *plane_mask : kAllPlanes) & frustum.GetEnableMask();
    if (active == 0)
        return 2;
    const intersect_t result = Box_CheckAgainstFrustum(corners, frustum, active);
    if (plane_mask)
        *plane_mask = active;
    return result;
}

intersect_t XoBox::CheckWithRay(const Line3& line, float& t, const DTransform* tr)
{
    if (tr)
        return CheckWithRay(LineToShape(line, *tr), t, nullptr);
    // Narrows the span tn to tf of the line to the part that lies between all three pairs of
    // faces. The incoming t is a lower bound for accepted distances.
    const Vector3 lo = GetPivot() - half_, hi = GetPivot() + half_;
    const Vector3& o = line.Pos;
    const Vector3& d = line.Dir;
    bool constrained = false;
    float tn = 0.0f, tf = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (zephTypes::_feqz(d[i])) {
            if (o[i] < lo[i] || o[i] > hi[i])
                return 1; // parallel to the slab and outside it
            continue;
        }
        const float inv = 1.0f / d[i];
        const float t1 = (lo[i] - o[i]) * inv, t2 = (hi[i] - o[i]) * inv;
        const float near = t1 < t2 ? t1 : t2, far = t1 < t2 ? t2 : t1;
        // The first slab sets the span outright; narrowing from the initial zeros would lose
        // entries behind the start.
        if (!constrained) {
            tn = near;
            tf = far;
            constrained = true;
            continue;
        }
        tn = near > tn ? near : tn;
        tf = far < tf ? far : tf;
        // The tolerance keeps lines that graze an edge, where rounding can put the exit just
        // before the entry.
        if (tf + 0.00001f < tn)
            return 1;
    }
    // The direction is almost zero on every axis and the point is within the box: there is no
    // distance to report, and t is untouched.
    if (!constrained)
        return 0;
    if (tf <= t)
        return 1;
    // For a box from x = 2 to 4 and t = 0, a ray along +x from 0 enters at 2 and returns 3. From x
    // = 3 the span is -1 to 1, so the start is inside, t becomes the exit at 1 and the result is
    // 2.
    if (tn >= t) {
        t = tn;
        return 3;
    }
    t = tf;
    return 2;
}

intersect_t XoBox::CheckWithLine(const Line3& line, const DTransform* t)
{
    // The lowest float as bound admits entries behind the start, so the whole line is tested
    // rather than a ray.
    float from = kLowestFloat;
    return CheckWithRay(line, from, t);
}

// --- properties ---

void XoBox::DoAddProperties()
{
    XoShape::DoAddProperties();
    AddProperty("Dimensions")->_Set(dimensions_.x)->SetCount(3);
}

void XoBox::OnPropertyChanged(DProperty* property)
{
    // The property refers to the three floats of dimensions_ directly, so after a change the half
    // size and corners must be brought up to date here.
    if (property && property->GetPointer() == &dimensions_.x)
        SetDimensions(dimensions_);
    XoShape::OnPropertyChanged(property);
}

// --- stored form ---

bool XoBox::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoShape::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kBoxSizeChunk, "Box Size"))
        return false;
    // The chunk is closed even when the write fails, and either failure is reported.
    const bool ok = stream->WriteVector(dimensions_);
    return stream->EndChunk() && ok;
}

bool XoBox::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    unsigned char bytes[12];
    switch (chunk_id) {
    case kBoxSizeChunk:
        // A failed read leaves the present value, and the chunk still counts as handled.
        if (ReadChunkBytes(stream, bytes, 12))
            SetDimensions(ReadVector(bytes));
        return true;
    case kLegacyHollowChunk:
        if (ReadChunkBytes(stream, bytes, 4))
            SetHollow(zephTypes::GetU32LE(bytes) != 0);
        return true;
    case kLegacyPivotChunk:
        if (ReadChunkBytes(stream, bytes, 12))
            SetPivot(ReadVector(bytes));
        return true;
    default:
        return XoShape::ProcessChunk(stream, chunk_id);
    }
}
