// The axis tracker's window, threshold, average and copies.
#include <gtest/gtest.h>

#include "plugins/utils/tools/DAxisTracker.h"

TEST(AxisTracker, WithoutAWindowItAnswersTrueAndKeepsNothing)
{
    DAxisTracker tracker;
    EXPECT_TRUE(tracker.Update(0, 1));
    EXPECT_TRUE(tracker.Update(100, 1));
    EXPECT_EQ(tracker.GetCount(), 0);
    EXPECT_EQ(tracker.CalcAverage(0), 0.0f) << "an empty tracker";
}

TEST(AxisTracker, ValuesLeaveTheWindowWhenTheirAgeReachesIt)
{
    DAxisTracker tracker;
    tracker.Init(1, 2);
    const struct {
        float value;
        bool spread;
        int count;
    } updates[] = {
        {0, false, 1},
        {1, false, 2},
        {2, true, 3},  // 0 .. 2 spreads by the threshold
        {2, false, 3}, // the 0 is 1.2 old and gone: 1 .. 2
    };
    for (const auto& u : updates) {
        SCOPED_TRACE(u.value);
        EXPECT_EQ(tracker.Update(u.value, 0.4f), u.spread);
        EXPECT_EQ(tracker.GetCount(), u.count);
    }
    for (int i = 0; i < tracker.GetCount(); ++i)
        EXPECT_NE(tracker.GetRecord(i).value, 0.0f);
    // All values (1, 2, 2), then only those no older than 0.5 (2, 2).
    EXPECT_FLOAT_EQ(tracker.CalcAverage(0), 5.0f / 3.0f);
    EXPECT_FLOAT_EQ(tracker.CalcAverage(0.5f), 2.0f);

    // A copy has records of its own, in the same order.
    DAxisTracker copy(tracker);
    ASSERT_EQ(copy.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(&copy.GetRecord(i), &tracker.GetRecord(i));
        EXPECT_EQ(copy.GetRecord(i).age, tracker.GetRecord(i).age);
        EXPECT_EQ(copy.GetRecord(i).value, tracker.GetRecord(i).value);
    }
    // Init gives every record back to the pool.
    const int32_t free_before = MeasPool::FreeCount();
    copy.Init(1, 2);
    EXPECT_EQ(copy.GetCount(), 0);
    EXPECT_EQ(MeasPool::FreeCount(), free_before + 3);
}

TEST(AxisTracker, ThePoolKeepsAtMostItsLimit)
{
    {
        DAxisTracker big;
        big.Init(1e9f, 1);
        for (int i = 0; i < MeasPool::kMaxFree + 100; ++i)
            big.Update(static_cast<float>(i), 0.001f);
        EXPECT_EQ(big.GetCount(), MeasPool::kMaxFree + 100);
    }
    EXPECT_EQ(MeasPool::FreeCount(), MeasPool::kMaxFree);
}
