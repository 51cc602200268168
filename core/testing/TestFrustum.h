// Frustums for tests that run render passes without a camera. Header only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/types/DFrustum.h"
#include "core/types/Plane3.h"
#include "core/types/Vector3.h"

namespace zeph::testing {

// A frustum of exactly these planes, all enabled.
inline zephTypes::DFrustum Frustum(std::initializer_list<zephTypes::Plane3> planes)
{
    zephTypes::DFrustum f(0);
    for (const zephTypes::Plane3& p : planes)
        f.AddPlane(p);
    f.SetEnableMask((1u << planes.size()) - 1);
    return f;
}

// Looking down +z from the origin: z >= 1, |x| <= z, |y| <= z.
inline zephTypes::DFrustum FrustumDownZ()
{
    using zephTypes::Plane3;
    using zephTypes::Vector3;
    return Frustum({Plane3(Vector3(0, 0, -1), -1.0f), Plane3(Vector3(0.7071f, 0, -0.7071f), 0.0f),
                    Plane3(Vector3(-0.7071f, 0, -0.7071f), 0.0f), Plane3(Vector3(0, 0.7071f, -0.7071f), 0.0f),
                    Plane3(Vector3(0, -0.7071f, -0.7071f), 0.0f)});
}

} // namespace zeph::testing
