// MeshBuilder: the vertex data of the sample project's models, built from
// quads, boxes and prisms with one normal per face, texture coordinates,
// and, when asked for, a colour and a bone number per vertex.
//
// A quad given by a corner o and two edges u and v is seen from the side
// u x v points to (u x v is its normal): its triangles are ordered so that
// their corners run counter-clockwise as seen from there, which is the side
// the renderer draws and the side a ray picker hits.
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/types/Color.h"
#include "core/types/Vector3.h"

namespace mksample {

using zephTypes::DColorA;
using zephTypes::Vector3;

// How a face gets its texture coordinates.
struct Mapping {
    // World: the coordinates across the face divided by `repeat` metres, so
    // that neighbouring faces continue one pattern; the image's top is up on
    // walls. Fit: every face shows the whole image once.
    enum Kind { World, Fit } kind = World;
    float repeat = 1.0f;
};

class MeshBuilder {
public:
    // What the next faces carry besides positions, normals and coordinates.
    void SetMapping(Mapping mapping) { mapping_ = mapping; }
    // Once a colour (bone number) is given, every vertex carries one: white
    // (bone 0) for those added before.
    void SetColour(const DColorA& colour)
    {
        colour_ = colour;
        has_colours_ = true;
    }
    void SetBone(uint8_t bone)
    {
        bone_ = bone;
        has_bones_ = true;
    }

    void AddQuad(const Vector3& o, const Vector3& u, const Vector3& v);
    // The faces of the box between the two corners, seen from outside, or
    // from inside (a room); `faces` picks them: bit 0 +x, 1 -x, 2 +y (top),
    // 3 -y (bottom), 4 +z, 5 -z.
    static constexpr uint32_t kAllFaces = 0x3F;
    static constexpr uint32_t kBottom = 0x8;
    void AddBox(const Vector3& min, const Vector3& max, bool inside = false, uint32_t faces = kAllFaces);
    // A triangle a, b, c (counter-clockwise as seen from -z) lifted along +z
    // by `depth`: a button standing upright and facing -z.
    void AddPrism(const Vector3& a, const Vector3& b, const Vector3& c, float depth);

    // Turns the vertices added since `first` about the z axis through the
    // pivot by `angle` radians (a limb swinging in the x-y plane).
    void TurnAboutZ(int32_t first, const Vector3& pivot, float angle);
    // Moves every vertex so that the lowest one is at height y.
    void PutLowestAt(float y);
    int32_t VertexCount() const { return static_cast<int32_t>(positions_.size()); }

    // The vertex data of triangles; null when nothing was added.
    StrongPtr<XoVertexData> Build() const;

private:
    void AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
    void Push(const Vector3& p, const Vector3& n, float s, float t);

    Mapping mapping_;
    DColorA colour_{1, 1, 1, 1};
    uint8_t bone_ = 0;
    bool has_colours_ = false;
    bool has_bones_ = false;
    std::vector<Vector3> positions_;
    std::vector<Vector3> normals_;
    std::vector<float> coords_;
    std::vector<DColorA> colours_;
    std::vector<uint8_t> bones_;
    std::vector<uint16_t> indices_;
};

} // namespace mksample
