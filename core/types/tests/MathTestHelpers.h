// Comparisons with a tolerance for the maths tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "core/types/Matrix33.h"
#include "core/types/Quaternion.h"
#include "core/types/Vector3.h"

namespace zephTypes::testing {

inline ::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tol)
{
    // The negated <= makes a NaN difference fail; a plain > would let it pass. With tol 0 the
    // components must compare equal.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tol))
            return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                                 << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const Matrix33& a, const Matrix33& b, float tol)
{
    for (int i = 0; i < 3; ++i) {
        // Indexing a matrix gives a row, so the vector overload does the work and its message is
        // extended with the row number.
        auto r = Near(a[i], b[i], tol);
        if (!r)
            return r << " in row " << i;
    }
    return ::testing::AssertionSuccess();
}

// q and -q are the same rotation.
inline ::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tol)
{
    // A negative dot product means the two have opposite signs. For w = 1 against w = -1 the dot
    // is -1, s is -1, and the difference 1 - (-1)(-1) is 0.
    const float s = (a ^ b) < 0 ? -1.0f : 1.0f;
    if (std::fabs(a.x - s * b.x) <= tol && std::fabs(a.y - s * b.y) <= tol && std::fabs(a.z - s * b.z) <= tol &&
        std::fabs(a.w - s * b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Every element of a - b passes the zero test.
inline bool NearlyEqual(const Matrix33& a, const Matrix33& b)
{
    for (int i = 0; i < 3; ++i)
        if (!a[i].IsEqual(b[i]))
            return false;
    return true;
}

} // namespace zephTypes::testing
