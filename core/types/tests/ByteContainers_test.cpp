/*
 * Checks the run-length byte array and matrix, the byte queue, the id map and the random
 * generator. Small cases state exact results, while long runs of random operations are compared
 * step by step with a std::vector or std::deque that receives the same changes. For the run-length
 * array, FromRuns builds the input through Add, and Runs and Bytes read the result from the stored
 * runs, independently of GetNo. The std::mt19937 generators have fixed seeds, so their operation
 * sequences repeat on each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "core/types/ByteQueue.h"
#include "core/types/IDMap.h"
#include "core/types/RLEByteArray.h"
#include "core/types/Random.h"

using namespace zephTypes;

namespace {

// The bytes, read off the runs.
std::vector<uint8_t> Bytes(const RLEByteArray& a)
{
    std::vector<uint8_t> out;
    for (int32_t r = 0; r < a.RunCount(); ++r)
        out.insert(out.end(), a.GetRuns()[r].length, a.GetRuns()[r].value);
    return out;
}

// Pairs are (value, length), widened to int so that a failed comparison prints numbers and not
// characters.
std::vector<std::pair<int, int>> Runs(const RLEByteArray& a)
{
    std::vector<std::pair<int, int>> out;
    for (int32_t r = 0; r < a.RunCount(); ++r)
        out.emplace_back(a.GetRuns()[r].value, a.GetRuns()[r].length);
    return out;
}

// Goes through Add, which extends the last run while it has room. Two neighbouring runs of one
// value therefore come out merged unless the first already holds 255 bytes.
RLEByteArray FromRuns(const std::vector<std::pair<int, int>>& runs)
{
    RLEByteArray a;
    for (auto [value, length] : runs)
        for (int i = 0; i < length; ++i)
            a.Add(static_cast<uint8_t>(value));
    return a;
}

using RunList = std::vector<std::pair<int, int>>;

} // namespace

TEST(RLEByteArray, RunsHoldAtMost255Bytes)
{
    RLEByteArray a;
    for (int i = 0; i < 600; ++i)
        a.Add(9);
    a.Add(1);
    // A full run is closed and the same value opens another: 600 = 255 + 255 + 90.
    EXPECT_EQ(Runs(a), (RunList{{9, 255}, {9, 255}, {9, 90}, {1, 1}}));
    EXPECT_EQ(a.Count(), 601);
    // Four runs of two bytes each, value first and then length, as the raw comparison below spells
    // out.
    EXPECT_EQ(a.GetDataSize(), 8);
    const uint8_t data[] = {9, 255, 9, 255, 9, 90, 1, 1};
    EXPECT_EQ(0, std::memcmp(a.GetData(), data, sizeof data));
}

TEST(RLEByteArray, SetSplitsOrLendsToANeighbour)
{
    // Joining looks at one neighbour only: when the single 1 between two runs of 0 becomes 0, it
    // goes to the previous run and the result stays {0, 3}, {0, 2}. A neighbour that already has
    // 255 bytes cannot take another, so the byte gets a run of its own. Writing at index 4 of two
    // bytes first repeats the last byte at 2 and 3.
    const struct {
        const char* name;
        RunList before;
        int32_t index;
        uint8_t value;
        RunList after;
    } cases[] = {
        {"same value: unchanged", {{0, 2}, {1, 3}}, 3, 1, {{0, 2}, {1, 3}}},
        {"middle: three runs", {{0, 5}}, 2, 1, {{0, 2}, {1, 1}, {0, 2}}},
        {"first of a lone run", {{0, 5}}, 0, 1, {{1, 1}, {0, 4}}},
        {"last of a lone run", {{0, 5}}, 4, 1, {{0, 4}, {1, 1}}},
        {"joins the previous run", {{0, 2}, {1, 2}}, 2, 0, {{0, 3}, {1, 1}}},
        {"joins the next run", {{0, 2}, {1, 2}}, 1, 1, {{0, 1}, {1, 3}}},
        {"single byte run joins", {{0, 2}, {1, 1}, {0, 2}}, 2, 0, {{0, 3}, {0, 2}}},
        {"single byte run changes", {{0, 2}, {1, 1}, {0, 2}}, 2, 7, {{0, 2}, {7, 1}, {0, 2}}},
        {"full neighbour: split", {{0, 255}, {1, 2}}, 255, 0, {{0, 255}, {0, 1}, {1, 1}}},
        {"past the end: filled with the last byte", {{4, 2}}, 4, 1, {{4, 4}, {1, 1}}},
        {"past the end of nothing: zeros", {}, 3, 7, {{0, 3}, {7, 1}}},
        {"just past the end", {{4, 2}}, 2, 4, {{4, 3}}},
    };
    for (const auto& c : cases) {
        RLEByteArray a = FromRuns(c.before);
        a.SetNo(c.index, c.value);
        EXPECT_EQ(Runs(a), c.after) << c.name;
    }
}

TEST(RLEByteArray, RemovalShortensAndDropsRuns)
{
    RLEByteArray a = FromRuns({{1, 2}, {2, 1}, {3, 2}});
    // Index 2 is the only byte of its run, so the whole run goes and later bytes move down by one.
    EXPECT_TRUE(a.Remove(2));
    EXPECT_EQ(Runs(a), (RunList{{1, 2}, {3, 2}}));
    // Four bytes are left, so 4 is the first index past the end.
    EXPECT_FALSE(a.Remove(4));
    EXPECT_FALSE(a.Remove(-1));
    EXPECT_EQ(a.RemoveLast(), 3);
    EXPECT_EQ(a.RemoveLast(), 3);
    EXPECT_EQ(Runs(a), (RunList{{1, 2}}));
    EXPECT_EQ(a.RemoveLast(), 1);
    EXPECT_EQ(a.RemoveLast(), 1);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.RunCount(), 0);
    // An empty array answers 0, which cannot be told from a stored 0; callers that care have to
    // ask IsEmpty first.
    EXPECT_EQ(a.RemoveLast(), 0);
    EXPECT_EQ(a.GetNo(0), 0);
}

TEST(RLEByteArray, AgreesWithAPlainVector)
{
    std::mt19937 rng(11);
    RLEByteArray a;
    std::vector<uint8_t> model;
    for (int step = 0; step < 5000; ++step) {
        // Only three values, so that equal neighbours are common and the joining paths run often.
        const auto value = static_cast<uint8_t>(rng() % 3);
        const int32_t size = static_cast<int32_t>(model.size());
        // Out of 20: six appends, four writes, four removals by index, five from the end and one
        // bulk append.
        const uint32_t op = rng() % 20;
        if (op < 6) {
            a.Add(value);
            model.push_back(value);
        } else if (op < 10) {
            // Reaches up to 19 places past the end, so the filling of gaps is exercised too.
            const int32_t i = static_cast<int32_t>(rng() % (size + 20));
            a.SetNo(i, value);
            if (i >= size) {
                // Mirrors the gap rule of SetNo: the new places repeat the last byte, or are 0 if
                // there was none. For i equal to size the resize does nothing.
                model.resize(static_cast<size_t>(i), size ? model.back() : 0);
                model.push_back(value);
            } else {
                model[static_cast<size_t>(i)] = value;
            }
        } else if (op < 14) {
            if (size) {
                const int32_t i = static_cast<int32_t>(rng() % size);
                ASSERT_TRUE(a.Remove(i));
                model.erase(model.begin() + i);
            }
        } else if (op < 19) {
            ASSERT_EQ(a.RemoveLast(), size ? model.back() : 0);
            if (size)
                model.pop_back();
        } else {
            const int n = static_cast<int>(rng() % 600); // runs longer than 255 too
            for (int k = 0; k < n; ++k)
                a.Add(value);
            model.insert(model.end(), static_cast<size_t>(n), value);
        }
        ASSERT_EQ(a.Count(), static_cast<int32_t>(model.size()));
        // Eight random lookups keep each step cheap; the full comparison is left to every 250th
        // step. The test for an empty model also prevents a modulo by zero.
        for (int k = 0; k < 8 && !model.empty(); ++k) {
            const auto i = static_cast<int32_t>(rng() % model.size());
            ASSERT_EQ(a.GetNo(i), model[static_cast<size_t>(i)]) << "step " << step << " index " << i;
        }
        if (step % 250 == 0) {
            ASSERT_EQ(Bytes(a), model) << "step " << step;
        }
    }
    // Equal contents would not reveal an empty or overlong run, so the run lengths are checked on
    // their own.
    for (auto [v, length] : Runs(a))
        ASSERT_TRUE(length >= 1 && length <= 255);
    const RLEByteArray copy(a);
    EXPECT_EQ(Bytes(copy), model);
}

TEST(RLEByteMatrix, RowsAreMadeOnFirstWrite)
{
    RLEByteMatrix m;
    EXPECT_EQ(m.GetMem(), 0);
    // Creates slots for rows 0 to 2 but an array only for row 2, where columns 0 to 4 are filled
    // with zeros before the 7.
    m.Set(2, 5, 7);
    EXPECT_EQ(m.RowCount(), 3);
    EXPECT_EQ(m.GetRow(0), nullptr);
    EXPECT_EQ(m.GetRow(1), nullptr);
    ASSERT_NE(m.GetRow(2), nullptr);
    EXPECT_EQ(m.Get(2, 5), 7);
    EXPECT_EQ(m.Get(2, 4), 0);
    EXPECT_EQ(m.Get(1, 5), 0);
    EXPECT_EQ(m.Get(9, 9), 0);
    // 3 row slots, one row with 16 run slots.
    EXPECT_EQ(m.GetMem(), 3 * 4 + 16 + 2 * 16);
    m.Set(-1, 0, 1);
    // The column has to be rejected before the row is created, otherwise row 0 would exist
    // afterwards.
    m.Set(0, -1, 1);
    EXPECT_EQ(m.GetRow(0), nullptr);
    m.RemoveAll();
    EXPECT_EQ(m.RowCount(), 0);
    EXPECT_EQ(m.GetMem(), 0);
}

TEST(ByteQueue, WrapsAndGrowsInQueueOrder)
{
    ByteQueue q(4);
    for (uint8_t v = 0; v < 4; ++v)
        q.Add(v);
    uint8_t v;
    ASSERT_TRUE(q.RemoveFirst(&v));
    EXPECT_EQ(v, 0);
    // The queue now starts at index 2, which leaves indices 0 and 1 free for the next two bytes.
    ASSERT_TRUE(q.RemoveFirst(&v));
    q.Add(4);
    q.Add(5); // wrapped: stored at indices 0 and 1
    EXPECT_EQ(q.Capacity(), 4);
    q.Add(6); // full: grows and is laid out again
    EXPECT_EQ(q.Capacity(), 8);
    std::vector<uint8_t> out;
    // GetNo counts from the front of the queue and not from the start of the storage, so the
    // wrapped bytes follow in order.
    for (int32_t i = 0; i < q.Count(); ++i)
        out.push_back(q.GetNo(i));
    EXPECT_EQ(out, (std::vector<uint8_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(q.GetNo(5), 0);
}

TEST(ByteQueue, AgreesWithADeque)
{
    std::mt19937 rng(3);
    ByteQueue q;
    std::deque<uint8_t> model;
    for (int step = 0; step < 20000; ++step) {
        // Three additions to two removals: the queue runs empty now and then early on, yet grows
        // by about one byte every five steps and so has to enlarge while wrapped.
        if (rng() % 5 < 3) {
            const auto v = static_cast<uint8_t>(rng());
            q.Add(v);
            model.push_back(v);
        } else {
            uint8_t v = 0;
            // The return value tells whether there was a byte to take, so removing from an empty
            // queue must give false.
            ASSERT_EQ(q.RemoveFirst(&v), !model.empty());
            if (!model.empty()) {
                ASSERT_EQ(v, model.front());
                model.pop_front();
            }
        }
        ASSERT_EQ(q.Count(), static_cast<int32_t>(model.size()));
        if (!model.empty()) {
            ASSERT_EQ(q.GetNo(q.Count() - 1), model.back());
        }
    }
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(q.GetNo(static_cast<int32_t>(i)), model[i]);
}

namespace {

// Each word is stored lowest byte first: 0x01020304 becomes 4, 3, 2, 1.
DUniqueID IdOfWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint8_t bytes[16];
    const uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 4; ++k)
            bytes[4 * w + k] = static_cast<uint8_t>(words[w] >> (8 * k));
    return DUniqueID(bytes);
}

} // namespace

TEST(IDMap, InsertReturnsThePresentEntry)
{
    IDMap<int> map;
    const DUniqueID id = DUniqueID::Create();
    int* p = map.Insert(id, 1);
    ASSERT_NE(p, nullptr);
    // Inserting a present id returns the existing entry and ignores the new value, so the 1 stays.
    EXPECT_EQ(map.Insert(id, 5), p);
    EXPECT_EQ(*p, 1);
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.GetPtr(DUniqueID::Null), nullptr);
}

TEST(IDMap, IdsWithEqualHashesAreToldApart)
{
    // Every id here hashes to 0, so all of them share one tree.
    std::vector<DUniqueID> ids;
    // Each id is made of two pairs of equal words: i = 2 gives 0x02020202 twice and then 2 twice.
    // The ids differ from one another only in i.
    for (uint32_t i = 1; i <= 60; ++i)
        ids.push_back(IdOfWords(i * 0x01010101u, i * 0x01010101u, i, i));
    ASSERT_EQ(IDMap<int>::Hash(ids[0]), 0u);
    std::mt19937 rng(5);
    // Shuffled so that the tree is not simply built from ids in rising order.
    std::shuffle(ids.begin(), ids.end(), rng);
    IDMap<int> map;
    for (size_t i = 0; i < ids.size(); ++i)
        map.Insert(ids[i], static_cast<int>(i));
    // A second, independent permutation sets the order of removal, so that entries are taken from
    // all over the tree.
    std::vector<size_t> order(ids.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t n = 0; n < order.size(); ++n) {
        ASSERT_TRUE(map.Remove(ids[order[n]]));
        ASSERT_FALSE(map.Remove(ids[order[n]]));
        // Looks up every remaining id after each removal, 1770 lookups in all, because a wrongly
        // relinked node could cut off entries far from the removed one.
        for (size_t k = n + 1; k < order.size(); ++k) {
            const int* p = map.GetPtr(ids[order[k]]);
            ASSERT_NE(p, nullptr) << "after removing " << n + 1;
            ASSERT_EQ(*p, static_cast<int>(order[k]));
        }
    }
    EXPECT_TRUE(map.IsEmpty());
}

TEST(IDMap, GrowsByFourAndKeepsEntriesInPlace)
{
    IDMap<int> map;
    EXPECT_EQ(map.BucketCount(), 32);
    std::vector<DUniqueID> ids;
    std::vector<int*> values;
    for (int i = 0; i < 600; ++i) {
        ids.push_back(DUniqueID::Create());
        values.push_back(map.Insert(ids.back(), i));
        if (i + 1 == 128) {
            EXPECT_EQ(map.BucketCount(), 32); // 4 per bucket is not yet too many
        }
        if (i + 1 == 129) {
            EXPECT_EQ(map.BucketCount(), 128);
        }
    }
    // The next limit is 4 * 128 = 512 entries, passed by the 513th; 600 entries are far below the
    // 2048 that 512 buckets may hold.
    EXPECT_EQ(map.BucketCount(), 512);
    for (int i = 0; i < 600; ++i) {
        // The addresses noted at insertion still hold, so growing relinks entries without moving
        // them and callers may keep the pointers.
        ASSERT_EQ(map.GetPtr(ids[static_cast<size_t>(i)]), values[static_cast<size_t>(i)]);
        ASSERT_EQ(*values[static_cast<size_t>(i)], i);
    }
    map.RemoveAll();
    EXPECT_EQ(map.Count(), 0);
    // RemoveAll also gives up the grown table and returns to the initial 32 buckets.
    EXPECT_EQ(map.BucketCount(), 32);
    EXPECT_EQ(map.GetPtr(ids[0]), nullptr);
}

// Pins the exact sequence, so that a change of seed or step shows even if the output still looks
// random.
TEST(DRandom, XorshiftSequence)
{
    // First outputs for the default seeds, computed independently in Python.
    DRandom r;
    EXPECT_EQ(r.Next(), 0x07f7863au);
    EXPECT_EQ(r.Next(), 0x42f508a0u);
    EXPECT_EQ(r.Next(), 0x0f570d56u);
    EXPECT_EQ(r.Next(), 0xf3d08779u);
}
