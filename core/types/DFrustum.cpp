// DFrustum: building the planes of view frustums, moving them and testing points.
#include "core/types/DFrustum.h"

#include <cmath>

#include "core/types/DTransform.h"

namespace zephTypes {

DFrustum::DFrustum() : mask_(0x3F), planes_(16)
{
    // These six entries already count as planes, so a first AddPlane returns 6.
    planes_.Reserve(6);
    planes_.SetCount(6);
}

DFrustum::DFrustum(int n) : mask_(0), planes_(16)
{
    if (n > 0) {
        planes_.Reserve(n);
        planes_.SetCount(n);
    }
    // Handled apart because shifting a 32-bit value by 32 is undefined. Below that, 5 planes give
    // 0x1F.
    if (n >= kMaxEnabled)
        mask_ = 0xFFFFFFFFu;
    else if (n > 0)
        mask_ = (1u << n) - 1u;
}

DFrustum& DFrustum::EnablePlane(int i, bool on)
{
    if (i < 0 || i >= kMaxEnabled)
        return *this; // no bit for it
    if (on && static_cast<uint32_t>(i) < static_cast<uint32_t>(NumPlanes()))
        mask_ |= 1u << i;
    else
        mask_ &= ~(1u << i);
    return *this;
}

int DFrustum::AddPlane(const Plane3& plane)
{
    const int i = planes_.Add(plane);
    if (i >= kMaxEnabled)
        return -1;
    mask_ |= 1u << i;
    return i;
}

bool DFrustum::SetPlane(int i, const Plane3& plane)
{
    // The unsigned cast turns away negative indices too.
    if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(kMaxEnabled))
        return false;
    if (i >= planes_.Capacity())
        planes_.Reserve(i + planes_.Step());
    // Planes that this growth adds below i get no mask bit here.
    EnsureCount(i + 1);
    planes_[i] = plane;
    mask_ |= 1u << i;
    return true;
}

void DFrustum::Clear()
{
    mask_ = 0;
    planes_.RemoveAll();
}

void DFrustum::EnsureCount(int n)
{
    if (planes_.Count() < n)
        planes_.SetCount(n);
}

void DFrustum::SetNearPlane(float n)
{
    EnsureCount(1);
    // -z <= -n is the same as z >= n: with n = 2, z = 5 passes and z = 1 does not.
    planes_[0] = Plane3(Vector3(0, 0, -1), -n);
    mask_ |= 1u;
}

void DFrustum::SetFarPlane(float f)
{
    EnsureCount(6);
    planes_[5] = Plane3(Vector3(0, 0, 1), f);
    mask_ |= 1u << 5;
}

void DFrustum::CreatePerspective(float fov, const DRect<float>& r)
{
    EnsureCount(5);
    const float t = std::tan(fov * 0.5f * (PI_F / 180.0f));
    float s, c;
    // The angle between this side and the view axis. For fov 90 and minx -1, t is 1 and the angle
    // -45 degrees, so the normal is about (-0.71, 0, -0.71) and the edge point (-1, 0, 1) gives 0.
    sincos(std::atan(r.minx * t), s, c);
    planes_[1] = Plane3(Vector3(-c, 0, s), kSideMargin);
    sincos(std::atan(r.maxx * t), s, c);
    planes_[2] = Plane3(Vector3(c, 0, -s), kSideMargin);
    sincos(std::atan(r.miny * t), s, c);
    planes_[3] = Plane3(Vector3(0, -c, s), kSideMargin);
    sincos(std::atan(r.maxy * t), s, c);
    planes_[4] = Plane3(Vector3(0, c, -s), kSideMargin);
    // Bits 1 to 4; the near and far bits stay as they were.
    mask_ |= 0x1Eu;
}

void DFrustum::CreateOrthogonal(float width, const DRect<float>& r)
{
    EnsureCount(5);
    // Half the width scales both axes, so the rectangle carries the aspect ratio. Width 10 and
    // minx -1 give -x <= 5.01, thus x >= -5.01.
    const float h = width * 0.5f;
    planes_[1] = Plane3(Vector3(-1, 0, 0), kSideMargin - r.minx * h);
    planes_[2] = Plane3(Vector3(1, 0, 0), r.maxx * h + kSideMargin);
    planes_[3] = Plane3(Vector3(0, -1, 0), kSideMargin - r.miny * h);
    planes_[4] = Plane3(Vector3(0, 1, 0), r.maxy * h + kSideMargin);
    mask_ |= 0x1Eu;
}

Plane3 DFrustum::MovePlane(const Plane3& plane, const Matrix33& m, const Matrix33& inverse, const Vector3& p)
{
    // normal * d lies on the plane only for a unit normal. Stretching x by 2 takes the plane x = 3
    // to q = (6, 0, 0); the normal is brought back to length 1 and d becomes 6.
    const Vector3 q = (plane.normal * plane.d) * m + p;
    const Vector3 n = MulTransposed(plane.normal, inverse).Normalized();
    return Plane3(n, n ^ q);
}

DFrustum& DFrustum::Transform(const DTransform& t)
{
    t.UpdateTotalMatrix();
    if (t.IsIdentity())
        return *this;
    // Rotation and position alone keep lengths and angles, so the form without an inverse will do.
    if (!t.HasDeformation())
        return Transform(t.GetTotalMatrix(), t.GetPosition());
    // With a deformation the normals cannot simply be rotated: a scale that
    // differs per axis or mirrors tilts or flips them.
    const Matrix33& m = t.GetTotalMatrix();
    const Matrix33& inv = t.GetInverseMatrix();
    const Vector3 p = t.GetPosition();
    for (int i = 0, n = EnabledLimit(); i < n; ++i)
        if (mask_ & (1u << i))
            planes_[i] = MovePlane(planes_[i], m, inv, p);
    return *this;
}

DFrustum& DFrustum::Transform(const Matrix33& m, const Vector3& p)
{
    for (int i = 0, n = EnabledLimit(); i < n; ++i) {
        if (mask_ & (1u << i)) {
            Plane3& pl = planes_[i];
            pl.normal = pl.normal * m;
            // Uses the normal already turned, since the shift counts along the new direction.
            pl.d += pl.normal ^ p;
        }
    }
    return *this;
}

DFrustum& DFrustum::TransformBest(const Matrix33& m, const Vector3& p)
{
    const Matrix33 inv = m.Inverse();
    for (int i = 0, n = EnabledLimit(); i < n; ++i)
        if (mask_ & (1u << i))
            planes_[i] = MovePlane(planes_[i], m, inv, p);
    return *this;
}

// A point on a plane counts as inside, and with no plane enabled each point does.
bool DFrustum::CheckVector(const Vector3& p) const
{
    for (int i = 0, n = EnabledLimit(); i < n; ++i) {
        if (!(mask_ & (1u << i)))
            continue;
        const Plane3& pl = planes_[i];
        if (!((pl.normal ^ p) <= pl.d))
            return false;
    }
    return true;
}

} // namespace zephTypes
