/*
 * Answers bounding, frustum and point questions for a shape from the few virtual calls that
 * concrete shapes supply, chiefly GetSupport and CheckWithHalfspace. A pivot change goes through
 * _VolumeChanged, which moves process-wide stamps for shapes marked kept or watched, and clears
 * the valid bit so that derived data is built again. The tests of the base class answer 0, and the
 * combined queries pass that on as undecided or as a possible hit. Reading the stored form checks
 * the bytes left before a read, and a chunk that is cut short is reported and still counts as
 * handled.
 */
#include "core/scene/XoShape.h"

#include <cmath>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephErrors.h"
#include "core/object/XoNamed.h"
#include "core/render/DRenderContext.h"
#include "core/scene/XoBox.h"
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

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoShape, XoInterface, "Abstract shape", "zeph")

namespace {

Vector3 AllBitsVector()
{
    // All 32 bits set is a float NaN, so a matrix or vector that was not computed yet spoils the
    // arithmetic it enters instead of passing for a zero.
    const float nan = zephTypes::BitsFloat(0xFFFFFFFFu);
    return Vector3(nan, nan, nan);
}

Matrix33 AllBitsMatrix()
{
    const Vector3 row = AllBitsVector();
    return Matrix33(row, row, row);
}

bool IsZero(const Vector3& v) { return zephTypes::_feqz(v.x) && zephTypes::_feqz(v.y) && zephTypes::_feqz(v.z); }

// The plane tests of a frustum moved into shape space run here; one for the
// process, used on the 3D thread only.
DFrustum& ScratchFrustum()
{
    // The planes of one call stay here until the next, so a user has to clear it before adding its
    // own.
    static DFrustum scratch(6);
    return scratch;
}

// Moves whenever a volume that some group keeps placed in the world changes.
uint32_t g_kept_volume_stamp = 0;

uint32_t g_watch_stamp = 0;

} // namespace

uint32_t zeph::WatchStamp() { return g_watch_stamp; }

void zeph::MoveWatchStamp() { ++g_watch_stamp; }

XoShape::XoShape() : cw_(AllBitsMatrix()), reserved_(-1.0f, -1.0f, -1.0f), pivot_(0.0f, 0.0f, 0.0f) {}

// The kept and watched marks stay false in the new shape, because no group or index has placed it
// yet. A null source gives the defaults.
XoShape::XoShape(const XoShape* other)
    : cw_(AllBitsMatrix()), reserved_(AllBitsVector()), pivot_(0.0f, 0.0f, 0.0f)
{
    if (other) {
        flags_ = other->flags_;
        pivot_ = other->pivot_;
        elasticity_ = other->elasticity_;
        mass_ = other->mass_;
    }
}

XoShape::~XoShape() = default;

// --- pivot and transforms ---

uint32_t XoShape::KeptVolumeStamp() { return g_kept_volume_stamp; }

void XoShape::ForgetKept()
{
    // Dropping the mark means that a run of changes moves the stamp once; it moves again only
    // after _SetKept marks the shape anew.
    kept_ = false;
    ++g_kept_volume_stamp;
}

void XoShape::SetPivot(const Vector3& pivot)
{
    _VolumeChanged();
    pivot_ = pivot;
    // The valid bit goes in both cases, since derived data may have the pivot built in. For
    // example flags 0x9 with a non-zero pivot become 0xA: the pivot bit is added, the valid bit
    // cleared and the hollow bit left alone.
    if (IsZero(pivot))
        flags_ &= ~(SF_VALID | SF_PIVOT);
    else
        flags_ = (flags_ | SF_PIVOT) & ~SF_VALID;
}

bool XoShape::SetTransform(const DTransform& t)
{
    // The refusal comes before the first write, so a false answer leaves pivot, flags and stamps
    // as they were.
    if (t.HasRotation() || t.HasDeformation())
        return false;
    _VolumeChanged();
    pivot_ = t.GetPosition();
    flags_ = (flags_ | SF_PIVOT) & ~SF_VALID;
    return true;
}

bool XoShape::ApplyTransform(const DTransform& t)
{
    if (t.HasRotation() || t.HasDeformation())
        return false;
    _VolumeChanged();
    // Offsets add up over calls: a move by (1, 0, 0) and then by (2, 0, 0) leaves a zero pivot at
    // (3, 0, 0).
    pivot_ += t.GetPosition();
    flags_ = (flags_ | SF_PIVOT) & ~SF_VALID;
    return true;
}

bool XoShape::ResetTransform()
{
    _VolumeChanged();
    pivot_ = Vector3(0.0f, 0.0f, 0.0f);
    flags_ &= ~(SF_VALID | SF_PIVOT);
    return true;
}

// --- generic queries on the support mapping ---

Vector3 XoShape::GetClosestPoint(const Vector3& point) { return GetSupport(point - pivot_) + pivot_; }

double XoShape::GetMaxY(const Vector3&) { return kLowestDouble; }

// GetNormal receives the point on the surface: x and z of the query, with its height replaced by
// the one just found.
double XoShape::GetMaxYAndNormal(const Vector3& point, Vector3& normal)
{
    const double y = GetMaxY(point);
    normal = GetNormal(Vector3(point.x, static_cast<float>(y), point.z));
    return y;
}

// Asks for the support point along both directions of each axis and keeps only that axis's
// component. The result is null when the extent is zero on all three axes; a flat shape still gets
// a box.
XoBox* XoShape::GetBoundingBox()
{
    Vector3 min, max;
    min.z = GetSupport(Vector3(0, 0, -1)).z + pivot_.z;
    min.y = GetSupport(Vector3(0, -1, 0)).y + pivot_.y;
    min.x = GetSupport(Vector3(-1, 0, 0)).x + pivot_.x;
    max.z = GetSupport(Vector3(0, 0, 1)).z + pivot_.z;
    max.y = GetSupport(Vector3(0, 1, 0)).y + pivot_.y;
    max.x = GetSupport(Vector3(1, 0, 0)).x + pivot_.x;
    const Vector3 size = max - min;
    if (size.x == 0.0f && size.y == 0.0f && size.z == 0.0f)
        return nullptr;
    // The sum is twice the centre. A shape reaching from 4 to 6 in x has size 2 and sum 10, so the
    // box gets the pivot 5. A box centred on the origin is left without a pivot and so without the
    // pivot bit.
    const Vector3 sum = max + min;
    auto* box = new XoBox(size);
    if (!(sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f))
        box->SetPivot(sum * 0.5f);
    return box;
}

XoSphere* XoShape::GetBoundingSphere()
{
    XoBox* box = GetBoundingBox();
    if (!box)
        return nullptr;
    auto* sphere = new XoSphere(box);
    // The box is released unless it is this shape itself.
    if (static_cast<XoShape*>(box) != this) {
        // A new box starts at count 0, so taking and dropping one reference releases it, while a
        // box that somebody else references survives.
        box->AddRef();
        box->RemoveRef();
    }
    return sphere;
}

XoShape* XoShape::GetBoundingVolume()
{
    XoBox* box = GetBoundingBox();
    XoSphere* sphere = GetBoundingSphere();
    if (!box)
        return sphere;
    if (!sphere)
        return box;
    // Either may be this shape itself (a shape may answer a bounding query
    // with itself): only an unreferenced loser other than this is deleted.
    const auto drop = [this](XoShape* loser, XoShape* winner) {
        if (loser != this && loser != winner && loser->GetRefCount() == 0)
            loser->Delete();
    };
    // On equal volumes the box wins. A sphere of radius 1 holds about 4.19 against 8 for the cube
    // around it, so there the sphere is returned.
    if (sphere->CalcVolume() < box->CalcVolume()) {
        drop(box, sphere);
        return sphere;
    }
    drop(sphere, box);
    return box;
}

bool XoShape::GetAABB(Vector3& min, Vector3& max, const DTransform* t)
{
    if (!t) {
        for (int i = 0; i < 3; ++i) {
            Vector3 axis(0.0f, 0.0f, 0.0f);
            axis[i] = 1.0f;
            max[i] = GetSupport(axis)[i] + pivot_[i];
            min[i] = GetSupport(-axis)[i] + pivot_[i];
        }
    } else {
        const Matrix33& total = t->GetTotalMatrix();
        const Matrix33& inverse = t->GetInverseMatrix();
        for (int i = 0; i < 3; ++i) {
            // For a rotation, row i of the inverse equals column i of the matrix, so this is the
            // target space's axis i seen from shape space. The dot product with the column then
            // gives the support point's coordinate on that axis.
            const Vector3 direction = inverse.m[i];
            const Vector3 column(total.m[0][i], total.m[1][i], total.m[2][i]);
            const Vector3 s = GetSupport(direction) + pivot_;
            const Vector3 s2 = GetSupport(-direction) + pivot_;
            max[i] = s ^ column;
            min[i] = s2 ^ column;
            // Keeps min at or below max whichever of the two products came out larger.
            if (max[i] < min[i]) {
                const float swap = max[i];
                max[i] = min[i];
                min[i] = swap;
            }
        }
        // The products above cover the matrix alone, so the translation is added once at the end.
        min += t->GetPosition();
        max += t->GetPosition();
    }
    return !std::isnan(min.x);
}

// --- tests ---

intersect_t XoShape::CheckWithPoint(const Vector3&, const DTransform*) { return 0; }
// A concrete shape that keeps this answer makes CheckAgainstFrustum stop at its first tested plane
// with 0 and the mask kAllPlanes.
intersect_t XoShape::CheckWithHalfspace(const Plane3&, const DTransform*) { return 0; }
intersect_t XoShape::CheckWithLine(const Line3&, const DTransform*) { return 0; }
intersect_t XoShape::CheckWithRay(const Line3&, float&, const DTransform*) { return 0; }

intersect_t XoShape::CheckAgainstFrustum(const DFrustum& frustum, const DTransform* t, uint32_t* plane_mask)
{
    uint32_t active = (plane_mask ? *plane_mask : kAllPlanes) & frustum.GetEnableMask();
    // With no plane left to test the shape counts as inside, and the caller's mask is not touched.
    // This is how a subtree below a wholly inside volume is passed without plane tests.
    if (active == 0)
        return 2;
    const DFrustum* tested = &frustum;
    // Moving the planes into shape space once lets the loop below test them without a transform.
    // They are added in the same order, so bit i of the mask still means plane i.
    if (t && (t->GetFlags() & DTransform::TF_PARTS)) {
        DFrustum& scratch = ScratchFrustum();
        scratch.Clear();
        for (int i = 0; i < frustum.NumPlanes(); ++i)
            scratch.AddPlane(frustum.GetPlane(i));
        scratch.SetEnableMask(active);
        DTransform inverse;
        inverse.SetInverse(*t);
        scratch.Transform(inverse);
        tested = &scratch;
    }
    intersect_t result = 2;
    // The mask has 32 bits, and a shift by 32 or more would be undefined.
    const int planes = tested->NumPlanes() < 32 ? tested->NumPlanes() : 32;
    for (int i = 0; i < planes; ++i) {
        if (!(active & (1u << i)))
            continue;
        switch (CheckWithHalfspace(tested->GetPlane(i), nullptr)) {
        case 1:
            if (plane_mask)
                *plane_mask = kMaskOutside;
            return 1;
        case 2:
            // What lies within this shape is also inside this plane, so the bit is dropped for the
            // levels below. With planes 0 to 2 active and the answers 2, 3, 2, the mask ends as
            // binary 010 and the result is 3.
            active &= ~(1u << i);
            break;
        case 3:
            result = 3;
            break;
        default:
            if (plane_mask)
                *plane_mask = kAllPlanes;
            return 0;
        }
    }
    if (plane_mask)
        *plane_mask = result == 2 ? kMaskInside : active;
    return result;
}

// The direction is not normalised. Under a uniform scale of 2, the direction (2, 0, 0) becomes (1,
// 0, 0), and parameter 3 names the same point in both spaces.
Line3 XoShape::LineToShape(const Line3& line, const DTransform& t)
{
    const Vector3 origin = t.BackTransformPoint(line.Pos);
    const Vector3 end = t.BackTransformPoint(line.Pos + line.Dir);
    return Line3(origin, end - origin);
}

// --- shape against shape ---

bool XoShape::IntersectTest(const DTransform* t1, const XoShape*, const DTransform* t2)
{
    if (!t2)
        return false;
    // An undetermined answer of 0 counts as an intersection; only a definite outside gives false.
    return CheckWithPoint(t2->GetPosition(), t1) != 1;
}

intersect_t XoShape::ExtIntersectTest(const DTransform*, const XoShape*, const DTransform*) { return 0; }

bool XoShape::CommonPointTest(const DTransform*, const XoShape*, const DTransform*, Vector3&) { return false; }

double XoShape::ClosestPointsTest(const DTransform*, const XoShape*, const DTransform*, Vector3&) { return 0.0; }

// --- cross sections ---

void XoShape::UpdateCWMatrix()
{
    // One sixth of the surface is the mean face of a box: a unit cube has area 6 and gets 1 on the
    // diagonal.
    const float d = static_cast<float>(CalcArea() / 6.0);
    cw_ = Matrix33(d, 0, 0, 0, d, 0, 0, 0, d);
}

// Computed anew on each call, so no change of size can leave it stale. The reference points at the
// member, which the next call overwrites.
const Matrix33& XoShape::GetCWMatrix()
{
    UpdateCWMatrix();
    return cw_;
}

// --- properties ---

void XoShape::DoAddProperties()
{
    XoInterface::DoAddProperties();
    // The property starts at x and spans three floats, so it relies on x, y and z lying side by
    // side. OnPropertyChanged recognises it by this address.
    DProperty* pivot = AddProperty("Pivot")->_Set(pivot_.x);
    pivot->SetCount(3);
    AddProperty("Elasticity")->_Set(elasticity_);
    AddProperty("Mass")->_Set(mass_);
}

void XoShape::OnPropertyChanged(DProperty* property)
{
    // The pivot bit follows a pivot set by name, or the stored form would
    // drop the new pivot.
    if (property && property->GetPointer() == &pivot_.x)
        SetPivot(pivot_);
    XoInterface::OnPropertyChanged(property);
}

// --- stored form ---

bool XoShape::ReadChunkBytes(XoStream* stream, void* bytes, int32_t n)
{
    // The reader would run on into the next chunk: check the bound first.
    const int64_t left = stream->GetChunkBytesLeft();
    // A negative count is not taken as a short chunk; then the number of bytes actually read
    // decides.
    if ((left < 0 || left >= n) && stream->ReadBlock(bytes, n) == n)
        return true;
    ReportCutShort();
    return false;
}

void XoShape::DrawRenderVertices(XoVertexData* vertices, const RenderInfo_t& info)
{
    if (vertices && info.context && info.context->target)
        info.context->target->DrawVertexData(vertices, info, info.renderState);
}

void XoShape::ReportCutShort()
{
    const std::string text = std::string("Shape chunk cut short in ") + GetCD()->GetNameText();
    zeph_Error(text.c_str(), this);
}

bool XoShape::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoInterface::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kShapeDataChunk, "Shape Data"))
        return false;
    bool ok = stream->WriteInt(static_cast<int32_t>(flags_));
    // The pivot follows only when its bit is set, so the chunk holds 4 or 16 bytes and the reader
    // learns which from the flags word.
    if (flags_ & SF_PIVOT)
        ok = ok && stream->WriteVector(pivot_);
    // EndChunk comes first in the expression, so the chunk is closed even when a write failed.
    return stream->EndChunk() && ok;
}

bool XoShape::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    _VolumeChanged();
    switch (chunk_id) {
    case kShapeDataChunk: {
        unsigned char bytes[12];
        if (!ReadChunkBytes(stream, bytes, 4))
            return true;
        const uint32_t word = zephTypes::GetU32LE(bytes);
        if (word & SF_PIVOT) {
            if (!ReadChunkBytes(stream, bytes, 12))
                return true;
            float v[3];
            for (int i = 0; i < 3; ++i)
                v[i] = zephTypes::BitsFloat(zephTypes::GetU32LE(bytes + 4 * i));
            pivot_ = Vector3(v[0], v[1], v[2]);
        }
        // Set after both reads, so a chunk cut short changes neither flags nor pivot. The valid
        // bit is stripped because the derived data was not stored.
        flags_ = word & ~SF_VALID;
        return true;
    }
    case kLegacyReferenceChunk:
        // The reference is read only to move past it; its value is dropped.
        stream->ReadReference();
        return true;
    case kLegacyEmptyChunk:
        return true;
    case kLegacyNoPivotChunk:
        pivot_ = Vector3(0.0f, 0.0f, 0.0f);
        _Invalidate();
        return true;
    case XoNamed::_ID: {
        // Shapes keep no name: the name and its byte are read and dropped,
        // within the chunk's bounds.
        unsigned char word[4];
        if (!ReadChunkBytes(stream, word, 4))
            return true;
        int32_t length = static_cast<int32_t>(zephTypes::GetU32LE(word));
        const int64_t left = stream->GetChunkBytesLeft();
        // The sum is taken in 64 bits, so a length of 2147483647 cannot wrap when the extra byte
        // is added.
        if (length < 0 || (left >= 0 && int64_t{length} + 1 > left)) {
            ReportCutShort();
            return true;
        }
        unsigned char piece[256];
        // The stored length never sizes an allocation: 600 bytes pass through the buffer as 256,
        // 256 and 88.
        while (length > 0) {
            const int32_t now = length < 256 ? length : 256;
            if (!ReadChunkBytes(stream, piece, now))
                return true;
            length -= now;
        }
        ReadChunkBytes(stream, word, 1);
        return true;
    }
    default:
        return XoInterface::ProcessChunk(stream, chunk_id);
    }
}
