// The track base and the int, float and text families: key searches, the
// out-of-range mapping, key editing with the range, values, comparison and
// the key chunks, including damaged ones.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TrackTestSupport.h"
#include "core/scene/XoTrack.h"

namespace {

// Opens the protected searches of a track family to the tests.
template <class T>
class Open : public T {
public:
    using T::FindKey;
    using T::FindKeyFast;
    using T::GetKey;
    using T::GetLocalTime;
    using T::NewKeys;
};

// Reads the times by key index, so the result shows the stored order, sorted or not.
std::vector<int32_t> Times(const XoTrack& track)
{
    std::vector<int32_t> times;
    for (int32_t i = 0; i < track.GetKeyCount(); ++i)
        times.push_back(track.GetKeyTime(i));
    return times;
}

// Values count up from 1 in list order, so {0, 40, 100} gets the values 1, 2 and 3.
template <class T>
void AddKeys(T& track, std::initializer_list<int32_t> times)
{
    int32_t v = 1;
    for (int32_t t : times)
        track.SetValue(t, v++);
}

TEST(Track, NewTrackHasNoKeysAndAnEmptyRange)
{
    Open<XoIntTrack> ints;
    EXPECT_EQ(ints.GetKeyCount(), 0);
    // The empty range is inverted, so taking the minimum and maximum with a first key gives that
    // key's time for both ends.
    EXPECT_EQ(ints.GetStartTime(), 0x7FFFFFFF);
    EXPECT_EQ(ints.GetEndTime(), INT32_MIN);
    EXPECT_EQ(ints.FindKey(0), -1);
    EXPECT_EQ(ints.FindKeyFast(0, 3), -1);
    // A missing key reads as time 0 and value 0, so only the key count or a null pointer tells it
    // from a stored 0.
    EXPECT_EQ(ints.GetKeyTime(0), 0);
    EXPECT_EQ(ints.GetKeyNo(0), nullptr);
    EXPECT_EQ(ints.GetKey(0), nullptr);
    EXPECT_EQ(ints.GetValue(5), 0);
    EXPECT_EQ(ints.GetKeyValue(0), nullptr);
    // With no range to map into, the time comes back unchanged.
    EXPECT_EQ(ints.GetLocalTime(1234), 1234);
    XoTextTrack texts;
    EXPECT_EQ(texts.GetText(0), nullptr);
    EXPECT_EQ(texts.GetKeyText(0), nullptr);
    EXPECT_EQ(std::string(XoTrack::_CD.GetDesc().c_str()), "Abstract track");
    EXPECT_TRUE(XoTrack::_CD.IsAbstract());
    EXPECT_EQ(XoIntTrack::_CD.GetSize(), XoTrack::_CD.GetSize());
}

// Every search agrees with a plain scan, from every hint, including times
// before, between, at and after the keys, and hints out of range.
TEST(Track, SearchesAgreeWithAScanFromEveryHint)
{
    // One key has no interval, two have one, and the six include a negative time and the
    // neighbours 30 and 31, with no whole time between them.
    for (std::initializer_list<int32_t> keys : {std::initializer_list<int32_t>{40},
                                                std::initializer_list<int32_t>{0, 100},
                                                std::initializer_list<int32_t>{-20, 0, 10, 30, 31, 70}}) {
        Open<XoIntTrack> track;
        AddKeys(track, keys);
        const std::vector<int32_t> times = Times(track);
        const int32_t n = static_cast<int32_t>(times.size());
        for (int32_t t = -30; t <= 110; ++t) {
            // The scan keeps the last index whose time is not after t: for keys 0 and 100, t = 99
            // gives 0 and t = 100 gives 1.
            int32_t expected = -1;
            for (int32_t i = 0; i < n; ++i)
                if (times[i] <= t)
                    expected = i;
            SCOPED_TRACE("keys " + std::to_string(n) + ", t " + std::to_string(t));
            EXPECT_EQ(track.FindKey(t), expected);
            // FindKeyAt wants an exact hit: among the six keys, t = 32 is key 4 (time 31) for
            // FindKey but -1 here.
            EXPECT_EQ(track.FindKeyAt(t), expected >= 0 && times[expected] == t ? expected : -1);
            for (int32_t hint = -2; hint <= n + 2; ++hint) {
                EXPECT_EQ(track.FindKeyFast(t, hint), expected) << "hint " << hint;
                int32_t h = hint;
                // No valid fraction is -1, so the checks below also prove that FindKeyTime writes
                // f when it returns false.
                float f = -1.0f;
                const bool inside = track.FindKeyTime(t, h, f);
                // FindKeyTime is true only with a key at or before t and another after it; the
                // first key's own time counts as inside, the last key's does not.
                const bool between = n >= 2 && expected >= 0 && expected < n - 1;
                EXPECT_EQ(inside, between) << "hint " << hint;
                if (between) {
                    EXPECT_EQ(h, expected);
                    // The fraction is the way from one key to the next: between 10 and 30, t = 15
                    // gives 5 / 20 = 0.25.
                    EXPECT_FLOAT_EQ(f, static_cast<float>(t - times[expected]) /
                                           static_cast<float>(times[expected + 1] - times[expected]));
                } else {
                    // Outside, the hint ends on the last key once t has reached it and on 0 before
                    // the first key.
                    EXPECT_EQ(h, n >= 2 && expected == n - 1 ? n - 1 : 0);
                    EXPECT_EQ(f, 0.0f);
                }
            }
        }
    }
}

TEST(Track, FindKeyTimeOnTwoKeys)
{
    XoIntTrack track;
    AddKeys(track, {0, 100});
    int32_t hint = 0;
    float f = 0.0f;
    EXPECT_TRUE(track.FindKeyTime(50, hint, f));
    EXPECT_EQ(hint, 0);
    EXPECT_EQ(f, 0.5f);
    hint = 0;
    EXPECT_FALSE(track.FindKeyTime(100, hint, f));
    EXPECT_EQ(hint, 1);
    EXPECT_EQ(f, 0.0f);
    // Before the first key the hint drops to 0, not to -1 as GetValueFast leaves it.
    hint = 1;
    EXPECT_FALSE(track.FindKeyTime(-5, hint, f));
    EXPECT_EQ(hint, 0);
}

TEST(Track, LocalTimeMapsOutOfRangeTimes)
{
    // The range is 0 to 100. Mode 1 repeats it, so 130 becomes 30 and -30 becomes 70. Mode 3 runs
    // back and forth with a period of 200, so 130 becomes 200 - 130 = 70, and 330 is first reduced
    // to 130. Modes 0, 4 and 7 hold the nearest end.
    const struct {
        outofrange_t before, after;
        // The limits of int32_t follow the same rules: 2147483647 modulo 200 is 47, and INT32_MIN
        // lies 48 below a multiple of 100, which repeats to 52. Negating INT32_MIN in 32 bits
        // would overflow.
        int32_t t, expected;
    } cases[] = {
        {0, 1, 130, 30},    {0, 2, 130, 30},     {0, 5, 100, 100},    {0, 5, 250, 50},
        {0, 0, 130, 100},   {0, 4, 130, 100},    {0, 7, 130, 100},    {1, 0, -30, 70},
        {0, 3, 130, 70},    {3, 0, -30, 30},     {0, 3, 200, 0},      {0, 3, 330, 70},
        {3, 0, -130, 70},   {0, 0, -30, 0},      {1, 1, 50, 50},      {4, 4, -30, 0},
        {1, 1, -100, 0},    {1, 1, 200, 0},      {1, 3, INT32_MIN, 52}, {3, 3, INT32_MAX, 47},
        {3, 3, INT32_MIN, 48},
    };
    Open<XoIntTrack> track;
    AddKeys(track, {0, 40, 100});
    for (const auto& c : cases) {
        track.SetOutOfRangeBefore(c.before);
        track.SetOutOfRangeAfter(c.after);
        EXPECT_EQ(track.GetLocalTime(c.t), c.expected) << c.before << "/" << c.after << " at " << c.t;
    }
    // The key lookup goes through the mapping.
    track.SetOutOfRange(1);
    EXPECT_EQ(track.GetOutOfRangeBefore(), 1);
    EXPECT_EQ(track.GetOutOfRangeAfter(), 1);
    // Mode 1 turns 150 into 50 and -30 into 70; both lie between the keys at 40 and 100, hence key
    // 1.
    EXPECT_EQ(track.GetKey(150), track.GetKeyNo(1));
    EXPECT_EQ(track.GetKey(-30), track.GetKeyNo(1));
    // The values do not.
    EXPECT_EQ(track.GetValue(150), 3);
    // The raw time -30 lies before the first key, which gives 0; mapped to 70 it would give 2.
    EXPECT_EQ(track.GetValue(-30), 0);

    // A range without length gives its time for every mode.
    Open<XoIntTrack> one;
    // A single key puts start and end both at 25, so a repeating mode would have a length of 0 to
    // divide by.
    one.SetValue(25, 1);
    for (outofrange_t mode : {0, 1, 2, 3, 4, 5}) {
        one.SetOutOfRange(mode);
        EXPECT_EQ(one.GetLocalTime(-1000), 25) << mode;
        EXPECT_EQ(one.GetLocalTime(1000), 25) << mode;
    }
}

TEST(Track, SetValueInsertsInOrderAndWidensTheRange)
{
    XoIntTrack track;
    track.SetValue(0, 1);
    EXPECT_EQ(track.GetStartTime(), 0);
    EXPECT_EQ(track.GetEndTime(), 0);
    track.SetValue(100, 3);
    // Added last but stored between the other two: SetValue keeps the times ascending.
    track.SetValue(50, 2);
    EXPECT_EQ(Times(track), (std::vector<int32_t>{0, 50, 100}));
    EXPECT_EQ(*track.GetKeyValue(1), 2);
    // A time that already has a key gets its value replaced, so the count stays 3.
    track.SetValue(0, 9);
    EXPECT_EQ(track.GetKeyCount(), 3);
    EXPECT_EQ(*track.GetKeyValue(0), 9);
    track.SetValue(-10, 4);
    track.SetValue(300, 5);
    EXPECT_EQ(Times(track), (std::vector<int32_t>{-10, 0, 50, 100, 300}));
    EXPECT_EQ(track.GetStartTime(), -10);
    EXPECT_EQ(track.GetEndTime(), 300);

    EXPECT_EQ(track.GetValue(-11), 0);
    // An int track steps instead of interpolating: key 0 holds its 9 until the next key at 50.
    EXPECT_EQ(track.GetValue(49), 9);
    EXPECT_EQ(track.GetValue(1000), 5);
    // The hint goes in as the last key and comes back as the key found, here 2 for the time 50.
    // Before the first key it becomes -1, and the next call has to accept that as its starting
    // point.
    int32_t hint = 4;
    EXPECT_EQ(track.GetValueFast(60, hint), 2);
    EXPECT_EQ(hint, 2);
    EXPECT_EQ(track.GetValueFast(-20, hint), 0);
    EXPECT_EQ(hint, -1);
    EXPECT_EQ(track.GetValueFast(300, hint), 5);
    EXPECT_EQ(hint, 4);
}

TEST(Track, CreateKeyAtCopiesTheValueBefore)
{
    XoIntTrack track;
    // With no other key to copy from, the new one gets 0.
    EXPECT_EQ(track.CreateKeyAt(10), 0);
    EXPECT_EQ(*track.GetKeyValue(0), 0);
    track.SetValue(10, 7);
    track.SetValue(20, 8);
    EXPECT_EQ(track.CreateKeyAt(15), 1);
    EXPECT_EQ(*track.GetKeyValue(1), 7);
    // No key lies before 5, so the value comes from the first key after it, the 7 at time 10.
    EXPECT_EQ(track.CreateKeyAt(5), 0);
    EXPECT_EQ(*track.GetKeyValue(0), 7);
    EXPECT_EQ(track.CreateKeyAt(30), 4);
    EXPECT_EQ(*track.GetKeyValue(4), 8);
    // A key at 15 exists, so its index comes back and no second one is added.
    EXPECT_EQ(track.CreateKeyAt(15), 2);
    EXPECT_EQ(Times(track), (std::vector<int32_t>{5, 10, 15, 20, 30}));
    EXPECT_EQ(track.GetStartTime(), 5);
    EXPECT_EQ(track.GetEndTime(), 30);
}

// The range follows the keys that are left: start and end are the first and last remaining times,
// and an emptied track returns to the inverted range.
TEST(Track, DeletionKeepsTheRange)
{
    // The limit itself survives in both directions: DeleteKeysAfter(60) and DeleteKeysBefore(60)
    // both leave the key at 60.
    const struct {
        const char* name;
        void (*edit)(XoTrack&);
        std::vector<int32_t> times;
        int32_t start, end;
    } cases[] = {
        {"after 50", [](XoTrack& t) { t.DeleteKeysAfter(50); }, {0, 40}, 0, 40},
        {"after 60", [](XoTrack& t) { t.DeleteKeysAfter(60); }, {0, 40, 60}, 0, 60},
        {"after -1", [](XoTrack& t) { t.DeleteKeysAfter(-1); }, {}, 0x7FFFFFFF, INT32_MIN},
        {"after 101", [](XoTrack& t) { t.DeleteKeysAfter(101); }, {0, 40, 60, 100}, 0, 100},
        {"before 60", [](XoTrack& t) { t.DeleteKeysBefore(60); }, {60, 100}, 60, 100},
        {"before 50", [](XoTrack& t) { t.DeleteKeysBefore(50); }, {60, 100}, 60, 100},
        {"before -1", [](XoTrack& t) { t.DeleteKeysBefore(-1); }, {0, 40, 60, 100}, 0, 100},
        {"before 101", [](XoTrack& t) { t.DeleteKeysBefore(101); }, {}, 0x7FFFFFFF, INT32_MIN},
        {"first", [](XoTrack& t) { t.DeleteKey(0); }, {40, 60, 100}, 40, 100},
        {"last", [](XoTrack& t) { t.DeleteKey(3); }, {0, 40, 60}, 0, 60},
        {"middle", [](XoTrack& t) { t.DeleteKey(1); }, {0, 60, 100}, 0, 100},
        {"out of range", [](XoTrack& t) { t.DeleteKey(-1); t.DeleteKey(4); }, {0, 40, 60, 100}, 0, 100},
        {"at 60", [](XoTrack& t) { EXPECT_TRUE(t.DeleteKeyAt(60)); EXPECT_FALSE(t.DeleteKeyAt(61)); },
         {0, 40, 100}, 0, 100},
        {"all", [](XoTrack& t) { t.DeleteAllKeys(); }, {}, 0x7FFFFFFF, INT32_MIN},
        {"one by one", [](XoTrack& t) { for (int i = 0; i < 4; ++i) t.DeleteKey(0); }, {}, 0x7FFFFFFF, INT32_MIN},
        {"time moved", [](XoTrack& t) { EXPECT_TRUE(t.SetKeyTime(0, 70)); EXPECT_FALSE(t.SetKeyTime(4, 0)); },
         {40, 60, 70, 100}, 40, 100},
        {"time moved last", [](XoTrack& t) { EXPECT_TRUE(t.SetKeyTime(3, -5)); }, {-5, 0, 40, 60}, -5, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XoIntTrack track;
        AddKeys(track, {0, 40, 60, 100});
        c.edit(track);
        EXPECT_EQ(Times(track), c.times);
        EXPECT_EQ(track.GetStartTime(), c.start);
        EXPECT_EQ(track.GetEndTime(), c.end);
    }
    XoIntTrack track;
    AddKeys(track, {0, 40, 60, 100});
    // The key from 0 passes those at 40 and 60 and lands on index 2 with its value 1, so key
    // indices taken before SetKeyTime may no longer fit.
    track.SetKeyTime(0, 70);
    EXPECT_EQ(*track.GetKeyValue(2), 1) << "the value moves with its key";
}

TEST(Track, FloatTrackInterpolatesLinearly)
{
    XoFloatTrack track;
    track.SetValue(0, 1.0f);
    track.SetValue(100, 3.0f);
    // Between the keys the value is 1 + 2 * t / 100, so 25 gives 1.5. Outside, the nearest key's
    // value holds: -20 gives 1, where an int track gives 0.
    const struct {
        int32_t t;
        float value;
    } cases[] = {{50, 2.0f}, {25, 1.5f}, {100, 3.0f}, {200, 3.0f}, {-20, 1.0f}, {0, 1.0f}};
    for (const auto& c : cases) {
        // Starts on the last key, so for the times before 100 the lookup has to correct the hint.
        int32_t hint = 1;
        EXPECT_EQ(track.GetValueFast(c.t, hint), c.value) << c.t;
    }
    // The value rises by 2 over 100 time units, which is 20 per 1000 units, the scale of this
    // derivative. On a straight line the second derivative is 0.
    EXPECT_FLOAT_EQ(track._InterpolateD1(0, 0.3f), 20.0f);
    EXPECT_EQ(track._InterpolateD2(0, 0.3f), 0.0f);
    XoFloatTrack empty;
    int32_t hint = 0;
    EXPECT_EQ(empty.GetValueFast(10, hint), 0.0f);
}

TEST(Track, TextTrackKeepsAtMost255Characters)
{
    XoTextTrack track;
    const std::string long_text(300, 'x');
    track.SetText(10, long_text.c_str());
    EXPECT_EQ(std::string(track.GetKeyText(0)), long_text.substr(0, 255));
    // A null text still makes a key, with an empty text; a null answer from GetText means that no
    // key lies at or before the time.
    track.SetText(20, nullptr);
    EXPECT_STREQ(track.GetText(25), "");
    track.SetText(20, "second");
    EXPECT_EQ(track.GetText(5), nullptr);
    EXPECT_STREQ(track.GetText(20), "second");
    int32_t hint = 0;
    EXPECT_STREQ(track.GetTextFast(15, hint), long_text.substr(0, 255).c_str());
    EXPECT_EQ(hint, 0);
    EXPECT_EQ(track.GetTextFast(0, hint), nullptr);
}

TEST(Track, CompareLooksAtClassTimesAndValues)
{
    XoFloatTrack a, b;
    a.SetValue(0, 1.0f);
    a.SetValue(10, 2.0f);
    b.SetValue(0, 1.0f);
    // The limit is about 0.0000153, so a difference of 0.00001 passes and one of 0.00002 does not.
    b.SetValue(10, 2.0f + 1e-5f); // below 2^-16
    EXPECT_TRUE(a.Compare(&b));
    EXPECT_FALSE(a.Compare(nullptr));
    b.SetValue(10, 2.0f + 2e-5f); // above 2^-16
    EXPECT_FALSE(a.Compare(&b));
    b.SetValue(10, 2.0f);
    // The values are equal again, so only the time moved from 10 to 11 can make the tracks differ.
    b.SetKeyTime(1, 11);
    EXPECT_FALSE(a.Compare(&b));

    XoIntTrack ints;
    ints.SetValue(0, 1);
    ints.SetValue(10, 2);
    // Both tracks have keys at 0 and 10 with the values 1 and 2; the class alone parts them,
    // whichever side asks.
    EXPECT_FALSE(a.Compare(&ints));
    EXPECT_FALSE(ints.Compare(&a));
    XoIntTrack more;
    more.SetValue(0, 1);
    EXPECT_FALSE(ints.Compare(&more));
    more.SetValue(10, 3);
    EXPECT_FALSE(ints.Compare(&more));
    *more.GetKeyValue(1) = 2;
    // GetKeyValue points into the track, so the write through it has changed the stored key.
    EXPECT_TRUE(ints.Compare(&more));

    XoTextTrack s, t;
    s.SetText(0, "a");
    t.SetText(0, "b");
    EXPECT_FALSE(s.Compare(&t));
    t.SetText(0, "a");
    EXPECT_TRUE(s.Compare(&t));
}

TEST(Track, SizeEstimateCountsKeysAndSlots)
{
    XoIntTrack track;
    const uint32_t bare = track.GetSizeEstimate();
    AddKeys(track, {1, 2, 3});
    // Three keys add 3 * 12 + 64 = 100 bytes; measuring from the bare track keeps its own size out
    // of the test.
    EXPECT_EQ(track.GetSizeEstimate(), bare + 3 * (8 + 4) + 4 * 16);
}

TEST(Track, NewKeysAppendsWithoutOrder)
{
    Open<XoIntTrack> track;
    EXPECT_EQ(track.NewKeys(0), nullptr);
    AddKeys(track, {10});
    // The result points at the slot of the first new key, behind the existing key 0. Setting times
    // in ascending order and updating the range is left to the caller.
    XoTrack::keyframe_t** slots = track.NewKeys(2);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots[0], track.GetKeyNo(1));
    EXPECT_EQ(track.GetKeyCount(), 3);
    EXPECT_EQ(track.GetEndTime(), 10) << "appending does not touch the range";
}

// --- streams ---

class TrackStream : public ::testing::Test {
protected:
    // The log outlives a single test, so messages left by an earlier one would upset the checks
    // for an empty log.
    void SetUp() override { tracktest::Log().clear(); }
};

TEST_F(TrackStream, RoundTripsKeepKeysAndModes)
{
    StrongPtr<XoIntTrack> ints_owner(new XoIntTrack);
    XoIntTrack& ints = *ints_owner;
    ints.SetValue(-5, 7);
    ints.SetValue(100, -3);
    ints.SetOutOfRangeBefore(3);
    ints.SetOutOfRangeAfter(5);
    StrongPtr<XoFloatTrack> floats_owner(new XoFloatTrack);
    XoFloatTrack& floats = *floats_owner;
    floats.SetValue(0, 1.5f);
    floats.SetValue(40, -2.25f);
    StrongPtr<XoTextTrack> texts_owner(new XoTextTrack);
    XoTextTrack& texts = *texts_owner;
    texts.SetText(0, "one");
    // The longest text a key keeps, followed by an empty one, covers both ends of the stored
    // length.
    texts.SetText(30, std::string(255, 'z').c_str());
    texts.SetText(60, "");
    for (XoTrack* track : std::initializer_list<XoTrack*>{&ints, &floats, &texts}) {
        SCOPED_TRACE(track->GetCD()->GetNameText());
        StrongPtr<XoStreamed> copy = tracktest::Read(tracktest::Write(track));
        ASSERT_TRUE(copy);
        auto* read = zeph_cast<XoTrack>(copy.get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetCD(), track->GetCD());
        EXPECT_TRUE(track->Compare(read));
        EXPECT_EQ(read->GetOutOfRangeBefore(), track->GetOutOfRangeBefore());
        EXPECT_EQ(read->GetOutOfRangeAfter(), track->GetOutOfRangeAfter());
        // The readers leave the range to Precalc.
        EXPECT_GT(read->GetStartTime(), read->GetEndTime());
        // Until this call the range is inverted as in an empty track, although the keys are there;
        // it has to run before the range is used.
        read->Precalc();
        EXPECT_EQ(read->GetStartTime(), track->GetStartTime());
        EXPECT_EQ(read->GetEndTime(), track->GetEndTime());
    }
    EXPECT_TRUE(tracktest::Log().empty());
}

TEST_F(TrackStream, KeyChunksHaveTheirByteLayout)
{
    StrongPtr<XoIntTrack> ints_owner(new XoIntTrack);
    XoIntTrack& ints = *ints_owner;
    ints.SetValue(-5, 7);
    ints.SetValue(100, -3);
    ints.SetOutOfRangeAfter(2);
    const std::vector<uint8_t> bytes = tracktest::Write(&ints);
    // This chunk is 16 bytes long: its ID, the size 8, then the modes before and after the range.
    const long info = tracktest::Find(bytes, XoTrack::_ID);
    ASSERT_GE(info, 0);
    EXPECT_EQ(tracktest::Get(bytes, info + 4), 8u);
    EXPECT_EQ(tracktest::Get(bytes, info + 8), 0u);
    EXPECT_EQ(tracktest::Get(bytes, info + 12), 2u);
    // Searching from behind the mode words keeps an earlier occurrence of the same ID from being
    // taken for the key chunk.
    const long keys = tracktest::Find(bytes, XoIntTrack::_ID, info + 16);
    ASSERT_GE(keys, 0);
    // The size counts what follows it: 4 bytes for the key count and 8 for each of two keys, 20 in
    // all. Then come the count and the time and value pairs, negative numbers in two's complement.
    const uint32_t expected[] = {4 + 2 * 8, 2, static_cast<uint32_t>(-5), 7, 100, static_cast<uint32_t>(-3)};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(tracktest::Get(bytes, keys + 4 + 4 * i), expected[i]) << i;

    StrongPtr<XoFloatTrack> floats_owner(new XoFloatTrack);
    XoFloatTrack& floats = *floats_owner;
    floats.SetValue(3, 0.5f);
    const std::vector<uint8_t> fbytes = tracktest::Write(&floats);
    const long fkeys = tracktest::Find(fbytes, XoFloatTrack::_ID, tracktest::Find(fbytes, XoTrack::_ID) + 16);
    ASSERT_GE(fkeys, 0);
    EXPECT_EQ(tracktest::Get(fbytes, fkeys + 4), 12u);
    EXPECT_EQ(tracktest::Get(fbytes, fkeys + 12), 3u);
    // The bits of 0.5 as an IEEE single: the value is stored as a float, not converted to an
    // integer.
    EXPECT_EQ(tracktest::Get(fbytes, fkeys + 16), 0x3F000000u);
}

// A key count that the data cannot hold ends in a clear error and an empty
// track, without allocating for the count.
TEST_F(TrackStream, DamagedKeyCountsAreReported)
{
    // The chunks hold two keys. A count of 0 or 1 reads just that many without an error; 3 gets
    // past the first check, runs out of data after two keys, and those two are dropped as well.
    const struct {
        // The reader takes the count as signed, which is why 0xFFFFFFFF is reported as -1.
        uint32_t count;
        const char* error;
        int32_t keys;
    } cases[] = {
        {0, nullptr, 0},
        {1, nullptr, 1},
        {3, "Track keys cut short (2 of 3 read)", 0},
        // More keys than the chunk has bytes for is refused before reading.
        {0x7FFFFFFF, "Invalid track key count (2147483647)", 0},
        {0x00100000, "Invalid track key count (1048576)", 0},
        {0xFFFFFFFF, "Invalid track key count (-1)", 0},
        {0x80000000, "Invalid track key count (-2147483648)", 0},
    };
    // The casts below rely on this order. Each track is a raw pointer until the loop hands it to a
    // StrongPtr.
    XoTrack* tracks[] = {new XoIntTrack, new XoFloatTrack, new XoTextTrack};
    static_cast<XoIntTrack*>(tracks[0])->SetValue(1, 1);
    static_cast<XoIntTrack*>(tracks[0])->SetValue(2, 2);
    static_cast<XoFloatTrack*>(tracks[1])->SetValue(1, 1.0f);
    static_cast<XoFloatTrack*>(tracks[1])->SetValue(2, 2.0f);
    static_cast<XoTextTrack*>(tracks[2])->SetText(1, "a");
    static_cast<XoTextTrack*>(tracks[2])->SetText(2, "b");
    for (XoTrack* track : tracks) {
        StrongPtr<XoTrack> owner(track);
        const std::vector<uint8_t> good = tracktest::Write(track);
        // The key chunk carries the ID of the track's own class, so one search serves all three
        // families.
        const long chunk = tracktest::Find(good, track->GetCD()->GetID(), tracktest::Find(good, XoTrack::_ID) + 16);
        ASSERT_GE(chunk, 0);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(track->GetCD()->GetNameText()) + " count " + std::to_string(c.count));
            tracktest::Log().clear();
            std::vector<uint8_t> bytes = good;
            // The count follows the chunk's ID and size. The size stays as written, so only the
            // count disagrees with the data.
            tracktest::Put(bytes, chunk + 8, c.count);
            StrongPtr<XoStreamed> copy = tracktest::Read(bytes);
            // A bad count does not cost the object: the track is still read, without keys.
            ASSERT_TRUE(copy);
            EXPECT_EQ(static_cast<XoTrack*>(copy.get())->GetKeyCount(), c.keys);
            if (c.error)
                EXPECT_TRUE(tracktest::Logged(c.error)) << ::testing::PrintToString(tracktest::Log());
            else
                EXPECT_FALSE(tracktest::Logged("Track keys")) << ::testing::PrintToString(tracktest::Log());
        }
    }
}

TEST_F(TrackStream, UnsortedKeysAreReadInFileOrderAndSearchesEnd)
{
    StrongPtr<XoIntTrack> track_owner(new XoIntTrack);
    XoIntTrack& track = *track_owner;
    AddKeys(track, {10, 20, 30});
    std::vector<uint8_t> bytes = tracktest::Write(&track);
    const long chunk = tracktest::Find(bytes, XoIntTrack::_ID, tracktest::Find(bytes, XoTrack::_ID) + 16);
    ASSERT_GE(chunk, 0);
    // Offset 12 skips ID, size and count and hits the first key's time; its value stays.
    tracktest::Put(bytes, chunk + 12, 50); // first key now at 50
    StrongPtr<XoStreamed> copy = tracktest::Read(bytes);
    ASSERT_TRUE(copy);
    auto* read = static_cast<XoIntTrack*>(copy.get());
    EXPECT_EQ(Times(*read), (std::vector<int32_t>{50, 20, 30}));
    read->Precalc();
    // The range comes out as the times of the last and first keys, and the key at 20 does not
    // count: it bounds all keys only when they are sorted.
    EXPECT_EQ(read->GetStartTime(), 30);
    EXPECT_EQ(read->GetEndTime(), 50);
    // The searches rely on the order; out of order they still end.
    for (int32_t t = 0; t <= 60; t += 5)
        for (int32_t hint = -1; hint <= 3; ++hint) {
            int32_t h = hint;
            float f = 0.0f;
            read->FindKeyTime(t, h, f);
            EXPECT_GE(f, 0.0f);
            EXPECT_LT(f, 1.0f);
            h = hint;
            read->GetValueFast(t, h);
            // With three keys, -1 to 2 are the possible answers; which one comes back is not
            // checked, since unsorted keys have no right one.
            EXPECT_GE(h, -1);
            EXPECT_LT(h, 3);
            // The results are ignored: these calls only have to return.
            read->GetValue(t);
            read->FindKeyAt(t);
        }
}

} // namespace
