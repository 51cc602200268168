/*
 * Checks the scalar helpers on edge values: ties, signed zeros, infinities, NaNs and the ends of
 * the int32_t range. Tests with a table loop over it and print the failing value, and where a
 * helper has float and double overloads both are tried. The tests share no state, so they can run
 * alone or in any order.
 */
#include "core/types/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zt = zephTypes;

TEST(Numeric, RoundIsNearestWithTiesToEven)
{
    // The ties tell this rule apart from rounding halves away from zero: 0.5 gives 0 and 2.5 gives
    // 2, while 1.5 gives 2.
    const struct {
        double value;
        int32_t rounded;
    } cases[] = {
        {0.1, 0},    {-0.1, 0},     {0.6, 1},          {-0.6, -1},        {1.5, 2},
        {-1.5, -2},  {300000.3, 300000}, {-200000.9, -200001}, {0.5, 0}, {2.5, 2},
        {-2.5, -2},  {2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zt::round(c.value), c.rounded) << c.value;
        const float f = static_cast<float>(c.value);
        // 2147483647.0 becomes 2147483648 as a float, which int32_t can't hold, so that row is
        // left out here. Small values such as 0.1 are inexact too, but still round to the same
        // integer.
        if (static_cast<double>(f) == c.value || std::fabs(c.value) < 1e6) {
            EXPECT_EQ(zt::round(f), c.rounded) << c.value << "f";
        }
    }
}

TEST(Numeric, ZeroTestIsAMagnitudeBelow2ToTheMinus16)
{
    // The bound itself must not count as zero, so the table holds it and its nearest neighbour
    // towards 0 in each type.
    const float f16 = std::ldexp(1.0f, -16);
    const double d16 = std::ldexp(1.0, -16);
    const struct {
        float f;
        double d;
        bool zero;
    } cases[] = {
        {1e-5f, 1e-5, true},
        {-1e-5f, -1e-5, true},
        {0.0f, 0.0, true},
        {-0.0f, -0.0, true},
        {std::nextafter(f16, 0.0f), std::nextafter(d16, 0.0), true},
        {f16, d16, false},
        {1.0f, 1.0, false},
        {-3e10f, -3e10, false},
    };
    EXPECT_TRUE(zt::_feqz(zt::EPSILON));
    for (const auto& c : cases) {
        EXPECT_EQ(zt::_feqz(c.f), c.zero) << c.f;
        EXPECT_EQ(zt::_feqz(c.d), c.zero) << c.d;
    }
}

TEST(Numeric, SignCopySignAndFinite)
{
    EXPECT_TRUE(zt::signbit(-0.0f));
    EXPECT_TRUE(zt::signbit(-0.0));
    EXPECT_FALSE(zt::signbit(0.0f));
    EXPECT_TRUE(zt::signbit(-23.0));
    EXPECT_EQ(zt::copysign(1.1, -1.0), -1.1);
    EXPECT_EQ(zt::copysign(-1.1f, 1.0f), 1.1f);
    // The sign comes from the sign bit, since -0.0f < 0 is false.
    EXPECT_EQ(zt::copysign(1.1f, -0.0f), -1.1f);

    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(zt::_finite(inf));
    EXPECT_FALSE(zt::_finite(-static_cast<double>(inf)));
    EXPECT_FALSE(zt::_finite(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(zt::_finite(zt::BitsFloat(0xFFFFFFFFu)));
    EXPECT_TRUE(zt::_finite(std::numeric_limits<float>::max()));
    EXPECT_TRUE(zt::_finite(std::numeric_limits<double>::denorm_min()));
}

TEST(Numeric, SinCosMatchesTheSeparateFunctions)
{
    for (float angle : {1.0f, 0.0f, -0.5f, 3.14159265f, 100.0f, 1e4f}) {
        float s, c;
        zt::sincos(angle, s, c);
        EXPECT_EQ(s, static_cast<float>(std::sin(static_cast<double>(angle)))) << angle;
        EXPECT_EQ(c, static_cast<float>(std::cos(static_cast<double>(angle)))) << angle;
    }
}

TEST(Numeric, SignedMultiplyGivesAll64Bits)
{
    // 0x7 times 0x7 is 0x31, so the product is 0x31 followed by 14 zero digits and the low half is
    // 0.
    const int64_t p = zt::imul64(0x70000000, 0x70000000);
    EXPECT_EQ(static_cast<uint32_t>(p >> 32), 0x31000000u);
    EXPECT_EQ(static_cast<uint32_t>(p), 0u);
    EXPECT_EQ(zt::imul64(-1, 0x7FFFFFFF), -0x7FFFFFFFll);
    EXPECT_EQ(zt::imul64(INT32_MIN, INT32_MIN), 0x4000000000000000ll);
}
