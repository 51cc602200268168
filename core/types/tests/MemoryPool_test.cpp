#include "core/types/DMemoryPool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using zephTypes::DMemoryPool;

namespace {

// A record that counts the live ones.
struct Record {
    static inline int live = 0;
    explicit Record(float a = 0.0f, float v = 0.0f) : age(a), value(v) { ++live; }
    ~Record() { --live; }
    float age;
    float value;
};

} // namespace

TEST(MemoryPool, GivenBackRecordsAreReusedUpToTheLimit)
{
    DMemoryPool<Record> pool(2, 4);
    std::vector<Record*> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(pool.New(float(i), 10.0f * float(i)));
    EXPECT_EQ(Record::live, 3);
    EXPECT_EQ(records[2]->age, 2.0f);
    EXPECT_EQ(records[2]->value, 20.0f);

    const std::set<Record*> given{records.begin(), records.end()};
    for (Record* r : records)
        pool.Delete(r);
    EXPECT_EQ(Record::live, 0) << "every record given back is destroyed";
    EXPECT_EQ(pool.GetFreeCount(), 2) << "the third one went beyond the limit";

    // The kept memory comes back first, built anew.
    Record* again = pool.New(5.0f, 6.0f);
    EXPECT_EQ(given.count(again), 1u);
    EXPECT_EQ(again->age, 5.0f);
    EXPECT_EQ(pool.GetFreeCount(), 1);
    pool.Delete(again);
    pool.Delete(nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 2);

    pool.Clear();
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(Record::live, 0);
}

TEST(MemoryPool, TheFreeListGrowsInItsSteps)
{
    // Kept records beyond the first step (the pool's own destructor frees
    // them; the sanitizer build checks that nothing is lost).
    DMemoryPool<Record> pool(1024, 1024);
    std::vector<Record*> records;
    for (int i = 0; i < 1500; ++i)
        records.push_back(pool.New());
    for (Record* r : records)
        pool.Delete(r);
    EXPECT_EQ(pool.GetFreeCount(), 1024);
    EXPECT_EQ(pool.GetMaxFree(), 1024);
    EXPECT_EQ(Record::live, 0);
}
