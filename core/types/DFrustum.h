// DFrustum: a convex clipping volume as a list of planes with an enable mask.
// Cameras build their view frustum here (plane 0 near, 1 left, 2 right,
// 3 bottom, 4 top, 5 far, in camera space), the process pass moves it into
// world space and the shapes test themselves against it. Every normal points
// out of the volume: p is inside plane i when normal ^ p <= d.
// Only the first 32 planes can be enabled.
#pragma once

#include <cstdint>

#include "core/types/Array.h"
#include "core/types/DRect.h"
#include "core/types/Matrix33.h"
#include "core/types/Plane3.h"
#include "core/types/Vector3.h"

namespace zephTypes {

class DTransform;

class DFrustum {
public:
    static constexpr int kMaxEnabled = 32;
    // Margin by which the side planes are pushed outward.
    static constexpr float kSideMargin = 0.01f;

    // Six planes, all enabled; their values are set by the caller.
    DFrustum();
    // n planes, the first n enabled (all 32 maskable ones for n >= 32).
    explicit DFrustum(int n);

    int NumPlanes() const { return planes_.Count(); }
    // i is not checked: keep it below NumPlanes.
    const Plane3& GetPlane(int i) const { return planes_[i]; }
    Plane3& GetPlane(int i) { return planes_[i]; }
    const Plane3& operator[](int i) const { return planes_[i]; }
    Plane3& operator[](int i) { return planes_[i]; }

    uint32_t GetEnableMask() const { return mask_; }
    void SetEnableMask(uint32_t mask) { mask_ = mask; }
    bool HasPlane(int i) const { return i >= 0 && i < kMaxEnabled && (mask_ & (1u << i)) != 0; }
    // Sets bit i when on and i is below the plane count, else clears it.
    DFrustum& EnablePlane(int i, bool on);
    // Appends a plane; its index, or -1 when it lands at 32 or beyond (stored
    // but never enabled).
    int AddPlane(const Plane3& plane);
    // Stores and enables plane i (0..31), growing the list as needed.
    bool SetPlane(int i, const Plane3& plane);
    void Clear();

    // Plane 0: inside when z >= n.
    void SetNearPlane(float n);
    // Plane 5: inside when z <= f.
    void SetFarPlane(float f);
    // Side planes 1-4 through the eye; rect in units of tan(fov / 2), fov in degrees.
    void CreatePerspective(float fov, const DRect<float>& rect);
    // Side planes 1-4 of a parallel view of the given width.
    void CreateOrthogonal(float width, const DRect<float>& rect);

    // Moves every enabled plane by p -> p * T + P; the moved frustum holds
    // exactly the moved points, also under a scale that differs per axis or
    // mirrors (the normals then go through the inverse transpose).
    DFrustum& Transform(const DTransform& t);
    // The same for an orthonormal m: n' = n * m, d' = d + n' ^ p.
    DFrustum& Transform(const Matrix33& m, const Vector3& p);
    // The same for any invertible m (scaled rows, shear, mirror).
    DFrustum& TransformBest(const Matrix33& m, const Vector3& p);

    // Inside every enabled plane (a NaN comparison counts as outside).
    bool CheckVector(const Vector3& p) const;

private:
    void EnsureCount(int n);
    // Plane moved by a general matrix: a point of the plane is mapped, the
    // normal goes through the inverse transpose.
    static Plane3 MovePlane(const Plane3& plane, const Matrix33& m, const Matrix33& inverse, const Vector3& p);
    int EnabledLimit() const { return NumPlanes() < kMaxEnabled ? NumPlanes() : kMaxEnabled; }

    uint32_t mask_;
    ArrayVal<Plane3> planes_;
};

} // namespace zephTypes
