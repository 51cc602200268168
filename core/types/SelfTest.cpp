// The type library's start-up checks. Each assertion carries its own text,
// which is what a developer sees in the debugger output when it fails.
#include "core/types/SelfTest.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/types/Array.h"
#include "core/types/ByteQueue.h"
#include "core/types/IDMap.h"
#include "core/types/Numeric.h"
#include "core/types/RLEByteArray.h"
#include "core/types/SelfTestChecks.h"
#include "core/types/String.h"
#include "core/types/UniqueID.h"
#include "platform/DebugOutput.h"

namespace zephTypes {

namespace {

// The observer is built on the first call, so even a check run from another static object's
// constructor finds it ready.
SelfTestObserver& Observer()
{
    static SelfTestObserver observer;
    return observer;
}

} // namespace

void SelfTestAssert(bool ok, const char* text)
{
    // The observer hears of passes as well as failures, so it can count the checks made.
    if (Observer())
        Observer()(ok, text);
    if (ok)
        return;
    // A failure is only reported; control returns to the check, which goes on with its next
    // assertion. text must not be null, as it is appended to a std::string.
    const std::string line = std::string("zephTypes unit test failed: ") + text;
    zeph::platform::DebugOutput(line.c_str());
    zeph::platform::DebugOutput("\n");
}

// Hands back the observer it replaces, so that a caller can put it back afterwards. Installing an
// empty one turns the notifications off.
SelfTestObserver SetSelfTestObserver(SelfTestObserver observer)
{
    SelfTestObserver previous = std::move(Observer());
    Observer() = std::move(observer);
    return previous;
}

// The RLE checks draw from std::rand, so a run of the self test moves the process-wide sequence
// on.
void RunSelfTest()
{
    CheckNaN();
    CheckNumeric();
    CheckVectors();
    CheckStrings();
    CheckByteArray();
    CheckByteQueue();
    CheckRLEArray();
    CheckRLEMatrix();
    CheckUniqueIDs();
    CheckIDMap();
    CheckRandomBits();
    CheckPlaneIntersection();
}

void CheckNaN()
{
    // All bits set means an exponent of all ones with a non-zero mantissa, which is a NaN; _finite
    // looks at the exponent alone.
    const float nan_f = BitsFloat(0xFFFFFFFFu);
    const double nan_d = BitsDouble(~uint64_t(0));
    SelfTestAssert(!_finite(nan_f), "!_finite(nanf)");
    SelfTestAssert(!_finite(nan_d), "!_finite(nand)");
}

void CheckNumeric()
{
    SelfTestAssert(zephTypes::round(0.1f) == 0, "round(0.1f)==0");
    SelfTestAssert(zephTypes::round(-0.1f) == 0, "round(-0.1f)==0");
    SelfTestAssert(zephTypes::round(0.6f) == 1, "round(0.6f)==1");
    SelfTestAssert(zephTypes::round(-0.6f) == -1, "round(-0.6f)==-1");
    SelfTestAssert(zephTypes::round(1.5f) == 2, "round(1.5f)==2");
    // A tie goes to the even neighbour. Added to 1.5 * 2^52, -1.5 rounds to 2 below that constant,
    // whose low word 0xFFFFFFFE reads as -2.
    SelfTestAssert(zephTypes::round(-1.5f) == -2, "round(-1.5f)==-2");
    // The float nearest to 300000.3 is 300000.3125, still well clear of the tie at .5.
    SelfTestAssert(zephTypes::round(300000.3f) == 300000, "round(300000.3f)==300000");
    SelfTestAssert(zephTypes::round(-200000.9f) == -200001, "round(-200000.9f)==-200001");
    SelfTestAssert(zephTypes::round(0.1) == 0, "round(0.1)==0");
    SelfTestAssert(zephTypes::round(-0.1) == 0, "round(-0.1)==0");
    SelfTestAssert(zephTypes::round(0.6) == 1, "round(0.6)==1");
    SelfTestAssert(zephTypes::round(-0.6) == -1, "round(-0.6)==-1");
    SelfTestAssert(zephTypes::round(1.5) == 2, "round(1.5)==2");
    SelfTestAssert(zephTypes::round(-1.5) == -2, "round(-1.5)==-2");
    SelfTestAssert(zephTypes::round(300000.3) == 300000, "round(300000.3)==300000");
    SelfTestAssert(zephTypes::round(-200000.9) == -200001, "round(-200000.9)==-200001");

    float fs, fc;
    zephTypes::sincos(1.0f, fs, fc);
    const double s = std::sin(1.0);
    const double c = std::cos(1.0);
    // The comparison is exact: the float sine and cosine of 1 must equal the double results
    // rounded to float, with no tolerance.
    SelfTestAssert(fs == static_cast<float>(s), "(float)fs==(float)s");
    SelfTestAssert(fc == static_cast<float>(c), "(float)fc==(float)c");

    // 0x70000000 squared: high word 0x31000000, low word 0.
    const int64_t imul_64 = imul64(0x70000000, 0x70000000);
    const int64_t imul_asm = int64_t(0x31000000) << 32;
    // The low word of the product is 0, so a multiplication done in 32 bits could not pass by
    // accident.
    SelfTestAssert(imul_64 == imul_asm, "imul_64==imul_asm");

    SelfTestAssert(!zephTypes::signbit(0.0f), "!signbit(0.0f)");
    SelfTestAssert(!zephTypes::signbit(1.0f), "!signbit(1.0f)");
    SelfTestAssert(!zephTypes::signbit(12.0f), "!signbit(12.0f)");
    SelfTestAssert(zephTypes::signbit(-1.0f), "signbit(-1.0f)");
    SelfTestAssert(zephTypes::signbit(-23.0f), "signbit(-23.0f)");
    SelfTestAssert(!zephTypes::signbit(0.0), "!signbit(0.0)");
    SelfTestAssert(!zephTypes::signbit(1.0), "!signbit(1.0)");
    SelfTestAssert(!zephTypes::signbit(12.0), "!signbit(12.0)");
    SelfTestAssert(zephTypes::signbit(-1.0), "signbit(-1.0)");
    SelfTestAssert(zephTypes::signbit(-23.0), "signbit(-23.0)");

    // EPSILON lies between 2^-17 and 2^-16, so its biased exponent is 110, the highest that still
    // counts as zero. Raising EPSILON to 2^-16 or more would fail here.
    SelfTestAssert(_feqz(EPSILON), "_feqz(EPSILON)");
    SelfTestAssert(_feqz(-EPSILON), "_feqz(-EPSILON)");
    SelfTestAssert(_feqz(0.0f), "_feqz(0.0f)");
    SelfTestAssert(_feqz(-0.0f), "_feqz(-0.0f)");
    SelfTestAssert(!_feqz(1.0f), "!_feqz(1.0f)");
    SelfTestAssert(!_feqz(1.0f), "!_feqz(1.0f)");
    SelfTestAssert(_feqz(0.0), "_feqz(0.0)");
    SelfTestAssert(_feqz(-0.0), "_feqz(-0.0)");
    SelfTestAssert(!_feqz(1.0), "!_feqz(1.0)");

    // Exact equality is right although 1.1 has no exact binary form, because copysign changes
    // nothing but the sign bit.
    SelfTestAssert(zephTypes::copysign(1.1, 1.0) == 1.1, "copysign(1.1,1.0)==1.1");
    SelfTestAssert(zephTypes::copysign(1.1, -1.0) == -1.1, "copysign(1.1,-1.0)==-1.1");
    SelfTestAssert(zephTypes::copysign(1.1f, 1.0f) == 1.1f, "copysign(1.1f,1.0f)==1.1f");
    SelfTestAssert(zephTypes::copysign(1.1f, -1.0f) == -1.1f, "copysign(1.1f,-1.0f)==-1.1f");

    // volatile keeps the compiler from working out acos(2) in advance, so the NaN comes from the
    // maths library at run time. Narrowing it to float leaves it a NaN.
    volatile double two = 2.0;
    const double nan_d2 = std::acos(two);
    const float nan_f2 = static_cast<float>(nan_d2);
    const float nan_f = BitsFloat(0xFFFFFFFFu);
    const double nan_d = BitsDouble(~uint64_t(0));
    SelfTestAssert(!_finite(nan_f2), "!_finite(nanf2)");
    SelfTestAssert(!_finite(nan_d2), "!_finite(nand2)");
    SelfTestAssert(!_finite(nan_f), "!_finite(nanf)");
    SelfTestAssert(!_finite(nan_d), "!_finite(nand)");
}

void CheckStrings()
{
    SelfTestAssert(String("") != String("a"), "String(\"\") != String(\"a\")");
    SelfTestAssert(String("") == String(""), "String(\"\") == String(\"\")");
    // Equality is case-sensitive.
    SelfTestAssert(String("a") != String("A"), "String(\"a\") != String(\"A\")");
    SelfTestAssert(String("a") == String("a"), "String(\"a\") == String(\"a\")");
    SelfTestAssert(String("a") < String("basic"), "String(\"a\") < String(\"basic\")");
    SelfTestAssert(String("branch") > String("a"), "String(\"branch\") > String(\"a\")");

    // Each row carries its own assertion text, since the loop below makes one call for all of
    // them. The values are zero and the largest magnitude on either side, 2^31 - 1.
    const struct {
        int32_t d;
        const char* expected;
        const char* text;
    } ints[] = {
        {0, "0", "INTSTRING(d) == _T(\"0\")"},
        {0x7FFFFFFF, "2147483647", "INTSTRING(d) == _T(\"2147483647\")"},
        {-2147483647, "-2147483647", "INTSTRING(d) == _T(\"-2147483647\")"},
    };
    for (const auto& i : ints)
        SelfTestAssert(String::FromInt(i.d) == String(i.expected), i.text);

    String a("World");
    a.InsertFront("Hello ");
    SelfTestAssert(a == String("Hello World"), "a == _T(\"Hello World\")");
}

void CheckByteArray()
{
    ArrayVal<uint8_t> bla(16);
    bla.Add(7);
    // Same value as the element in bla but at another address: _Contains must go by where the
    // pointer lies, not by what it points to.
    const uint8_t a = 7;
    const void* _n = nullptr;
    SelfTestAssert(!bla._Contains(_n), "!bla._Contains(_n)");
    SelfTestAssert(bla._Contains(&bla[0]), "bla._Contains(bla[0])");
    SelfTestAssert(bla._Contains(&bla[0]), "bla._Contains(&bla[0])");
    SelfTestAssert(!bla._Contains(&a), "!bla._Contains(a)");
    SelfTestAssert(!bla._Contains(&a), "!bla._Contains(&a)");

    // A copy has to own its storage, or a write to one array would show in the other. Assignment
    // is tried twice, the second time onto an array that already holds the same contents.
    ArrayVal<uint8_t> copy_bla(bla);
    SelfTestAssert(copy_bla.Count() == bla.Count(), "copy_bla.Count() == bla.Count()");
    SelfTestAssert(copy_bla.GetData() != bla.GetData(), "copy_bla.GetData() != bla.GetData()");
    copy_bla = bla;
    SelfTestAssert(copy_bla.GetData() != bla.GetData(), "copy_bla.GetData() != bla.GetData()");
    copy_bla = bla;
    SelfTestAssert(copy_bla.GetData() != bla.GetData(), "copy_bla.GetData() != bla.GetData()");
}

void CheckByteQueue()
{
    ByteQueue queue;
    for (int i = 0; i < 12; ++i)
        queue.Add(static_cast<uint8_t>(i));
    // Leaves 12 - 8 = 4 bytes queued, with the front moved on from where it started; the 30 that
    // follow bring the total to 34.
    for (int i = 0; i < 8; ++i)
        queue.RemoveFirst();
    // Wraps around the end of the storage, then grows.
    for (int i = 0; i < 30; ++i)
        queue.Add(static_cast<uint8_t>(i));
    // Drains the queue until RemoveFirst gives a false result. This check asserts nothing and
    // merely exercises the storage handling.
    while (queue.RemoveFirst()) {
    }
}

void CheckRLEArray()
{
    const int32_t size = 1024;
    // The plain array is the reference against which the coded one is compared; random bits give
    // many short runs.
    uint8_t data[size];
    RLEByteArray test;
    for (int32_t t = 0; t < size; ++t) {
        data[t] = static_cast<uint8_t>(std::rand() % 2);
        test.Add(data[t]);
    }
    SelfTestAssert(size == test.Count(), "size == test.Count()");
    for (int32_t t = 0; t < size; ++t)
        SelfTestAssert(data[t] == test.GetNo(t), "data[t]==test.GetNo(t)");

    const RLEByteArray test2(test);
    SelfTestAssert(test2.GetDataSize() == test.GetDataSize(), "test2.GetDataSize()==test.GetDataSize()");
    // The size is tested first so that memcmp stays inside test2's data, and the empty case skips
    // memcmp and its possibly null pointers.
    const bool same_runs = test2.GetDataSize() >= test.GetDataSize() &&
                           (test.GetDataSize() == 0 ||
                            0 == std::memcmp(test.GetData(), test2.GetData(), static_cast<size_t>(test.GetDataSize())));
    SelfTestAssert(same_runs, "0==memcmp(test.GetData(),test2.GetData(),test.GetDataSize())");

    for (int32_t t = 0; t < size / 2; ++t)
        test.RemoveLast();
    SelfTestAssert(size / 2 == test.Count(), "size/2==test.Count()");
    // Remove returns false once the array is empty, which ends the loop after the remaining 512
    // bytes.
    while (test.Remove(0)) {
    }
    SelfTestAssert(0 == test.Count(), "0==test.Count()");
    SelfTestAssert(test.IsEmpty(), "test.IsEmpty()");

    // Writing far past the end of an empty array fills indices 0 to 1023 with 0, as four runs of
    // 255 and one of 4, then puts the 1 at index 1024.
    test.SetNo(1024, 1);
    for (int32_t t = 0; t < size; ++t)
        test.Add(data[t]);
    // Index 1 lies inside the first run of 255 zeros, so this splits it into lengths 1, 1 and 253.
    // Every other byte is 0 or 1, hence exactly one 3 may be found.
    test.SetNo(1, 3);
    int32_t r = 0;
    for (int32_t i = 0; i < test.Count(); ++i)
        if (test.GetNo(i) == 3)
            ++r;
    SelfTestAssert(r == 1, "r==1");
}

void CheckRLEMatrix()
{
    RLEByteMatrix matrix;
    // 100000 writes over 64 * 256 = 16384 cells hit each about six times on average. With just
    // four values, neighbours often match, so extending, splitting and gap filling all get
    // exercised.
    for (int i = 0; i < 100000; ++i) {
        const int32_t row = std::rand() % 64;
        const int32_t column = std::rand() % 256;
        const auto value = static_cast<uint8_t>(std::rand() % 4);
        matrix.Set(row, column, value);
    }
    SelfTestAssert(matrix.GetMem() != 0, "matrix.GetMem()");
    matrix.RemoveAll();
}

void CheckUniqueIDs()
{
    DUniqueID d;
    SelfTestAssert(!d.IsValid(), "!d.IsValid()");
    SelfTestAssert(d.Equals(DUniqueID::Null), "d.Equals(DUniqueID::Null)");
    d = DUniqueID::Create();
    SelfTestAssert(d.IsValid(), "d.IsValid()");
    SelfTestAssert(!d.Equals(DUniqueID::Null), "!d.Equals(DUniqueID::Null)");
    // a starts out null, so its equality with d below shows that FromString really filled it from
    // the text.
    DUniqueID a;
    SelfTestAssert(a.FromString(d.ToString()), "uidfromtostring");
    SelfTestAssert(a.Equals(d), "a.Equals(d)");
    const DUniqueID b(d);
    SelfTestAssert(b.Equals(d), "b.Equals(d)");
}

void CheckIDMap()
{
    const DUniqueID id1 = DUniqueID::Create();
    const DUniqueID id2 = DUniqueID::Create();
    IDMap<int32_t> map;
    // id1 goes in twice, and the 2 is written through the pointer from the second Insert. Finding
    // 2 below proves that this pointer refers to the stored entry.
    map.Insert(id1, 1);
    *map.Insert(id1, 1) = 2;
    map.Insert(id2, 3);

    // Tests the pointer before reading it, so a lost entry shows up as a failed assertion and not
    // as a crash.
    auto holds = [&map](const DUniqueID& id, int32_t value) {
        const int32_t* p = map.GetPtr(id);
        return p && *p == value;
    };
    SelfTestAssert(holds(id1, 2), "*map.GetPtr(id1)==2");
    SelfTestAssert(holds(id2, 3), "*map.GetPtr(id2)==3");
    SelfTestAssert(map.GetPtr(DUniqueID()) == nullptr, "map.GetPtr(DUniqueID())==null");
    SelfTestAssert(map.Remove(id1), "map.Remove(id1)");
    // A second removal of the same id must report false, and id2 must stay reachable after id1 has
    // gone.
    SelfTestAssert(!map.Remove(id1), "!map.Remove(id1)");
    SelfTestAssert(map.GetPtr(id1) == nullptr, "map.GetPtr(id1) == null");
    SelfTestAssert(holds(id2, 3), "*map.GetPtr(id2)==3");
    SelfTestAssert(map.Remove(id2), "map.Remove(id2)");
    SelfTestAssert(!map.Remove(id2), "!map.Remove(id2)");
    SelfTestAssert(map.GetPtr(id1) == nullptr, "map.GetPtr(id1) == null");
    SelfTestAssert(map.GetPtr(id2) == nullptr, "map.GetPtr(id2) == null");
    map.RemoveAll();
}

// The generator is taken by value, so the caller's own state does not advance.
void CheckRandomBits(DRandom generator)
{
    const int32_t COUNT = 1000000; // a multiple of 32
    int32_t ones = 0;
    // Uses 1000000 / 32 = 31250 words and counts all their bits, so exactly COUNT bits are
    // examined.
    for (int32_t n = 0; n < COUNT; n += 32) {
        const uint32_t bits = generator.Next();
        for (int b = 31; b >= 0; --b)
            ones += static_cast<int32_t>((bits >> b) & 1);
    }
    const int32_t diff = std::abs(ones - COUNT / 2);
    // The limit is 1000 bits either way. For fair random bits the standard deviation is
    // sqrt(1000000) / 2 = 500, so the limit is two deviations, and a good generator with another
    // seed would miss it roughly one time in twenty. A fixed seed gives the same result on every
    // run; changing the seed or the algorithm can fail here by chance alone.
    SelfTestAssert(diff < COUNT / 1000, "diff<COUNT/1000");
}

} // namespace zephTypes
