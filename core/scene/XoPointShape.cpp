/*
 * Tests lines, rays and half-spaces against shapes made of points and triangles, and derives
 * bounds from them. XoPointShape owns a mesh that ProcessChunk fills from stored chunks;
 * CheckIndices then reports broken references, and FaceUsable keeps the faces concerned out of the
 * tests. XoGeometryShape works on the vertex data of a geometry it refers to. Ray queries with a
 * transform move the ray into the shape's own space and run again without one. In the results 1
 * means no contact, 2 fully inside and 3 a hit or a partial overlap. Face objects run parallel to
 * the faces and must change together with them.
 */
#include "core/scene/XoPointShape.h"

#include <cmath>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/render/DFace.h"
#include "core/render/XoGeometry.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoSphere.h"
#include "core/stream/StreamCounts.h"
#include "core/stream/XoStream.h"
#include "platform/DebugOutput.h"

using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoPointShape, XoShape, "PointShape", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoGeometryShape, XoShape, "Geometry Shape", "zeph 3D")

namespace {

// The smallest stored face: flags, normal, value, reference, corner count.
constexpr int64_t kFaceBytes = 20;
// Two indices (8 bytes), u, v and alpha (12) and a colour vector (12) make 32. The legacy layout
// has the same fields in another order, so the size holds for both.
constexpr int64_t kVertexBytes = 32;

// The ray test both shapes use for their highest point below a place.
double MaxYByRay(XoShape* shape, const Vector3& p)
{
    // The ray starts at height 10000 above p and points straight down with unit length, so t is
    // the distance fallen: a hit at t = 9990 lies at y = 10. Starting t at 0 accepts hits below
    // the start point. The height of p itself plays no part.
    float t = 0.0f;
    if (shape->CheckWithRay(Line3(Vector3(p.x, 10000.0f, p.z), Vector3(0.0f, -1.0f, 0.0f)), t, nullptr) == 1)
        return XoShape::kLowestDouble;
    return 10000.0 - t;
}

void Todo() { zeph::platform::DebugOutput("TODO\n"); }

} // namespace

// ---- XoPointShape ---------------------------------------------------------------

XoPointShape::XoPointShape(const char*) { mesh_.SetWord(0x110); }

// The mesh is copied, while the face objects and the mesh object are shared with the other shape.
XoPointShape::XoPointShape(const XoPointShape* other) : XoShape(other)
{
    mesh_.CopyFrom(other->mesh_);
    face_objects_ = other->face_objects_;
    mesh_object_ = other->mesh_object_;
}

XoPointShape::~XoPointShape() = default;

// The face objects go together with the mesh because their indices are face numbers.
void XoPointShape::Clear()
{
    mesh_.Clear();
    face_objects_.clear();
    mesh_object_ = nullptr;
}

// A face without an object and a number out of range both give null, so callers can ask for any
// face without checking the list first.
XoStreamed* XoPointShape::GetFaceObject(int32_t face) const
{
    return face >= 0 && static_cast<size_t>(face) < face_objects_.size() ? face_objects_[static_cast<size_t>(face)].get()
                                                                          : nullptr;
}

// Changes the stored points themselves. The total matrix is brought up to date first because the
// mesh is transformed with it.
bool XoPointShape::ApplyTransform(const DTransform& t)
{
    t.UpdateTotalMatrix();
    mesh_.Transform(t);
    return true;
}

// Finds the point farthest along d by the largest dot product (^); d need not have unit length.
// For points (1,0,0) and (0,2,0) and d = (1,1,0) the products are 1 and 2, so the second wins.
// Among equals the first is kept, and an empty mesh gives the origin.
Vector3 XoPointShape::GetSupport(const Vector3& d)
{
    const int32_t n = mesh_.GetVectorCount();
    if (n == 0)
        return Vector3(0, 0, 0);
    const Vector3* v = mesh_.GetVectors();
    int32_t best = 0;
    float most = d ^ v[0];
    for (int32_t i = 1; i < n; ++i) {
        const float dot = d ^ v[i];
        if (dot > most) {
            most = dot;
            best = i;
        }
    }
    return v[best];
}

double XoPointShape::GetMaxY(const Vector3& p) { return MaxYByRay(this, p); }

// The sphere is centred on the shape's origin, not on the middle of the points. Squared lengths
// are compared so that one root is enough: points (1,0,0) and (3,4,0) give 1 and 25, hence radius
// 5. The caller gets a new object, or null when there are no points.
XoSphere* XoPointShape::GetBoundingSphere()
{
    const int32_t n = mesh_.GetVectorCount();
    if (n == 0)
        return nullptr;
    const Vector3* v = mesh_.GetVectors();
    float most = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        most = std::fmax(most, v[i].SqrLength());
    return new XoSphere(std::sqrt(most));
}

XoBox* XoPointShape::GetBoundingBox()
{
    const int32_t n = mesh_.GetVectorCount();
    if (n == 0)
        return nullptr;
    const Vector3* v = mesh_.GetVectors();
    // Both corners start from a real point, not from zero; otherwise a mesh that lies away from
    // the origin would get a box stretched to reach it.
    Vector3 min = v[0];
    Vector3 max = v[0];
    for (int32_t i = 1; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            min[a] = std::fmin(min[a], v[i][a]);
            max[a] = std::fmax(max[a], v[i][a]);
        }
    // The box takes a size and a pivot at its middle: points from x = 2 to x = 6 give a width of 4
    // and a pivot at 4.
    auto* box = new XoBox(max - min);
    box->SetPivot((min + max) * 0.5f);
    return box;
}

// A point counts as inside when normal ^ p is at most d, so points on the plane are inside. With
// normal (0,1,0) and d = 0, points at y = -1, 0 and 2 give two inside out of three, so the answer
// is 3. An empty mesh is outside.
intersect_t XoPointShape::CheckWithHalfspace(const Plane3& plane, const DTransform* t)
{
    const int32_t n = mesh_.GetVectorCount();
    if (n == 0)
        return 1;
    const Vector3* v = mesh_.GetVectors();
    int32_t inside = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The points are placed by the transform and tested where they land.
        const Vector3 p = t ? t->TransformPoint(v[i]) : v[i];
        if ((plane.normal ^ p) <= plane.d)
            ++inside;
    }
    if (inside == n)
        return 2;
    return inside > 0 ? 3 : 1;
}

// Follows the first three corners to their positions, so that Intersect does not read past the
// arrays. With direct bases a corner is the position number itself; otherwise it leads through the
// vertex table. The bases must be current, so callers run UpdateBases first.
bool XoPointShape::FaceUsable(const DFace* face)
{
    if (!face || face->GetNumVertices() < 3)
        return false;
    const DBases& bases = mesh_.GetBases();
    for (int i = 0; i < 3; ++i) {
        const int corner = face->GetVertexNo(i);
        // The cast makes a negative corner a huge number, so it fails the size test like one that
        // is too large. Corner 5 in a table of 4 vertices becomes -1, and the face is refused.
        const int position = bases.direct ? corner
                                          : (static_cast<size_t>(corner) < bases.vertices.size()
                                                 ? bases.vertices[static_cast<size_t>(corner)].vectorNo
                                                 : -1);
        if (position < 0 || static_cast<size_t>(position) >= bases.vectors.size())
            return false;
    }
    return true;
}

intersect_t XoPointShape::CheckWithLine(const Line3& line, const DTransform* t)
{
    // Moving one line into the shape's space replaces moving the mesh's points out of it.
    if (t)
        return CheckWithLine(LineToShape(line, *t), nullptr);
    mesh_.UpdateBases();
    // Without STATE_DOUBLE_SIDED the intersection test is asked to treat faces as one-sided.
    const bool single = !(mesh_.GetWord() & STATE_DOUBLE_SIDED);
    Vector3 result;
    for (int32_t i = 0; i < mesh_.GetFaceCount(); ++i) {
        const DFace* face = mesh_.GetFace(i);
        if (FaceUsable(face) && face->Intersect(mesh_.GetBases(), line, result, single))
            return 3;
    }
    return 1;
}

// On entry t is the lower limit for a hit, on return 3 it is the place of the hit along the ray;
// on return 1 it is left as it was.
intersect_t XoPointShape::CheckWithRay(const Line3& line, float& t, const DTransform* tr)
{
    if (tr)
        return CheckWithRay(LineToShape(line, *tr), t, nullptr);
    mesh_.UpdateBases();
    const bool single = !(mesh_.GetWord() & STATE_DOUBLE_SIDED);
    Vector3 result;
    for (int32_t i = 0; i < mesh_.GetFaceCount(); ++i) {
        const DFace* face = mesh_.GetFace(i);
        if (!FaceUsable(face) || !face->Intersect(mesh_.GetBases(), line, result, single))
            continue;
        // Intersect leaves the ray parameter in result.z. A hit at or before the incoming t does
        // not count.
        if (result.z > t) {
            t = result.z;
            return 3;
        }
        return 1;
    }
    return 1;
}

void XoPointShape::DoAddProperties()
{
    XoShape::DoAddProperties();
    AddPropertyRO("Shape Items")->_SetDWord(static_cast<const uint32_t&>(mesh_._ContentRef()));
    AddProperty("Shape State")->_SetDWord(mesh_._WordRef());
}

// --- stored form ---

bool XoPointShape::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoShape::WriteToStream(stream, flags);
    // The objects themselves go out ahead of the chunks, since the faces chunk holds just
    // references to them.
    if (flags & 4) {
        for (int32_t i = 0; i < mesh_.GetFaceCount(); ++i)
            if (XoStreamed* object = GetFaceObject(i))
                ok = stream->WriteObject(object) && ok;
        if (mesh_object_)
            ok = stream->WriteObject(mesh_object_.get()) && ok;
    }
    if (!(flags & 0x30))
        return ok;
    stream->WriteComment("Rendershape data");
    const uint32_t items = mesh_.GetContent();
    const bool no_normals = (items & ITEMS_NO_NORMALS) != 0;

    // This chunk has to come first: reading it clears the shape, and data read before it would be
    // lost.
    ok = stream->StartChunk(kWordsChunk, "Rendershape Data 2") && ok;
    ok = stream->WriteInt(static_cast<int32_t>(mesh_.GetWord())) && ok;
    // When normals are left out, the bits 0x302 are taken out of the stored content word, and the
    // normals chunk below is skipped by the same test.
    ok = stream->WriteInt(static_cast<int32_t>(no_normals ? items & ~0x302u : items)) && ok;
    ok = stream->EndChunk() && ok;

    stream->WriteComment("Vectors");
    ok = stream->StartChunk(kVectorsChunk, "Rendershape Vectors") && ok;
    ok = stream->WriteInt(mesh_.GetVectorCount()) && ok;
    for (int32_t i = 0; i < mesh_.GetVectorCount(); ++i)
        ok = stream->WriteVector(mesh_.GetVectors()[i]) && ok;
    ok = stream->EndChunk() && ok;

    if (!no_normals) {
        stream->WriteComment("Normals");
        ok = stream->StartChunk(kNormalsChunk, "Rendershape Normals") && ok;
        ok = stream->WriteInt(mesh_.GetNormalCount()) && ok;
        for (int32_t i = 0; i < mesh_.GetNormalCount(); ++i)
            ok = stream->WriteVector(mesh_.GetNormals()[i]) && ok;
        ok = stream->EndChunk() && ok;
    }

    stream->WriteComment("Vertices");
    ok = stream->StartChunk(kVerticesChunk, "Rendershape Vertices") && ok;
    ok = stream->WriteInt(mesh_.GetVertexCount()) && ok;
    for (int32_t i = 0; i < mesh_.GetVertexCount(); ++i) {
        const DVertex& v = mesh_.GetVertices()[i];
        // The order of these fields must match the non-legacy branch of ReadVertex.
        ok = stream->WriteInt(v.vectorNo) && ok;
        ok = stream->WriteInt(v.normalNo) && ok;
        ok = stream->WriteFloat(v.u) && ok;
        ok = stream->WriteFloat(v.v) && ok;
        ok = stream->WriteFloat(v.alpha) && ok;
        ok = stream->WriteVector(Vector3(v.r, v.g, v.b)) && ok;
    }
    ok = stream->EndChunk() && ok;

    stream->WriteComment("Faces");
    // Faces follow the vectors and vertices because the check after reading them looks up both. A
    // triangle takes 32 bytes: five values and three corners of 4 bytes.
    ok = stream->StartChunk(kFacesChunk, "Rendershape Faces") && ok;
    ok = stream->WriteInt(mesh_.GetFaceCount()) && ok;
    for (int32_t i = 0; i < mesh_.GetFaceCount(); ++i) {
        const DFace* face = mesh_.GetFace(i);
        ok = stream->WriteInt(static_cast<int32_t>(face->GetFlags())) && ok;
        ok = stream->WriteInt(face->GetNormalNo()) && ok;
        ok = stream->WriteInt(static_cast<int32_t>(face->GetMaterial())) && ok;
        ok = stream->WriteReference(GetFaceObject(i)) && ok;
        ok = stream->WriteInt(face->GetNumVertices()) && ok;
        for (int k = 0; k < face->GetNumVertices(); ++k)
            ok = stream->WriteInt(face->GetVertexNo(k)) && ok;
    }
    return stream->EndChunk() && ok;
}

// Counts above the mesh limit are reported and refused here; the others go on to the shared check
// with the size of one item. The readers call this before they make room for the items.
bool XoPointShape::CountFits(XoStream* stream, int32_t count, int64_t size, const char* what)
{
    if (count <= DRenderShape::kMaxItems)
        return zeph::CountFits(stream, count, size, what, this);
    zeph_Error((std::string("Invalid ") + what + " count (" + std::to_string(count) + ")").c_str(), this);
    return false;
}

// Reads count items straight into the array, so their stored layout must equal the one in memory.
// The count must have passed CountFits, since the byte total is a 32-bit product: 100 vectors of
// 12 bytes make 1200. A short read is reported and returns false, and what to do with the partly
// filled array is left to the caller.
bool XoPointShape::ReadBlocks(XoStream* stream, int32_t count, int32_t size, void* block, const char* what)
{
    const int32_t bytes = count * size;
    if (bytes == 0)
        return true;
    if (stream->ReadBlock(block, bytes) == bytes)
        return true;
    zeph_Error((std::string("Rendershape ") + what + " cut short").c_str(), this);
    return false;
}

// The two layouts hold the same fields in different order: legacy has colour, alpha, u, v and then
// the indices, the other has the indices, u, v, alpha and then the colour. The reads move the
// stream along, so their order is part of the format.
void XoPointShape::ReadVertex(XoStream* stream, DVertex& v, bool legacy)
{
    if (legacy) {
        const Vector3 colour = stream->ReadVector();
        v.alpha = stream->ReadFloat();
        v.u = stream->ReadFloat();
        v.v = stream->ReadFloat();
        v.vectorNo = static_cast<uint16_t>(stream->ReadInt());
        v.normalNo = static_cast<uint16_t>(stream->ReadInt());
        v.r = colour.x;
        v.g = colour.y;
        v.b = colour.z;
        return;
    }
    v.vectorNo = static_cast<uint16_t>(stream->ReadInt());
    v.normalNo = static_cast<uint16_t>(stream->ReadInt());
    v.u = stream->ReadFloat();
    v.v = stream->ReadFloat();
    v.alpha = stream->ReadFloat();
    const Vector3 colour = stream->ReadVector();
    v.r = colour.x;
    v.g = colour.y;
    v.b = colour.z;
}

void XoPointShape::ReadFaces(XoStream* stream)
{
    const int32_t count = stream->ReadInt();
    // A refused count leaves no faces and no face objects, so the two lists still agree.
    if (!CountFits(stream, count, kFaceBytes, "face") || !mesh_.SetFaceCount(count)) {
        mesh_.SetFaceCount(0);
        face_objects_.clear();
        return;
    }
    face_objects_.assign(static_cast<size_t>(count), nullptr);
    int32_t read = 0;
    for (; read < count; ++read) {
        const int64_t at = stream->GetCurrentPosition();
        const uint32_t flags = static_cast<uint32_t>(stream->ReadInt());
        // A read that does not move the position means the stream has ended. The face is then not
        // counted, and read stays at the number of faces completed.
        if (stream->GetCurrentPosition() == at)
            break;
        const int32_t normal = stream->ReadInt();
        const uint32_t value = static_cast<uint32_t>(stream->ReadInt());
        XoStreamed* object = stream->ReadReference();
        const int32_t corners = stream->ReadInt();
        const int64_t left = stream->GetChunkBytesLeft();
        // Each corner takes 4 bytes, so 3 corners need 12 and are refused with 8 left. The product
        // is formed in 64 bits so that a huge count cannot wrap. A negative number of bytes left
        // sets no limit.
        if (corners < 0 || (left >= 0 && int64_t{corners} * 4 > left)) {
            zeph_Error(("Invalid face corner count (" + std::to_string(corners) + ")").c_str(), this);
            break;
        }
        DFace* face = mesh_.GetFace(read);
        // Corners are appended below, so the list has to start empty.
        face->ClearVertices();
        for (int32_t k = 0; k < corners; ++k) {
            // If the stream ends among the corners, the face is kept with those it has. With fewer
            // than three, FaceUsable keeps it out of the tests.
            const int64_t before = stream->GetCurrentPosition();
            const int32_t corner = stream->ReadInt();
            if (stream->GetCurrentPosition() == before)
                break;
            // Faces are triangles: further corners are dropped.
            if (k < 3)
                face->AddVertex(corner);
        }
        face->SetNormal(normal);
        face->SetFlags(flags);
        face->SetMaterial(value);
        face_objects_[static_cast<size_t>(read)] = object;
    }
    // Keeps the faces read so far and trims both lists to them. If 10 were announced and reading
    // stops at index 4, faces 0 to 3 remain.
    if (read < count) {
        mesh_.SetFaceCount(read);
        face_objects_.resize(static_cast<size_t>(read));
    }
}

// Reports and does not repair: the faces stay in the mesh, and the line and ray tests skip the
// unusable ones through FaceUsable. One message carries both totals, so a badly damaged mesh does
// not flood the log.
void XoPointShape::CheckIndices()
{
    mesh_.UpdateBases();
    const DBases& bases = mesh_.GetBases();
    int32_t bad_faces = 0;
    for (int32_t i = 0; i < mesh_.GetFaceCount(); ++i)
        if (!FaceUsable(mesh_.GetFace(i)))
            ++bad_faces;
    int32_t bad_vertices = 0;
    // Normal numbers are checked just when the mesh has normals, as a shape stored without them
    // may still carry numbers in its vertices.
    for (const DVertex& v : bases.vertices)
        if (v.vectorNo >= bases.vectors.size() || (!bases.normals.empty() && v.normalNo >= bases.normals.size()))
            ++bad_vertices;
    if (bad_faces > 0 || bad_vertices > 0)
        zeph_Error(("Rendershape refers to missing items: " + std::to_string(bad_faces) + " face(s), " +
                    std::to_string(bad_vertices) + " vertex(es); faces that reach no position are not tested")
                       .c_str(),
                   this);
}

// Returns true for the chunks it knows even when their data was refused, since the problem has
// been reported by then. Unknown chunks go to the base class.
bool XoPointShape::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    switch (chunk_id) {
    case kWordsChunk: {
        Clear();
        const uint32_t state = static_cast<uint32_t>(stream->ReadInt());
        const uint32_t items = static_cast<uint32_t>(stream->ReadInt());
        mesh_.SetWord(state);
        mesh_.SetContent(items);
        return true;
    }
    case kVectorsChunk:
    case kNormalsChunk: {
        const bool vectors = chunk_id == kVectorsChunk;
        const int32_t count = stream->ReadInt();
        if (!CountFits(stream, count, 12, vectors ? "vector" : "normal"))
            return true;
        if (!(vectors ? mesh_.SetVectorCount(count) : mesh_.SetNormalCount(count)))
            return true;
        Vector3* data = vectors ? mesh_.GetVectors() : mesh_.GetNormals();
        // A block cut short is dropped whole, so no half-filled array remains.
        if (!ReadBlocks(stream, count, 12, data, vectors ? "vectors" : "normals"))
            vectors ? mesh_.SetVectorCount(0) : mesh_.SetNormalCount(0);
        // The arrays have just changed, so the bases are brought up to date before a query uses
        // them.
        mesh_.UpdateBases();
        return true;
    }
    // Edges are read when present, though WriteToStream does not store them.
    case kEdgesChunk: {
        const int32_t count = stream->ReadInt();
        if (CountFits(stream, count, 8, "edge") && mesh_.SetEdgeCount(count) &&
            !ReadBlocks(stream, count, 8, mesh_.GetEdges(), "edges"))
            mesh_.SetEdgeCount(0);
        return true;
    }
    case kVerticesChunk: {
        const int32_t count = stream->ReadInt();
        if (!CountFits(stream, count, kVertexBytes, "vertex") || !mesh_.SetVertexCount(count))
            return true;
        for (int32_t i = 0; i < count; ++i)
            ReadVertex(stream, mesh_.GetVertices()[i], false);
        // Run again after the faces chunk; at this point it mainly finds vertices that refer to
        // missing vectors or normals.
        CheckIndices();
        return true;
    }
    case kFacesChunk:
        ReadFaces(stream);
        CheckIndices();
        return true;
    // The legacy form holds the whole mesh in one chunk: words, vectors, normals, vertices, faces.
    // There are no marks between the parts, so after a refused count or a short block the rest
    // cannot be located and reading stops.
    case kLegacyChunk: {
        Clear();
        uint32_t state = static_cast<uint32_t>(stream->ReadInt());
        // A state word with an empty top byte gets bit 0x1000000: 0x110 becomes 0x1000110. One
        // with a bit set there is kept as stored.
        if ((state & 0xFF000000u) == 0)
            state |= 0x1000000u;
        mesh_.SetWord(state);
        mesh_.SetContent(static_cast<uint32_t>(stream->ReadInt()));
        for (const bool vectors : {true, false}) {
            const int32_t count = stream->ReadInt();
            if (!CountFits(stream, count, 12, vectors ? "vector" : "normal") ||
                !(vectors ? mesh_.SetVectorCount(count) : mesh_.SetNormalCount(count)))
                return true;
            if (!ReadBlocks(stream, count, 12, vectors ? mesh_.GetVectors() : mesh_.GetNormals(), "points"))
                return true;
        }
        const int32_t vertices = stream->ReadInt();
        if (!CountFits(stream, vertices, kVertexBytes, "vertex") || !mesh_.SetVertexCount(vertices))
            return true;
        for (int32_t i = 0; i < vertices; ++i)
            ReadVertex(stream, mesh_.GetVertices()[i], true);
        // From here on the layout is the same as in the separate faces chunk.
        ReadFaces(stream);
        CheckIndices();
        return true;
    }
    default:
        return XoShape::ProcessChunk(stream, chunk_id);
    }
}

// ---- XoGeometryShape ------------------------------------------------------------

XoGeometryShape::XoGeometryShape(XoGeometry* geometry) : geometry_(geometry) {}

// Both shapes refer to the same geometry; its vertex data is not duplicated.
XoGeometryShape::XoGeometryShape(const XoGeometryShape* other) : XoShape(other), geometry_(other->geometry_) {}

XoGeometryShape::~XoGeometryShape() = default;

void XoGeometryShape::SetGeometry(XoGeometry* geometry)
{
    _VolumeChanged();
    geometry_ = geometry;
}

bool XoGeometryShape::ApplyTransform(const DTransform& t)
{
    t.UpdateTotalMatrix();
    Todo();
    return true;
}

// Searches the vertex sets together for the point farthest along d. Sets that are missing or have
// no vectors are passed over, and without a single point the origin is returned.
Vector3 XoGeometryShape::GetSupport(const Vector3& d)
{
    if (!geometry_)
        return Vector3(0, 0, 0);
    bool found = false;
    Vector3 best(0, 0, 0);
    float most = 0.0f;
    for (int32_t i = 0; i < geometry_->GetVertexDataCount(); ++i) {
        const XoVertexData* vd = geometry_->GetVertexDataNo(i);
        const Vector3* p = vd ? vd->GetVectors() : nullptr;
        for (int32_t k = 0; p && k < vd->GetVertexCount(); ++k) {
            const float dot = d ^ p[k];
            // found lets the first point in whatever its product is. With products of -5 and -2
            // the answer is the point with -2, although most starts at 0.
            if (!found || dot > most) {
                found = true;
                most = dot;
                best = p[k];
            }
        }
    }
    return best;
}

double XoGeometryShape::GetMaxY(const Vector3& p) { return MaxYByRay(this, p); }

intersect_t XoGeometryShape::CheckWithPoint(const Vector3&, const DTransform*)
{
    Todo();
    return 0;
}

intersect_t XoGeometryShape::CheckWithHalfspace(const Plane3&, const DTransform*)
{
    Todo();
    return 1;
}

intersect_t XoGeometryShape::CheckWithLine(const Line3& line, const DTransform* t)
{
    if (t)
        LineToShape(line, *t);
    Todo();
    return 1;
}

intersect_t XoGeometryShape::CheckWithRay(const Line3& line, float& t, const DTransform* tr)
{
    if (!geometry_)
        return 0;
    if (tr)
        return CheckWithRay(LineToShape(line, *tr), t, nullptr);
    float best = DTreePicker::kFar;
    intersect_t result = 1;
    for (int32_t i = 0; i < geometry_->GetVertexDataCount(); ++i) {
        const XoVertexData* vd = geometry_->GetVertexDataNo(i);
        if (!vd)
            continue;
        // Each set gets its own copy of the incoming limit, so a hit in one set does not shift the
        // limit for the next.
        float ti = t;
        // Keeps the nearest hit over the sets: hits at 8 and then 5 leave best at 5.
        if (DTreePicker::CheckWithRay(vd, line, ti, nullptr, nullptr) == 3 && ti < best) {
            best = ti;
            result = 3;
        }
    }
    // t is overwritten on a miss too, with kFar, so callers must look at the result before using
    // it.
    t = best;
    return result;
}

void XoGeometryShape::DoAddProperties()
{
    XoShape::DoAddProperties();
    AddPropertyRO("Shape")->SetConst(&geometry_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoGeometryShape::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoShape::WriteToStream(stream, flags);
    // With flag 4 the geometry itself is written ahead of the chunk, which holds just a reference
    // to it.
    if ((flags & 4) && geometry_)
        ok = stream->WriteObject(geometry_.get()) && ok;
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kDataChunk, "GeometryShape Data") && ok;
    ok = stream->WriteReference(geometry_.get()) && ok;
    return stream->EndChunk() && ok;
}

bool XoGeometryShape::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoShape::ProcessChunk(stream, chunk_id);
    geometry_ = zeph_cast<XoGeometry>(stream->ReadReference());
    return true;
}
