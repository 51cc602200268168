/*
 * Keeps a cylinder as a radius, a height and a segment count, and answers geometric queries from
 * these numbers alone, without a mesh. The render mesh is built lazily: the setters mark it
 * invalid, and Render then has _UpdateVectors write the positions and, while the vertex object has
 * no geometry type yet, _UpdateVertexData write normals, texture coordinates and indices. Both
 * builders must agree on one vertex layout, which depends on the quality and the two cap flags. A
 * change of either therefore drops the vertex object, while a change of size keeps it and rewrites
 * the positions.
 */
#include "core/scene/XoCylinder.h"

#include <cmath>
#include <numbers>

#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoSphere.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

using zephTypes::DTransform;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoCylinder, XoShape, "Cylinder shape", "zeph 3D")

XoCylinder::XoCylinder(float radius, float height) { SetDimensions(radius, height); }

// The mesh is not shared with the source: the copy starts without vertices and builds its own on
// the first Render. A null source gives the same size as the default constructor.
XoCylinder::XoCylinder(const XoCylinder* other) : XoShape(other)
{
    if (other)
        SetDimensions(other->radius_, other->height_);
    else
        SetDimensions(0.5f, 1.0f);
}

XoCylinder::~XoCylinder() = default;

void XoCylinder::SetDimensions(float radius, float height)
{
    SetRadius(radius);
    SetHeight(height);
}

// The square is kept beside the radius so that the point tests can compare squared distances
// without a root. Both must change together, so set the radius through here.
void XoCylinder::SetRadius(float radius)
{
    radius_ = radius;
    radius2_ = radius * radius;
    _Invalidate();
}

void XoCylinder::SetHeight(float height)
{
    height_ = height;
    half_height_ = 0.5f * height;
    _Invalidate();
}

// A refused value leaves the old quality and mesh in place. The upper limit comes from the 16-bit
// indices: 4 * 16383 + 4 = 65536 vertices with both caps.
void XoCylinder::SetRenderQuality(int32_t quality)
{
    if (quality < 3 || quality == quality_)
        return;
    if (quality > kMaxQuality) {
        const std::string text = "Cylinder render quality " + std::to_string(quality) + " refused: more than " +
                                 std::to_string(kMaxVertexCount) + " vertices";
        zeph_Error(text.c_str(), this);
        return;
    }
    quality_ = quality;
    // The number of vertices and every index depend on the quality, so the whole object goes, not
    // just its positions.
    vertices_ = nullptr;
    _Invalidate();
}

// The flags store the absence of a cap, so a flag word with neither bit set means both caps are
// drawn.
void XoCylinder::SetRenderCaps(bool top, bool bottom)
{
    flags_ = top ? (flags_ & ~SF_NO_TOP) : (flags_ | SF_NO_TOP);
    flags_ = bottom ? (flags_ & ~SF_NO_BOTTOM) : (flags_ | SF_NO_BOTTOM);
    vertices_ = nullptr;
    _Invalidate();
}

namespace {

// 16-bit indices address at most this many vertices.
constexpr int64_t kMaxVertices = 65536;

} // namespace

void XoCylinder::_UpdateVectors()
{
    const int64_t n = quality_;
    const bool top = !(flags_ & SF_NO_TOP), bottom = !(flags_ & SF_NO_BOTTOM);
    // With n = 8 the side takes 18 vertices and each cap 9, so both caps give 36. The sum is done
    // in 64 bits so that a huge quality cannot overflow before the limit test.
    const int64_t count = 2 * n + 2 + (top ? n + 1 : 0) + (bottom ? n + 1 : 0);
    if (count > kMaxVertices)
        return; // a quality from damaged data: nothing to draw
    if (!vertices_)
        vertices_ = new XoVertexData;
    vertices_->SetVertexCount(static_cast<int32_t>(count));
    Vector3* v = vertices_->GetVectors();
    // Leaving here skips _SetValid, which is what tells Render that there is nothing it may draw.
    if (!v || vertices_->GetVertexCount() != count)
        return;
    double a = 0.0;
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    // Runs to n inclusive: the last pair lies on the first one again, but carries u = 1 instead of
    // 0, so the texture does not run backwards over the closing segment.
    for (int64_t i = 0; i <= n; ++i, a += step) {
        const float x = radius_ * static_cast<float>(std::sin(a)), z = radius_ * static_cast<float>(std::cos(a));
        v[2 * i] = Vector3(x, half_height_, z);
        v[2 * i + 1] = Vector3(x, -half_height_, z);
    }
    int64_t at = 2 * n + 2;
    // The caps repeat rim positions of the side, even entries for the top and odd ones for the
    // bottom, because a cap vertex needs a vertical normal where the side needs a radial one.
    if (top) {
        v[at++] = Vector3(0, half_height_, 0);
        for (int64_t k = 0; k < n; ++k)
            v[at++] = v[2 * k];
    }
    if (bottom) {
        v[at++] = Vector3(0, -half_height_, 0);
        for (int64_t k = 0; k < n; ++k)
            v[at++] = v[2 * k + 1];
    }
    vertices_->InvalidateBounds();
    vertices_->MarkAsChanged(VD_VECTORS);
    _SetValid();
}

// After a mere change of size just the positions are rewritten, as normals, texture coordinates
// and indices do not depend on radius or height.
void XoCylinder::Render(const RenderInfo_t& info)
{
    if (!vertices_ || !_IsValid())
        _UpdateVectors();
    // A quality that built nothing draws nothing.
    if (!vertices_ || !_IsValid())
        return;
    if (vertices_->GetGeomType() == 0)
        _UpdateVertexData();
    DrawRenderVertices(vertices_.get(), info);
}

void XoCylinder::_UpdateVertexData()
{
    if (!vertices_ || !_IsValid())
        _UpdateVectors();
    if (!vertices_ || !_IsValid())
        return;
    XoVertexData& vd = *vertices_;
    const int32_t n = quality_;
    const bool top = !(flags_ & SF_NO_TOP), bottom = !(flags_ & SF_NO_BOTTOM);
    Vector3* normals = vd.CreateNormals();
    float* uv = vd.CreateTextureSet(0, 2);
    // Two triangles per side segment and one per cap segment: n = 8 with both caps gives 3 * 32 =
    // 96 indices.
    uint16_t* idx = vd.CreateIndices(3 * (2 * n + (top ? n : 0) + (bottom ? n : 0)));
    // The geometry type is still unset at this point, so the next Render tries again.
    if (!normals || !uv || !idx)
        return;
    double a = 0.0;
    const double step = 2.0 * std::numbers::pi / n;
    for (int32_t i = 0; i <= n; ++i, a += step) {
        const Vector3 normal(static_cast<float>(std::sin(a)), 0, static_cast<float>(std::cos(a)));
        const float u = static_cast<float>(i) / static_cast<float>(n);
        normals[2 * i] = normals[2 * i + 1] = normal;
        uv[4 * i] = u;
        uv[4 * i + 1] = 1;
        uv[4 * i + 2] = u;
        uv[4 * i + 3] = 0;
    }
    // Fills one cap from its centre vertex on, mapping the disc onto a circle in the texture
    // square. The sign mirrors v between the caps: at angle 0 the top gets (0.5, 0) and the bottom
    // (0.5, 1).
    auto cap = [&](int32_t centre, float ny, float vsign) {
        normals[centre] = Vector3(0, ny, 0);
        uv[2 * centre] = uv[2 * centre + 1] = 0.5f;
        for (int32_t k = 0; k < n; ++k) {
            const double b = 2.0 * std::numbers::pi * k / n;
            const int32_t i = centre + 1 + k;
            normals[i] = Vector3(0, ny, 0);
            uv[2 * i] = static_cast<float>((1 + std::sin(b)) / 2);
            uv[2 * i + 1] = static_cast<float>((1 + vsign * std::cos(b)) / 2);
        }
    };
    int32_t at = 0;
    const auto tri = [&](int32_t p, int32_t q, int32_t r) {
        idx[at++] = static_cast<uint16_t>(p);
        idx[at++] = static_cast<uint16_t>(q);
        idx[at++] = static_cast<uint16_t>(r);
    };
    // Segment 0 becomes the triangles (0, 2, 1) and (1, 2, 3). No wrap is needed, since pair n
    // exists.
    for (int32_t i = 0; i < n; ++i) {
        tri(2 * i, 2 * i + 2, 2 * i + 1);
        tri(2 * i + 1, 2 * i + 2, 2 * i + 3);
    }
    int32_t c = 2 * n + 2;
    if (top) {
        cap(c, 1, -1);
        // The cap ring has no closing vertex, so the last triangle goes back to the first ring
        // vertex: for n = 8 and c = 18 it is (18, 19, 26).
        for (int32_t k = 0; k < n; ++k)
            tri(c, k == n - 1 ? c + 1 : c + k + 2, c + k + 1);
        c += n + 1;
    }
    if (bottom) {
        cap(c, -1, 1);
        // Walks the ring in the opposite order to the top, so that both caps have the same winding
        // when seen from outside.
        for (int32_t k = 0; k < n; ++k)
            tri(c, c + k + 1, k == n - 1 ? c + 1 : c + k + 2);
    }
    vd.SetGeomType(VD_GEOM_TRIANGLES);
    vd.MarkAsChanged();
}

double XoCylinder::CalcVolume() { return height_ * std::numbers::pi * radius_ * radius_; }

// The side, 2 pi r h, plus two discs of pi r r each. Hidden caps and the hollow flag do not change
// the result.
double XoCylinder::CalcArea() { return 2.0 * std::numbers::pi * radius_ * (static_cast<double>(height_) + radius_); }

// Returns the rim point farthest along the direction, which need not have unit length. For radius
// 0.5, height 1 and direction (3, 1, 4), s is 25 and k is 0.1, giving (0.3, 0.5, 0.4).
Vector3 XoCylinder::GetSupport(const Vector3& d)
{
    const float y = d.y >= 0.0f ? half_height_ : -half_height_;
    const float s = d.x * d.x + d.z * d.z;
    // A nearly vertical direction favours no rim point; the cap centre is returned and a division
    // by zero avoided.
    if (s <= 0.00001f)
        return Vector3(0.0f, y, 0.0f);
    const float k = radius_ / std::sqrt(s);
    return Vector3(d.x * k, y, d.z * k);
}

// Compares how far the point reaches towards the cap and towards the side, each as a fraction of
// the full extent. For radius 0.5 and height 1 the point (0.5, 0.2, 0) has ry = 0.4 and rr = 1, so
// the side wins and the normal is (1, 0, 0).
Vector3 XoCylinder::GetNormal(const Vector3& p)
{
    const double ry = std::fabs(p.y) / half_height_;
    const double rr = std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.z) * p.z) / radius_;
    if (zephTypes::_feqz(ry - rr))
        return p.Normalized(); // the rim
    if (rr < ry)
        return Vector3(0.0f, p.y >= 0.0f ? 1.0f : -1.0f, 0.0f);
    return Vector3(p.x, 0.0f, p.z).Normalized();
}

// Uses x and z alone. A hollow cylinder gives its floor inside the radius and its top level
// outside; a solid one gives the lowest float where the vertical line misses it.
double XoCylinder::GetMaxY(const Vector3& p)
{
    const float s = p.x * p.x + p.z * p.z;
    if (IsHollow())
        return s > radius2_ ? half_height_ : -half_height_;
    return s <= radius2_ ? static_cast<double>(half_height_) : static_cast<double>(kLowestFloat);
}

XoSphere* XoCylinder::GetBoundingSphere()
{
    // The farthest points are on the rims: radius 0.5 and height 1 give the root of 0.25 + 0.25,
    // about 0.707.
    return new XoSphere(std::sqrt(height_ * height_ / 4.0f + radius2_));
}

XoBox* XoCylinder::GetBoundingBox() { return new XoBox(Vector3(2.0f * radius_, height_, 2.0f * radius_)); }

// 2 means the point is in solid matter, 1 that it is not, and 0 that the test gives no answer.
intersect_t XoCylinder::CheckWithPoint(const Vector3& p, const DTransform* t)
{
    if (t)
        return 0;
    const float s = p.x * p.x + p.z * p.z;
    if (!IsHollow())
        return s <= radius2_ ? 2 : 1; // the height is not tested
    // For a hollow cylinder the matter lies outside the radius, yet above the top a point is free
    // at any distance.
    if (p.y > half_height_)
        return 1;
    return s > radius2_ ? 2 : 1;
}

bool XoCylinder::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoShape::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kCylinderSizeChunk, "Cylinder Size"))
        return false;
    // This order makes 14 bytes: two floats, two zero bytes, then the quality at offset 10, where
    // ProcessChunk looks for it.
    const bool ok = stream->WriteFloat(radius_) && stream->WriteFloat(height_) && stream->WriteByte(0) &&
                    stream->WriteByte(0) && stream->WriteInt(quality_);
    // EndChunk comes first in the expression so that the chunk is closed even after a failed
    // write.
    return stream->EndChunk() && ok;
}

// A chunk that is too short still counts as handled and leaves the current values alone.
bool XoCylinder::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    unsigned char bytes[14];
    switch (chunk_id) {
    case kCylinderSizeChunk:
        if (ReadChunkBytes(stream, bytes, 14)) {
            SetDimensions(zephTypes::BitsFloat(zephTypes::GetU32LE(bytes)),
                          zephTypes::BitsFloat(zephTypes::GetU32LE(bytes + 4)));
            // Going through the setter keeps the range rule: a stored quality below 3 or above the
            // maximum leaves the current one.
            SetRenderQuality(static_cast<int32_t>(zephTypes::GetU32LE(bytes + 10)));
        }
        return true;
    case kLegacyHollowChunk:
        if (ReadChunkBytes(stream, bytes, 4))
            SetHollow(zephTypes::GetU32LE(bytes) != 0);
        return true;
    default:
        return XoShape::ProcessChunk(stream, chunk_id);
    }
}
