// Point-cloud and geometry shapes: support mapping, bounding volumes,
// half-space, line and ray tests, the stored mesh in its current and old
// layouts, stored meshes that claim more than their chunks hold or faces
// that name no vertex, and the geometry shape over a geometry's triangles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/render/DFace.h"
#include "core/render/XoGeometry.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoPointShape.h"
#include "core/scene/XoSphere.h"
#include "platform/DebugOutput.h"

using scenetest::Near;
using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Vector3;

namespace {

// The mesh gets points and no faces, so support, bounding volumes and half-space tests have
// something to work on while rays have nothing to hit. Each AddVertex makes a vector and a vertex,
// which is why the four corners of Floor are counted as 4 vectors and 4 vertices once stored and
// read.
StrongPtr<XoPointShape> Cloud(const std::vector<Vector3>& points)
{
    StrongPtr<XoPointShape> shape = new XoPointShape;
    for (const Vector3& p : points)
        shape->GetMesh().AddVertex(p);
    return shape;
}

// A square of two triangles in the plane y = 0, |x|, |z| <= 1, whose face
// normals point up ((B - A) x (C - A) along +y) or down.
StrongPtr<XoPointShape> Floor(bool up)
{
    // Corners run round the square: 0 (-1,-1), 1 (1,-1), 2 (1,1), 3 (-1,1) in x and z. In both
    // windings the first face covers the half where z <= x and the second the half where z >= x,
    // and the ray tests below rely on that to pick a face.
    StrongPtr<XoPointShape> shape = Cloud({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
    DRenderShape& mesh = shape->GetMesh();
    if (up) {
        // With A = 0, B = 2, C = 1 the edges are (2,0,2) and (2,0,0), whose cross product is
        // (0,4,0), so up. Swapping B and C, as the other branch does, turns it to (0,-4,0).
        mesh.AddFace(0, 2, 1);
        mesh.AddFace(0, 3, 2);
    } else {
        mesh.AddFace(0, 1, 2);
        mesh.AddFace(0, 2, 3);
    }
    return shape;
}

TEST(PointShape, SupportAndBoundingVolumes)
{
    // A shape without points still has to answer: support falls back to the origin, both bounding
    // volumes are null, so callers must check them, and a half-space test reports 1, nothing
    // inside.
    StrongPtr<XoPointShape> empty = new XoPointShape;
    EXPECT_TRUE(Near(empty->GetSupport(Vector3(1, 0, 0)), Vector3(0, 0, 0)));
    EXPECT_EQ(empty->GetBoundingSphere(), nullptr);
    EXPECT_EQ(empty->GetBoundingBox(), nullptr);
    EXPECT_EQ(empty->CheckWithHalfspace(Plane3(Vector3(0, 1, 0), 1.0f), nullptr), 1);
    EXPECT_EQ(empty->GetRenderState(), 0x110u);

    // The third point repeats the first, and neither the support point nor the volumes may change
    // because of it.
    StrongPtr<XoPointShape> cloud = Cloud({{1, 0, 0}, {0, 2, 0}, {1, 0, 0}});
    EXPECT_TRUE(Near(cloud->GetSupport(Vector3(1, 0, 0)), Vector3(1, 0, 0)));
    StrongPtr<XoSphere> sphere = cloud->GetBoundingSphere();
    ASSERT_NE(sphere, nullptr);
    // The sphere is centred on the shape's origin and not on the middle of the points, so its
    // radius is the length of the farthest point, |(0,2,0)| = 2, and it needs no pivot.
    EXPECT_FLOAT_EQ(sphere->GetRadius(), 2.0f);
    EXPECT_FALSE(sphere->HasPivot());
    StrongPtr<XoBox> box = cloud->GetBoundingBox();
    ASSERT_NE(box, nullptr);
    // The points span (0,0,0) to (1,2,0), so the box is flat in z, and its pivot is the middle of
    // that span, (0.5,1,0).
    EXPECT_TRUE(Near(box->GetDimensions(), Vector3(1, 2, 0)));
    EXPECT_TRUE(Near(box->GetPivot(), Vector3(0.5f, 1, 0)));
}

TEST(PointShape, HalfSpaces)
{
    StrongPtr<XoPointShape> cloud = Cloud({{1, 0, 0}, {0, 2, 0}, {1, 0, 0}});
    // The points have y = 0, 2 and 0. With d = 1 they lie on both sides, answer 3; with d = 2 all
    // satisfy y <= d, the one exactly on the plane included, answer 2; with d = -1 none does,
    // answer 1.
    const struct {
        float d;
        intersect_t answer;
    } cases[] = {{1.0f, 3}, {2.0f, 2}, {-1.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(cloud->CheckWithHalfspace(Plane3(Vector3(0, 1, 0), c.d), nullptr), c.answer) << c.d;

    // Turned a quarter about z and moved 10 along x, the points stand at
    // x = 10 and x = 8 ... 10: none is left of x = 5, all are left of 11.
    DTransform t;
    // The sense of the turn matters: (0,2,0) must land at x = 10 - 2 = 8. Turned the other way it
    // would stand at 12, beyond the plane at 11, and the last answer would be 3 instead of 2.
    t.SetEuler(0, 0, zephTypes::HALF_PI_F);
    t.SetPosition(Vector3(10, 0, 0));
    for (const Vector3& p : {Vector3(1, 0, 0), Vector3(0, 2, 0)})
        ASSERT_GT(t.TransformPoint(p).x, 7.0f);
    EXPECT_EQ(cloud->CheckWithHalfspace(Plane3(Vector3(1, 0, 0), 5.0f), &t), 1);
    EXPECT_EQ(cloud->CheckWithHalfspace(Plane3(Vector3(1, 0, 0), 11.0f), &t), 2);
}

TEST(PointShape, LinesAndRaysMeetTheFaces)
{
    StrongPtr<XoPointShape> cloud = Cloud({{1, 0, 0}, {0, 2, 0}});
    // With no face to hit, the height query answers with the lowest double, a value the caller has
    // to tell apart from a real height.
    EXPECT_EQ(cloud->GetMaxY(Vector3(0, 0, 0)), XoShape::kLowestDouble) << "no faces: every ray misses";

    const Line3 down(Vector3(0.2f, 5, 0.3f), Vector3(0, -1, 0));
    StrongPtr<XoPointShape> up = Floor(true);
    StrongPtr<XoPointShape> facing_down = Floor(false);
    // The distance is read as well as written: going in, it is the least distance a hit may have;
    // coming out of a hit, it is where the hit lies. It therefore has to be set again before each
    // query.
    float t = 0.0f;
    // A single-sided face counts only when the ray runs along its normal, here both (0,-1,0). The
    // ray starts at y = 5 and meets y = 0 after 5 units.
    EXPECT_EQ(facing_down->CheckWithRay(down, t, nullptr), 3) << "single-sided: left through its back";
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_EQ(up->CheckWithLine(down, nullptr), 1);
    // The floor that faces up is missed by the same line until the double-sided bit is added. The
    // bit is or-ed in, so the rest of the state stays as it was.
    up->SetRenderState(up->GetRenderState() | XoPointShape::STATE_DOUBLE_SIDED);
    EXPECT_EQ(up->CheckWithLine(down, nullptr), 3);
    EXPECT_DOUBLE_EQ(up->GetMaxY(Vector3(0.5f, 0, 0.5f)), 0.0);

    // The floor lies 5 units along the ray, short of the 6 asked for, so it does not count.
    t = 6.0f;
    EXPECT_EQ(facing_down->CheckWithRay(down, t, nullptr), 1) << "not beyond the distance given";
    DTransform lifted;
    lifted.SetPosition(Vector3(0, 2, 0));
    t = 0.0f;
    // The transform raises the floor to y = 2, which leaves 5 - 2 = 3 units to travel. The shape
    // itself is not changed by passing a transform to a query.
    EXPECT_EQ(facing_down->CheckWithRay(down, t, &lifted), 3);
    EXPECT_FLOAT_EQ(t, 3.0f);

    // Here the transform becomes part of the shape, and support reports y = 2 without being given
    // one. All four corners tie along +y, and the first of them is the answer.
    facing_down->ApplyTransform(lifted);
    EXPECT_TRUE(Near(facing_down->GetSupport(Vector3(0, 1, 0)), Vector3(-1, 2, -1)));
}

TEST(PointShape, StoredMeshRoundTrips)
{
    StrongPtr<XoPointShape> shape = Floor(true);
    DRenderShape& mesh = shape->GetMesh();
    // The normal count comes first, as it makes the room that the next line writes into.
    ASSERT_TRUE(mesh.SetNormalCount(1));
    mesh.GetNormals()[0] = Vector3(0, 1, 0);
    mesh.GetFace(1)->SetMaterial(7);
    mesh.GetVertices()[2].u = 0.25f;
    // The alpha goes to every vertex, so vertex 3, not otherwise touched, is the one looked at
    // after reading.
    mesh.SetVertexAlpha(0.5f);
    shape->SetPivot(Vector3(0, 1, 0));
    const std::vector<uint8_t> bytes = tracktest::Write(shape);
    StrongPtr<XoStreamed> back = tracktest::Read(bytes);
    auto* read = zeph_cast<XoPointShape>(back.get());
    ASSERT_NE(read, nullptr);
    DRenderShape& copy = read->GetMesh();
    EXPECT_EQ(copy.GetVectorCount(), 4);
    ASSERT_EQ(copy.GetNormalCount(), 1);
    EXPECT_TRUE(Near(copy.GetNormals()[0], Vector3(0, 1, 0)));
    ASSERT_EQ(copy.GetVertexCount(), 4);
    EXPECT_FLOAT_EQ(copy.GetVertices()[2].u, 0.25f);
    EXPECT_FLOAT_EQ(copy.GetVertices()[3].alpha, 0.5f);
    ASSERT_EQ(copy.GetFaceCount(), 2);
    EXPECT_EQ(copy.GetFace(1)->GetMaterial(), 7u);
    EXPECT_EQ(copy.GetFace(0)->GetVertexNo(1), 2);
    EXPECT_EQ(copy.GetContent(), mesh.GetContent());
    EXPECT_EQ(read->GetRenderState(), 0x110u);
    EXPECT_TRUE(Near(read->GetPivot(), Vector3(0, 1, 0)));
    // Comparing the bytes of a second write also covers stored fields that have no check of their
    // own above.
    EXPECT_EQ(tracktest::Write(read), bytes) << "written again, the same";

    // A mesh marked as carrying no normals stores none, with the normal
    // bits cleared.
    mesh.SetContent(mesh.GetContent() | XoPointShape::ITEMS_NO_NORMALS);
    // Unless the mesh has bit 0x2 set beforehand, finding it cleared in the file would prove
    // nothing.
    ASSERT_NE(mesh.GetContent() & 0x2u, 0u);
    const std::vector<uint8_t> bare = tracktest::Write(shape);
    EXPECT_EQ(tracktest::Find(bare, XoPointShape::kNormalsChunk), -1);
    const long words = tracktest::Find(bare, XoPointShape::kWordsChunk);
    ASSERT_GT(words, 0);
    // A chunk starts with a 4-byte id and a 4-byte size, so 12 bytes past its start is the second
    // word of the payload. It must equal the content word with 0x302, that is bits 0x2, 0x100 and
    // 0x200, taken out.
    EXPECT_EQ(tracktest::Get(bare, static_cast<size_t>(words) + 12),
              (mesh.GetContent() & ~0x302u));
}

TEST(PointShape, OldAllInOneChunkIsRead)
{
    // Overriding the writer produces an old file on the spot: the base shape's part is written as
    // usual, then one legacy chunk stands in for the separate chunks of the current layout.
    struct Old : XoPointShape {
        bool WriteToStream(XoStream* stream, uint32_t flags) override
        {
            XoShape::WriteToStream(stream, flags);
            stream->StartChunk(kLegacyChunk, "old");
            stream->WriteInt(0x10);       // state: top byte 0
            stream->WriteInt(0x1);        // items
            stream->WriteInt(3);          // points
            for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)})
                stream->WriteVector(p);
            stream->WriteInt(0);          // normals
            stream->WriteInt(3);          // vertices: vector, floats 3 1 2, indices
            for (int i = 0; i < 3; ++i) {
                stream->WriteVector(Vector3(0.1f, 0.2f, 0.3f));
                // The order of the three floats is alpha, then u, then v, which the checks on
                // vertex 1 confirm with 0.9, 0.5 and 0.6. The vector before them is the colour,
                // with g = 0.2.
                stream->WriteFloat(0.9f);
                stream->WriteFloat(0.5f);
                stream->WriteFloat(0.6f);
                stream->WriteInt(i);
                stream->WriteInt(0);
            }
            stream->WriteInt(1);          // faces
            // The fifth word, 4, is the corner count and 0, 2, 1, 2 are the corners. Only the
            // first three are kept, so the face reads back with 3 vertices and its last one is 1.
            for (int32_t v : {0, -1, 4, 0, 4, 0, 2, 1, 2})
                stream->WriteInt(v);      // a fourth corner is dropped
            return stream->EndChunk();
        }
    };
    StrongPtr<XoStreamed> back = tracktest::Read(tracktest::Write(new Old));
    auto* read = zeph_cast<XoPointShape>(back.get());
    ASSERT_NE(read, nullptr);
    // The state was stored as 0x10. Its top byte of 0 is turned into 1 on reading, which gives
    // 0x1000010.
    EXPECT_EQ(read->GetRenderState(), 0x1000010u);
    DRenderShape& mesh = read->GetMesh();
    ASSERT_EQ(mesh.GetVertexCount(), 3);
    EXPECT_FLOAT_EQ(mesh.GetVertices()[1].u, 0.5f);
    EXPECT_FLOAT_EQ(mesh.GetVertices()[1].v, 0.6f);
    EXPECT_FLOAT_EQ(mesh.GetVertices()[1].alpha, 0.9f);
    EXPECT_FLOAT_EQ(mesh.GetVertices()[1].g, 0.2f);
    ASSERT_EQ(mesh.GetFaceCount(), 1);
    EXPECT_EQ(mesh.GetFace(0)->GetNumVertices(), 3);
    EXPECT_EQ(mesh.GetFace(0)->GetVertexNo(2), 1);
    EXPECT_EQ(mesh.GetFace(0)->GetMaterial(), 4u);
    float t = 0.0f;
    // Corners 0, 2, 1 wind so that the face points up, and a ray going down would miss it if it
    // were single-sided.
    read->SetRenderState(read->GetRenderState() | XoPointShape::STATE_DOUBLE_SIDED);
    EXPECT_EQ(read->CheckWithRay(Line3(Vector3(0.2f, 3, 0.2f), Vector3(0, -1, 0)), t, nullptr), 3);
}

TEST(PointShape, StoredMeshesAreCheckedBeforeUse)
{
    StrongPtr<XoPointShape> shape = Floor(false);
    const std::vector<uint8_t> good = tracktest::Write(shape);

    // Each case overwrites one word of a good file. A chunk's payload opens with its count; in the
    // faces chunk each record then has 16 bytes before its corner count, so the first face's count
    // is at 4 + 16 and its first corner at 4 + 20.
    const struct {
        const char* name;
        uint32_t chunk;
        size_t offset;  // from the chunk's payload
        uint32_t value;
        const char* logged;
        int32_t vectors, faces;
    } cases[] = {
        {"a count past the chunk's bytes", XoPointShape::kVectorsChunk, 0, 0x10000000u, "Invalid vector count", 0, 2},
        {"a negative count", XoPointShape::kVerticesChunk, 0, 0xFFFFFFFFu, "Invalid vertex count", 4, 2},
        {"a face count past the chunk", XoPointShape::kFacesChunk, 0, 5000, "Invalid face count", 4, 0},
        {"a corner count past the chunk", XoPointShape::kFacesChunk, 4 + 16, 1000000, "Invalid face corner count", 4,
         0},
        {"a corner that names no vertex", XoPointShape::kFacesChunk, 4 + 20, 99, "Rendershape refers to missing", 4,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        const long at = tracktest::Find(bytes, c.chunk);
        ASSERT_GT(at, 0);
        tracktest::Put(bytes, static_cast<size_t>(at) + 8 + c.offset, c.value);
        // The log is shared by all cases, so a message from an earlier one must not satisfy this
        // check.
        tracktest::Log().clear();
        StrongPtr<XoStreamed> back = tracktest::Read(bytes);
        auto* read = zeph_cast<XoPointShape>(back.get());
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(tracktest::Logged(c.logged));
        // Damage stays within its chunk: losing the vectors leaves both faces in place, and a bad
        // vertex count leaves the 4 vectors. A bad corner count in the first face, however, costs
        // the second face too.
        EXPECT_EQ(read->GetMesh().GetVectorCount(), c.vectors);
        EXPECT_EQ(read->GetMesh().GetFaceCount(), c.faces);
        // Whatever survived answers without touching what is not there.
        float t = 0.0f;
        // Whether the ray still hits depends on which chunk survived, so both answers are
        // accepted; the point is that faces naming absent vertices or vectors can be queried at
        // all.
        const intersect_t hit = read->CheckWithRay(Line3(Vector3(0.5f, 5, -0.5f), Vector3(0, -1, 0)), t, nullptr);
        EXPECT_TRUE(hit == 1 || hit == 3);
    }
    // The face that names vertex 99 is never hit; the other still is.
    std::vector<uint8_t> bytes = good;
    // Payload offset 24 is again the first corner of the first face. The ray at (0.5, -0.5) falls
    // in that face's half and misses, the one at (-0.5, 0.5) falls in the second and hits.
    tracktest::Put(bytes, static_cast<size_t>(tracktest::Find(bytes, XoPointShape::kFacesChunk)) + 8 + 24, 99);
    StrongPtr<XoStreamed> back = tracktest::Read(bytes);
    auto* read = zeph_cast<XoPointShape>(back.get());
    ASSERT_NE(read, nullptr);
    float t = 0.0f;
    EXPECT_EQ(read->CheckWithRay(Line3(Vector3(0.5f, 5, -0.5f), Vector3(0, -1, 0)), t, nullptr), 1)
        << "the broken first face";
    t = 0.0f;
    EXPECT_EQ(read->CheckWithRay(Line3(Vector3(-0.5f, 5, 0.5f), Vector3(0, -1, 0)), t, nullptr), 3);
}

// A geometry of two triangles in the planes z = 7 and z = 3 (one vertex
// data each), facing -z.
StrongPtr<XoGeometry> TwoLayers()
{
    StrongPtr<XoGeometry> geometry = new XoGeometry("layers");
    // The farther layer is added first, so a search that stopped at its first hit would answer 7
    // and not 3.
    for (const float z : {7.0f, 3.0f}) {
        StrongPtr<XoVertexData> vd = new XoVertexData;
        vd->SetVertexCount(3);
        vd->GetVectors()[0] = Vector3(-1, -1, z);
        vd->GetVectors()[1] = Vector3(0, 1, z);
        vd->GetVectors()[2] = Vector3(1, -1, z);
        vd->SetGeomType(VD_GEOM_TRIANGLES);
        geometry->Add(vd);
    }
    return geometry;
}

TEST(GeometryShape, RayOverTheGeometryAndWhatIsNotThere)
{
    StrongPtr<XoGeometryShape> none = new XoGeometryShape;
    float t = 0.0f;
    // Having no geometry gives 0, which is different from the 1 of a ray that misses.
    EXPECT_EQ(none->CheckWithRay(Line3(Vector3(0, 0, 0), Vector3(0, 0, 1)), t, nullptr), 0);
    EXPECT_TRUE(Near(none->GetSupport(Vector3(1, 0, 0)), Vector3(0, 0, 0)));

    StrongPtr<XoGeometryShape> shape = new XoGeometryShape(TwoLayers());
    // Culling is a static setting shared with other tests, so it is saved and put back. The checks
    // in between are EXPECTs, which carry on after a failure; an ASSERT there could return before
    // the restore.
    const bool culling = DTreePicker::Culling;
    DTreePicker::Culling = false;
    t = 0.0f;
    EXPECT_EQ(shape->CheckWithRay(Line3(Vector3(0, 0, 0), Vector3(0, 0, 1)), t, nullptr), 3);
    EXPECT_FLOAT_EQ(t, 3.0f) << "the nearer of 7 and 3";
    t = 0.0f;
    EXPECT_EQ(shape->CheckWithRay(Line3(Vector3(5, 0, 0), Vector3(0, 0, 1)), t, nullptr), 1);
    // A miss overwrites the distance with kFar, so a caller cannot count on its old value
    // afterwards.
    EXPECT_EQ(t, DTreePicker::kFar);
    DTransform moved;
    moved.SetPosition(Vector3(0, 0, 1));
    t = 0.0f;
    EXPECT_EQ(shape->CheckWithRay(Line3(Vector3(0, 0, 0), Vector3(0, 0, 1)), t, &moved), 3);
    // The nearer layer moves from z = 3 to z = 4.
    EXPECT_FLOAT_EQ(t, 4.0f);
    EXPECT_DOUBLE_EQ(shape->GetMaxY(Vector3(0, 0, 3)), XoShape::kLowestDouble) << "no triangle faces up";
    DTreePicker::Culling = culling;
    // The three corners of the layer at z = 7 tie along +z, and the first one stored is returned.
    EXPECT_TRUE(Near(shape->GetSupport(Vector3(0, 0, 1)), Vector3(-1, -1, 7)));

    zeph::platform::DebugCapture debug;
    EXPECT_EQ(shape->CheckWithPoint(Vector3(0, 0, 5), nullptr), 0);
    EXPECT_EQ(shape->CheckWithHalfspace(Plane3(Vector3(0, 0, 1), 100.0f), nullptr), 1);
    EXPECT_EQ(debug.Text(), "TODO\nTODO\n");
    EXPECT_EQ(shape->GetBoundingBox(), nullptr);

    StrongPtr<XoShape> copy = shape->Copy();
    // Copying a shape copies the pointer and not the triangles, so a change to the geometry shows
    // in both shapes. Writing to a stream, in contrast, takes the geometry along, and the shape
    // read back has its own.
    EXPECT_EQ(static_cast<XoGeometryShape*>(copy.get())->GetGeometry(), shape->GetGeometry()) << "shared";
    StrongPtr<XoStreamed> back = tracktest::Read(tracktest::Write(shape));
    auto* read = zeph_cast<XoGeometryShape>(back.get());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->GetGeometry(), nullptr);
    EXPECT_EQ(read->GetGeometry()->GetVertexDataCount(), 2);
    read->Clear();
    EXPECT_EQ(read->GetGeometry(), nullptr);
}

} // namespace
