/*
 * Runs the library's built-in checks and watches them from outside in two ways. WriteLog takes
 * over the debug sink and shows what a run prints; AssertionLog takes over the self-test observer
 * and shows each assertion with its outcome. Both replace a global hook while they live and put
 * the old one back when they go, so a test must create its log before it runs a check. The last
 * test compares the recorded texts with a full list, so a changed, added or reordered assertion
 * has to be changed here as well.
 */
#include "core/types/SelfTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/types/SelfTestChecks.h"
#include "platform/DebugOutput.h"

using namespace zephTypes;

namespace {

// Every single write to the debugger output, in order.
struct WriteLog {
    // The sink holds a pointer to this object, so a log must stay where it was built and must not
    // be copied or moved while it is installed.
    WriteLog()
    {
        previous = zeph::platform::SetDebugSink([this](const char* text) { writes.emplace_back(text); });
    }
    // The old sink is put back before the members are destroyed, so no later write can reach the
    // dead vector.
    ~WriteLog() { zeph::platform::SetDebugSink(std::move(previous)); }
    std::vector<std::string> writes;
    zeph::platform::DebugSink previous;
};

// Every assertion a check makes, held or not.
struct AssertionLog {
    // The observer gets held assertions as well as failed ones; texts keeps both, failed just
    // those with ok false. It captures this, so the log must not move.
    AssertionLog()
    {
        previous = SetSelfTestObserver([this](bool ok, const char* text) {
            texts.emplace_back(text);
            if (!ok)
                failed.emplace_back(text);
        });
    }
    // Logs must end in the reverse order of their creation, or an older hook would be put back
    // over a newer one. Scopes take care of that.
    ~AssertionLog() { SetSelfTestObserver(std::move(previous)); }
    std::vector<std::string> texts;
    std::vector<std::string> failed;
    SelfTestObserver previous;
};

std::vector<std::string> Repeat(const char* text, int n) { return std::vector<std::string>(size_t(n), text); }

// Joins the pieces in the order given, which lets a long list mix single texts with repeated ones,
// as in the 1 + 1024 + 6 texts of the run-length array.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(SelfTest, SoundRunPrintsNothing)
{
    WriteLog log;
    RunSelfTest();
    // The streamed text is evaluated just on failure, when the log has at least one entry; on
    // success writes[0] would be out of range.
    EXPECT_TRUE(log.writes.empty()) << log.writes[0];
}

TEST(SelfTest, FailedAssertionWritesItsTextThenALineEnd)
{
    WriteLog log;
    // A generator with no state gives only zero bits.
    CheckRandomBits(DRandom(0, 0, 0, 0));
    // One failure makes two writes, the prefixed text and then the line end, so the vector has two
    // elements and not one joined string.
    EXPECT_EQ(log.writes, (std::vector<std::string>{"zephTypes unit test failed: diff<COUNT/1000", "\n"}));

    // Without this the two writes of the failure above would still stand in front of the next
    // ones.
    log.writes.clear();
    SelfTestAssert(false, "String(\"a\") == String(\"a\")");
    SelfTestAssert(true, "not written");
    EXPECT_EQ(log.writes, (std::vector<std::string>{"zephTypes unit test failed: String(\"a\") == String(\"a\")", "\n"}));
}

// The assertions of each check, in order and word for word.
TEST(SelfTest, ChecksAssertTheirListedExpressions)
{
    const struct {
        const char* name;
        // CheckRandomBits can be called with or without a generator, so its row wraps the call
        // without one in a lambda; the other checks go in directly.
        std::function<void()> run;
        std::vector<std::string> texts;
    } checks[] = {
        {"NaN", CheckNaN, {"!_finite(nanf)", "!_finite(nand)"}},
        {"numeric",
         CheckNumeric,
         Concat({{"round(0.1f)==0", "round(-0.1f)==0", "round(0.6f)==1", "round(-0.6f)==-1", "round(1.5f)==2",
                  "round(-1.5f)==-2", "round(300000.3f)==300000", "round(-200000.9f)==-200001", "round(0.1)==0",
                  "round(-0.1)==0", "round(0.6)==1", "round(-0.6)==-1", "round(1.5)==2", "round(-1.5)==-2",
                  "round(300000.3)==300000", "round(-200000.9)==-200001", "(float)fs==(float)s",
                  "(float)fc==(float)c", "imul_64==imul_asm", "!signbit(0.0f)", "!signbit(1.0f)",
                  "!signbit(12.0f)", "signbit(-1.0f)", "signbit(-23.0f)", "!signbit(0.0)", "!signbit(1.0)",
                  "!signbit(12.0)", "signbit(-1.0)", "signbit(-23.0)", "_feqz(EPSILON)", "_feqz(-EPSILON)",
                  "_feqz(0.0f)", "_feqz(-0.0f)", "!_feqz(1.0f)", "!_feqz(1.0f)", "_feqz(0.0)", "_feqz(-0.0)",
                  "!_feqz(1.0)", "copysign(1.1,1.0)==1.1", "copysign(1.1,-1.0)==-1.1",
                  "copysign(1.1f,1.0f)==1.1f", "copysign(1.1f,-1.0f)==-1.1f", "!_finite(nanf2)",
                  "!_finite(nand2)", "!_finite(nanf)", "!_finite(nand)"}})},
        {"strings",
         CheckStrings,
         {"String(\"\") != String(\"a\")", "String(\"\") == String(\"\")", "String(\"a\") != String(\"A\")",
          "String(\"a\") == String(\"a\")", "String(\"a\") < String(\"basic\")",
          "String(\"branch\") > String(\"a\")", "INTSTRING(d) == _T(\"0\")", "INTSTRING(d) == _T(\"2147483647\")",
          "INTSTRING(d) == _T(\"-2147483647\")", "a == _T(\"Hello World\")"}},
        {"byte array",
         CheckByteArray,
         Concat({{"!bla._Contains(_n)", "bla._Contains(bla[0])", "bla._Contains(&bla[0])", "!bla._Contains(a)",
                  "!bla._Contains(&a)", "copy_bla.Count() == bla.Count()"},
                 Repeat("copy_bla.GetData() != bla.GetData()", 3)})},
        {"byte queue", CheckByteQueue, {}},
        {"run-length array",
         CheckRLEArray,
         Concat({{"size == test.Count()"}, Repeat("data[t]==test.GetNo(t)", 1024),
                 {"test2.GetDataSize()==test.GetDataSize()",
                  "0==memcmp(test.GetData(),test2.GetData(),test.GetDataSize())", "size/2==test.Count()",
                  "0==test.Count()", "test.IsEmpty()", "r==1"}})},
        {"run-length matrix", CheckRLEMatrix, {"matrix.GetMem()"}},
        {"unique ids",
         CheckUniqueIDs,
         {"!d.IsValid()", "d.Equals(DUniqueID::Null)", "d.IsValid()", "!d.Equals(DUniqueID::Null)",
          "uidfromtostring", "a.Equals(d)", "b.Equals(d)"}},
        {"id map",
         CheckIDMap,
         {"*map.GetPtr(id1)==2", "*map.GetPtr(id2)==3", "map.GetPtr(DUniqueID())==null", "map.Remove(id1)",
          "!map.Remove(id1)", "map.GetPtr(id1) == null", "*map.GetPtr(id2)==3", "map.Remove(id2)",
          "!map.Remove(id2)", "map.GetPtr(id1) == null", "map.GetPtr(id2) == null"}},
        {"random bits", [] { CheckRandomBits(); }, {"diff<COUNT/1000"}},
    };
    for (const auto& check : checks) {
        // A new log for each check keeps the texts of one from running into the next; its
        // destructor restores the observer at the end of each pass.
        AssertionLog log;
        check.run();
        // Comparing whole vectors checks order, wording and repeats at once: the byte array must
        // report its copy_bla.GetData() text exactly three times.
        EXPECT_EQ(log.texts, check.texts) << check.name;
        EXPECT_TRUE(log.failed.empty()) << check.name << ": " << log.failed[0];
    }
}
