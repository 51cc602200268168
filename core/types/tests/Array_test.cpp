/*
 * Pins down how the array containers grow, copy and remove. The tests watch capacities and
 * addresses as well as contents, so a changed growth step fails here even when the elements are
 * right.
 */
#include "core/types/Array.h"

#include <gtest/gtest.h>

#include <string>

using zephTypes::ArrayPtr;
using zephTypes::ArrayVal;
using zephTypes::GrownCapacity;

TEST(Array, GrowthRule)
{
    const struct {
        int32_t capacity, step, grown;
    } cases[] = {
        {0, 16, 16}, {16, 16, 32}, {1024, 16, 1040}, // 1024 = 64 steps: still by the step
        {1040, 16, 2080},                             // beyond 64 steps: doubles
        {64, 1, 65},     {65, 1, 130},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrownCapacity(c.capacity, c.step), c.grown) << c.capacity << " step " << c.step;
}

TEST(Array, AddFollowsTheGrowthRule)
{
    // With a step of 2, the limit of 64 steps is a capacity of 128.
    ArrayVal<int> a(2);
    int32_t seen_128 = 0, seen_130 = 0, seen_260 = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(a.Add(i), i);
        seen_128 += a.Capacity() == 128;
        seen_130 += a.Capacity() == 130;
        seen_260 += a.Capacity() == 260;
    }
    EXPECT_EQ(seen_128, 2);  // 127th and 128th element
    EXPECT_EQ(seen_130, 2);  // 129th and 130th: 128 is not above 64 steps
    // 130 is above 128, so the 131st element doubles the capacity to 260, and elements 131 to 200
    // make 70.
    EXPECT_EQ(seen_260, 70); // then it doubles
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(a[i], i);
}

TEST(Array, AppendGrowsToExactlyWhatIsNeeded)
{
    ArrayVal<int> a;
    a.Add(1);
    const int block[40] = {};
    a.Append(block, 10); // fits the first 16
    EXPECT_EQ(a.Capacity(), 16);
    // 11 + 40 = 51 elements; neither the step nor doubling rounds this up.
    a.Append(block, 40);
    EXPECT_EQ(a.Count(), 51);
    EXPECT_EQ(a.Capacity(), 51);
}

TEST(Array, AddingAnElementOfAFullArray)
{
    ArrayVal<std::string> a(1);
    // 100 characters are too long for the string's inline buffer, so reading the element after its
    // storage is released would touch freed heap memory.
    a.Add(std::string(100, 'q'));
    ASSERT_EQ(a.Capacity(), a.Count());
    a.Add(a[0]); // the source moves while the storage grows
    EXPECT_EQ(a[1], std::string(100, 'q'));
}

TEST(Array, CopiesHaveTheirOwnStorage)
{
    ArrayVal<uint8_t> a;
    a.Add(5);
    ArrayVal<uint8_t> b(a);
    EXPECT_NE(b.GetData(), a.GetData());
    b = a;
    EXPECT_NE(b.GetData(), a.GetData());
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(b[0], 5);
    EXPECT_TRUE(a._Contains(&a[0]));
    // One element is in use, but the capacity is 16, so offset 15 is the last one inside.
    EXPECT_TRUE(a._Contains(a.GetData() + 15)); // the whole capacity counts
    EXPECT_FALSE(a._Contains(a.GetData() + 16));
    EXPECT_FALSE(a._Contains(nullptr));
}

TEST(Array, RemoveFillsTheHoleWithTheLastElement)
{
    // Only the addresses matter; the values are never read.
    int x[4];
    ArrayPtr<int> a;
    for (int& e : x)
        a.Add(&e);
    EXPECT_TRUE(a.Remove(&x[1]));
    EXPECT_FALSE(a.Remove(&x[1]));
    // Stops the test here on a wrong count, before the elements are indexed.
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[0], &x[0]);
    // The last pointer took the place of the removed one, so order is not kept.
    EXPECT_EQ(a[1], &x[3]);
    EXPECT_EQ(a[2], &x[2]);
    EXPECT_EQ(a.GetNo(3), nullptr);
    EXPECT_EQ(a.GetNo(-1), nullptr);
}
