// Shared pieces of the shape tests: vector comparison and a frustum built
// from listed planes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "core/testing/TestFrustum.h"
#include "core/types/DFrustum.h"
#include "core/types/Plane3.h"
#include "core/types/Vector3.h"

namespace shapetest {

inline ::testing::AssertionResult Near(const zephTypes::Vector3& a, const zephTypes::Vector3& b,
                                      float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                                 << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

// A frustum of exactly these planes, all enabled.
using zeph::testing::Frustum;

} // namespace shapetest
