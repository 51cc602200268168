/*
 * Drives the map through growth, removal inside a probe run and a long random comparison with
 * std::unordered_map. Insert and Remove return the previous value and Find the current one, with 0
 * for an absent key, so the tests store non-zero values. Some checks look at slot positions, which
 * ties them to the hash constant repeated in the key helper.
 */
#include "core/types/HashMap.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

using zephTypes::HashMap;

namespace {

// Keys whose home slot in a map of `capacity` slots is `home`.
std::vector<uint32_t> KeysWithHome(uint32_t home, int capacity, int n)
{
    // The slot is the top log2 bits of the wrapped 32-bit product: for 64 slots log2 is 6 and the
    // shift 26. Capacity must be at least 2, as a shift by 32 is undefined.
    int log2 = 0;
    while ((1 << log2) < capacity)
        ++log2;
    std::vector<uint32_t> keys;
    for (uint32_t k = 1; static_cast<int>(keys.size()) < n; ++k)
        if ((k * 0x9E3779B9u) >> (32 - log2) == home)
            keys.push_back(k);
    return keys;
}

} // namespace

TEST(HashMap, GrowsBeforeTheInsertionThatReachesHalfLoad)
{
    // Growth is decided before the key is looked up, so replacing key 7 with 32 of 64 slots in use
    // doubles the table just as a new key does.
    for (bool replace : {false, true}) {
        HashMap<uint32_t> map;
        EXPECT_EQ(map.Capacity(), 0);
        for (uint32_t k = 1; k <= 32; ++k)
            map.Insert(k, k + 100);
        EXPECT_EQ(map.Count(), 32);
        EXPECT_EQ(map.Capacity(), 64);
        if (replace)
            EXPECT_EQ(map.Insert(7, 1), 107u);
        else
            EXPECT_EQ(map.Insert(33, 133), 0u);
        EXPECT_EQ(map.Capacity(), 128);
        EXPECT_EQ(map.Count(), replace ? 32 : 33);
        for (uint32_t k = 1; k <= 32; ++k)
            EXPECT_EQ(map.Find(k), (replace && k == 7) ? 1u : k + 100) << k;
    }
}

TEST(HashMap, RemovalInsideAProbeRunKeepsTheOthers)
{
    const std::vector<uint32_t> keys = KeysWithHome(5, 64, 4);
    HashMap<uint32_t> map;
    for (int i = 0; i < 3; ++i)
        map.Insert(keys[i], 10 + i);
    ASSERT_EQ(map.Capacity(), 64);
    ASSERT_EQ(map.SlotKey(6), keys[1]);
    // The three keys share home 5 and fill slots 5, 6 and 7; the probe length counts the home slot
    // too.
    EXPECT_EQ(map.LongestProbe(), 3);

    EXPECT_EQ(map.Remove(keys[1]), 11u);
    EXPECT_EQ(map.Find(keys[1]), 0u);
    EXPECT_EQ(map.Find(keys[2]), 12u);
    EXPECT_EQ(map.Remove(keys[0]), 10u); // the home slot is free now
    EXPECT_EQ(map.Find(keys[2]), 12u);
    EXPECT_EQ(map.Remove(keys[0]), 0u);
    EXPECT_EQ(map.Count(), 1);

    // A later insertion takes the first freed slot from its home on.
    map.Insert(keys[3], 13);
    EXPECT_EQ(map.SlotKey(5), keys[3]);
    EXPECT_EQ(map.SlotValue(5), 13u);
    EXPECT_EQ(map.Find(keys[2]), 12u);
    EXPECT_EQ(map.Find(keys[3]), 13u);
}

TEST(HashMap, AgreesWithAReferenceMap)
{
    std::mt19937 rng(7);
    HashMap<uint32_t> map;
    std::unordered_map<uint32_t, uint32_t> model;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t key = rng() % 300;
        if (rng() % 3 == 0) {
            auto it = model.find(key);
            const uint32_t expected = it == model.end() ? 0 : it->second;
            ASSERT_EQ(map.Remove(key), expected);
            model.erase(key);
        } else {
            // Values run from 1 to 1000, so a result of 0 can mean nothing but absence.
            const uint32_t value = rng() % 1000 + 1;
            auto it = model.find(key);
            const uint32_t expected = it == model.end() ? 0 : it->second;
            ASSERT_EQ(map.Insert(key, value), expected);
            model[key] = value;
        }
        ASSERT_EQ(map.Count(), static_cast<int32_t>(model.size()));
        if (step % 500 == 0) {
            for (uint32_t k = 0; k < 300; ++k)
                ASSERT_EQ(map.Find(k), model.count(k) ? model[k] : 0u) << "step " << step << " key " << k;
        }
    }
}
