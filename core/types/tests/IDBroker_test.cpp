/*
 * Checks how a broker hands out ids: from a rising counter, or from a list of released ids, which
 * goes first. Releasing the highest id handed out lowers the counter, while other ids join the
 * list.
 */
#include "core/types/IDBroker.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

using zephTypes::IDBroker;

// Static brokers must still take ids back from resources destroyed after
// them at exit: a broker is never torn down.
static_assert(std::is_trivially_destructible_v<IDBroker>);

namespace {

struct BrokerTest : ::testing::Test {
    // The broker has a trivial destructor, so whatever it still holds must be given back by an
    // explicit Clear.
    ~BrokerTest() override { broker.Clear(); }
    std::vector<int32_t> Request(int n)
    {
        std::vector<int32_t> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(broker.RequestID());
        return ids;
    }
    IDBroker broker;
};

} // namespace

TEST_F(BrokerTest, CountsUpFromZero)
{
    EXPECT_EQ(Request(4), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(broker.GetNextID(), 4);
}

TEST_F(BrokerTest, ReleasingTheLastIdLowersTheCounter)
{
    Request(6);
    broker.ReleaseID(5);
    EXPECT_EQ(broker.GetNextID(), 5);
    EXPECT_EQ(broker.GetFreeCount(), 0);
    EXPECT_EQ(broker.RequestID(), 5);
}

TEST_F(BrokerTest, OtherIdsAreReusedLastInFirstOut)
{
    Request(6);
    broker.ReleaseID(2);
    EXPECT_EQ(broker.GetFreeCount(), 1);
    EXPECT_EQ(broker.RequestID(), 2);

    broker.ReleaseID(1);
    broker.ReleaseID(3);
    broker.ReleaseID(-1); // ignored
    EXPECT_EQ(broker.GetNextID(), 6);
    // The list holds 1, then 3, so 3 comes back first, then 1; with the list empty the counter
    // supplies 6.
    EXPECT_EQ(Request(3), (std::vector<int32_t>{3, 1, 6}));
}

TEST_F(BrokerTest, FreeListGrowsPastItsStep)
{
    // Id 100 stays in use, so none of the releases below is of the last id and all 100 go to the
    // list.
    Request(101);
    for (int32_t id = 0; id < 100; ++id)
        broker.ReleaseID(id);
    EXPECT_EQ(broker.GetFreeCount(), 100);
    for (int32_t id = 99; id >= 0; --id)
        ASSERT_EQ(broker.RequestID(), id);
    EXPECT_EQ(broker.RequestID(), 101);
}

TEST(IDBrokerStatic, ConstantInitialised)
{
    // Usable from any static constructor, whatever the order of initialisation.
    static constinit IDBroker ids;
    const int32_t first = ids.RequestID();
    ids.ReleaseID(first);
    EXPECT_EQ(ids.GetNextID(), first);
}
