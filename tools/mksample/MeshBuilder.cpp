/*
 * Collects flat faces as parallel per-vertex arrays plus a triangle index list, then copies them
 * into one renderer object. Boxes and prisms break down into quads and triangles, which work out
 * the normal and texture coordinates and append through Push under the mapping, colour and bone
 * set at that moment. Vertices are not shared between faces, so each face keeps its own flat
 * normal. Turning and lowering edit stored vertices in place, so they come after the faces they
 * affect and before Build.
 */
#include "tools/mksample/MeshBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mksample {

namespace {

// The two coordinates across a face of normal n: along the ground for a
// floor or ceiling, along the wall and downwards for a wall.
void FaceCoordinates(const Vector3& p, const Vector3& n, float& s, float& t)
{
    // The largest normal component picks the plane to project on. Ties go to the ground first, so
    // a 45 degree slope is mapped like a floor.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ay >= ax && ay >= az) {
        s = p.x;
        t = p.z;
    } else if (ax >= az) {
        s = p.z;
        t = -p.y;
    } else {
        s = p.x;
        t = -p.y;
    }
}

} // namespace

// Colour and bone are stored even while their flags are off. This keeps the arrays the same
// length, so switching either on later still leaves a value for every earlier vertex.
void MeshBuilder::Push(const Vector3& p, const Vector3& n, float s, float t)
{
    positions_.push_back(p);
    normals_.push_back(n);
    coords_.push_back(s);
    coords_.push_back(t);
    colours_.push_back(colour_);
    bones_.push_back(bone_);
}

void MeshBuilder::AddQuad(const Vector3& o, const Vector3& u, const Vector3& v)
{
    const Vector3 n = zephTypes::Cross(u, v).Normalized();
    const Vector3 corners[4] = {o, o + u, o + u + v, o + v};
    float s[4], t[4];
    for (int i = 0; i < 4; ++i)
        FaceCoordinates(corners[i], n, s[i], t[i]);
    if (mapping_.kind == Mapping::Fit) {
        // Stretches the face's own range to 0 to 1: a wall from y 0 to 2 has t from -2 to 0,
        // giving 0 at the top and 1 at the bottom. A range of no width gives 0 instead of dividing
        // by zero.
        const float s0 = *std::min_element(s, s + 4), s1 = *std::max_element(s, s + 4);
        const float t0 = *std::min_element(t, t + 4), t1 = *std::max_element(t, t + 4);
        for (int i = 0; i < 4; ++i) {
            s[i] = s1 > s0 ? (s[i] - s0) / (s1 - s0) : 0.0f;
            t[i] = t1 > t0 ? (t[i] - t0) / (t1 - t0) : 0.0f;
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            s[i] /= mapping_.repeat;
            t[i] /= mapping_.repeat;
        }
    }
    const auto first = static_cast<uint16_t>(positions_.size());
    for (int i = 0; i < 4; ++i)
        Push(corners[i], n, s[i], t[i]);
    // Corners 0, 2, 1 and 0, 3, 2: (c2 - c0) x (c1 - c0) = -(u x v), which
    // runs counter-clockwise as seen from the side u x v points to.
    for (int k : {0, 2, 1, 0, 3, 2})
        indices_.push_back(static_cast<uint16_t>(first + k));
}

// Divides by the repeat length whatever the mapping kind, so Fit does not stretch the image over a
// triangle.
void MeshBuilder::AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 n = zephTypes::Cross(b - a, c - a).Normalized();
    const auto first = static_cast<uint16_t>(positions_.size());
    for (const Vector3& p : {a, b, c}) {
        float s, t;
        FaceCoordinates(p, n, s, t);
        Push(p, n, s / mapping_.repeat, t / mapping_.repeat);
    }
    for (int k : {0, 2, 1})
        indices_.push_back(static_cast<uint16_t>(first + k));
}

void MeshBuilder::AddBox(const Vector3& min, const Vector3& max, bool inside, uint32_t faces)
{
    const Vector3 d = max - min;
    const Vector3 dx(d.x, 0, 0), dy(0, d.y, 0), dz(0, 0, d.z);
    struct Face {
        Vector3 o, u, v; // u x v points out of the box
    };
    const Face box[6] = {
        {Vector3(max.x, min.y, min.z), dy, dz}, // +x
        {min, dz, dy},                          // -x
        {Vector3(min.x, max.y, min.z), dz, dx}, // +y
        {min, dx, dz},                          // -y
        {Vector3(min.x, min.y, max.z), dx, dy}, // +z
        {min, dy, dx},                          // -z
    };
    for (int i = 0; i < 6; ++i) {
        if (!(faces & (1u << i)))
            continue;
        const Face& f = box[i];
        // Swapping the edges negates u x v, which flips both the normal and the side the quad is
        // seen from.
        if (inside)
            AddQuad(f.o, f.v, f.u);
        else
            AddQuad(f.o, f.u, f.v);
    }
}

// The corners should share one z and depth be positive, since the lifted copy is the cap that
// faces +z.
void MeshBuilder::AddPrism(const Vector3& a, const Vector3& b, const Vector3& c, float depth)
{
    const Vector3 lift(0, 0, depth);
    // AddTriangle shows a triangle to the side (b - a) x (c - a) points to.
    const bool towards_minus_z = zephTypes::Cross(b - a, c - a).z < 0.0f;
    if (towards_minus_z) {
        AddTriangle(a, b, c);
        AddTriangle(a + lift, c + lift, b + lift);
    } else {
        AddTriangle(a, c, b);
        AddTriangle(a + lift, b + lift, c + lift);
    }
    const Vector3 centre = (a + b + c) / 3.0f;
    const Vector3 corners[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const Vector3& p = corners[i];
        const Vector3& q = corners[(i + 1) % 3];
        // From the centroid to the middle of the edge, a direction that leaves the prism whichever
        // way round the corners were given. Its dot product with the side's normal decides the
        // edge order.
        const Vector3 outward = (p + q) * 0.5f - centre;
        if ((zephTypes::Cross(q - p, lift) ^ outward) > 0.0f)
            AddQuad(p, q - p, lift);
        else
            AddQuad(p, lift, q - p);
    }
}

// Take `first` from VertexCount() before adding the limb. With the pivot at (0, 2, 0) and a
// quarter turn, (0, 1, 0) moves to (1, 2, 0). Normals are directions, so they turn without the
// pivot; texture coordinates stay as they were.
void MeshBuilder::TurnAboutZ(int32_t first, const Vector3& pivot, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const auto turn = [c, s](const Vector3& p) { return Vector3(p.x * c - p.y * s, p.x * s + p.y * c, p.z); };
    for (size_t i = static_cast<size_t>(first); i < positions_.size(); ++i) {
        positions_[i] = pivot + turn(positions_[i] - pivot);
        normals_[i] = turn(normals_[i]);
    }
}

void MeshBuilder::PutLowestAt(float y)
{
    if (positions_.empty())
        return;
    float lowest = positions_.front().y;
    for (const Vector3& p : positions_)
        lowest = std::min(lowest, p.y);
    for (Vector3& p : positions_)
        p.y += y - lowest;
}

StrongPtr<XoVertexData> MeshBuilder::Build() const
{
    if (positions_.empty())
        return nullptr;
    const auto n = static_cast<int32_t>(positions_.size());
    StrongPtr<XoVertexData> data = new XoVertexData;
    // The per-vertex Create calls below are given no vertex count, so it has to be set first.
    data->SetVertexCount(n);
    std::copy(positions_.begin(), positions_.end(), data->GetVectors());
    std::copy(normals_.begin(), normals_.end(), data->CreateNormals());
    std::copy(coords_.begin(), coords_.end(), data->CreateTextureSet(0, 2));
    if (has_colours_)
        std::copy(colours_.begin(), colours_.end(), data->CreateColors());
    if (has_bones_)
        std::memcpy(data->_Create(VD_CUSTOM, 1), bones_.data(), bones_.size());
    uint16_t* indices = data->CreateIndices(static_cast<int32_t>(indices_.size()));
    std::copy(indices_.begin(), indices_.end(), indices);
    data->SetGeomType(VD_GEOM_TRIANGLES);
    return data;
}

} // namespace mksample
