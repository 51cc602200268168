// The error log: its ring, the texts of its records, the links to their
// sources, the global functions, and delivery to the front ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/StrongPtr.h"
#include "core/testing/Watchdog.h"
#include "platform/DebugOutput.h"

// A reporting object whose translations the tests choose per word.
ZEPH_CLASS_DESC(LogTestSource)
class LogTestSource : public XoLogged {
    ZEPH_DECLARE_CLASS(LogTestSource)

    zephTypes::String TranslateErrorCode(int32_t code) const override
    {
        switch (code) {
        case 0x21000001:
            return "Cannot open %s now";
        case 0x21000002:
            return "Disk full";
        case 0x21000003:
            return "%s and %s";
        default:
            return {};
        }
    }
};
ZEPH_IMPLEMENT_CLASS(LogTestSource, XoLogged, "Error log test source", "zeph Test")

// Keeps every error-log record it is told of.
ZEPH_CLASS_DESC(LogTestFrontEnd)
class LogTestFrontEnd : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(LogTestFrontEnd)

    void OnNotify(XoBasic* sender, int32_t code, const void* data) override
    {
        if (code == ZEPH_NOTIFY_ERROR_MESSAGE)
            senders.push_back(sender);
        XoFrontEnd::OnNotify(sender, code, data);
    }
    void ErrorManagerMessage(const errorstruct_t* record) override { records.push_back(*record); }

    std::vector<XoBasic*> senders;
    std::vector<errorstruct_t> records;
};
ZEPH_IMPLEMENT_CLASS(LogTestFrontEnd, XoFrontEnd, "Error log test front end", "zeph Test")

namespace {

StrongPtr<DefErrorManager> NewLog(int max_errors = 100)
{
    StrongPtr<DefErrorManager> log = new DefErrorManager;
    log->SetProperty("MaxErrors", max_errors);
    log->Start();
    return log;
}

std::string Texts(DefErrorManager* log)
{
    std::string all;
    for (int32_t i = 0; i < log->GetErrorsCount(); ++i)
        all += std::string(log->GetErrorNo(i)->text) + ",";
    return all;
}

int32_t MaxErrors(DefErrorManager* log) { return log->GetPropertyByName("MaxErrors")->ToInt(); }

// Starts the core for one test and stops it again.
class ErrorLogCore : public ::testing::Test {
protected:
    void SetUp() override { zeph_Init(); }
    void TearDown() override { zeph_Deinit(); }
};

} // namespace

TEST(ErrorLog, RingKeepsTheNewestMaxErrorsRecordsOldestFirst)
{
    StrongPtr<DefErrorManager> log = NewLog(10);
    for (int i = 1; i <= 11; ++i)
        log->Info(std::to_string(i).c_str(), nullptr);
    EXPECT_EQ(log->GetErrorsCount(), 10);
    EXPECT_STREQ(log->GetErrorNo(0)->text, "2");
    EXPECT_STREQ(log->GetErrorNo(9)->text, "11");
    EXPECT_EQ(log->GetErrorNo(10), nullptr);
    EXPECT_EQ(log->GetErrorNo(-1), nullptr);

    // Many times round the ring, and again after a stop emptied it.
    for (int i = 12; i <= 257; ++i)
        log->Info(std::to_string(i).c_str(), nullptr);
    EXPECT_EQ(Texts(log), "248,249,250,251,252,253,254,255,256,257,");
    log->Stop(false);
    EXPECT_EQ(log->GetErrorsCount(), 0);
    for (int i = 1; i <= 12; ++i)
        log->Info(std::to_string(i).c_str(), nullptr);
    EXPECT_EQ(Texts(log), "3,4,5,6,7,8,9,10,11,12,");
}

// The newest warnings and errors, copied oldest first, while another thread
// keeps filling the ring.
TEST(ErrorLog, CopyLatestTakesTheNewestOfTheKindsAskedFor)
{
    StrongPtr<DefErrorManager> log = NewLog(10);
    log->Error("e1", nullptr);
    log->Info("i1", nullptr);
    log->Warning("w1", nullptr);
    log->ErrorCode(static_cast<int32_t>(0xB0000001u), nullptr, "f1");
    log->Error("e2", nullptr);
    const auto texts = [](const std::vector<errorstruct_t>& records) {
        std::string joined;
        for (const errorstruct_t& r : records)
            joined += std::string(r.text) + ",";
        return joined;
    };
    EXPECT_EQ(texts(log->CopyLatest(0x9, 0xC, 8)), "e1,w1,f1,e2,");
    EXPECT_EQ(texts(log->CopyLatest(0x9, 0xC, 2)), "f1,e2,");
    EXPECT_EQ(texts(log->CopyLatest(0xA, 0xA, 8)), "e1,e2,");

    std::atomic<bool> done{false};
    std::thread filler([&] {
        for (int i = 0; i < 2000; ++i)
            log->Error("filler", nullptr);
        done = true;
    });
    while (!done)
        for (const errorstruct_t& r : log->CopyLatest(0x9, 0xC, 8))
            EXPECT_TRUE(std::strcmp(r.text, "filler") == 0 || std::strlen(r.text) == 2) << r.text;
    filler.join();
    EXPECT_EQ(texts(log->CopyLatest(0x9, 0xC, 2)), "filler,filler,");
}

TEST(ErrorLog, RingGrowsWhenNotSizedByAStartAndShrinksToALoweredLimit)
{
    // Never started: the ring grows in steps as records come.
    StrongPtr<DefErrorManager> log = new DefErrorManager;
    for (int i = 0; i < 40; ++i)
        log->Info(std::to_string(i).c_str(), nullptr);
    EXPECT_EQ(log->GetErrorsCount(), 40);
    EXPECT_STREQ(log->GetErrorNo(0)->text, "0");
    EXPECT_STREQ(log->GetErrorNo(39)->text, "39");

    // A lower limit drops the oldest records at the next log call.
    log->SetProperty("MaxErrors", 12);
    log->Info("40", nullptr);
    EXPECT_EQ(log->GetErrorsCount(), 12);
    EXPECT_STREQ(log->GetErrorNo(0)->text, "29");
    EXPECT_STREQ(log->GetErrorNo(11)->text, "40");
}

TEST(ErrorLog, MaxErrorsNeverFallsBelowTen)
{
    StrongPtr<DefErrorManager> log = new DefErrorManager;
    EXPECT_EQ(MaxErrors(log), 100);
    const struct {
        int set;
        int32_t expected;
    } cases[] = {{3, 10}, {0, 10}, {-5, 10}, {10, 10}, {11, 11}, {500, 500}};
    for (const auto& c : cases) {
        log->SetProperty("MaxErrors", c.set);
        EXPECT_EQ(MaxErrors(log), c.expected) << c.set;
    }
}

TEST(ErrorLog, RecordTexts)
{
    const std::string long_text(300, 'x');
    const struct {
        const char* name;
        const char* message;
        std::string expected;
    } cases[] = {
        {"missing", nullptr, "Unknown error"},
        {"empty", "", "Unknown error"},
        {"only blanks and line ends", " \t\r\n ", ""},
        {"trailing blanks and controls", "Disk full \x01\x1f\n", "Disk full"},
        {"leading blanks kept", "  indented", "  indented"},
        {"high bytes are not blanks", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"cut to 255", long_text.c_str(), std::string(255, 'x')},
        {"percent signs are text", "100%s %d", "100%s %d"},
    };
    StrongPtr<DefErrorManager> log = NewLog();
    for (const auto& c : cases) {
        log->Info(c.message, nullptr);
        EXPECT_EQ(log->GetErrorNo(log->GetErrorsCount() - 1)->text, c.expected) << c.name;
    }
}

TEST(ErrorLog, WordsOfInfoWarningAndError)
{
    StrongPtr<DefErrorManager> log = NewLog();
    StrongPtr<LogTestSource> source = new LogTestSource;
    // The source's translation is not used by these three.
    log->Info("a", source);
    log->Warning("b", source);
    log->Error("c", nullptr);
    log->ErrorCode(0x2F000001, nullptr, "d");
    EXPECT_EQ(log->GetErrorNo(0)->code, 0x10000001);
    EXPECT_EQ(log->GetErrorNo(1)->code, static_cast<int32_t>(0x90000001u));
    EXPECT_EQ(log->GetErrorNo(2)->code, static_cast<int32_t>(0xA0000001u));
    EXPECT_EQ(log->GetErrorNo(3)->code, 0x2F000001);
    EXPECT_EQ(Texts(log), "a,b,c,d,");
}

TEST(ErrorLog, TranslationOfTheSourceCombinesWithTheMessage)
{
    const struct {
        int32_t word;
        const char* message;
        const char* expected;
    } cases[] = {
        {0x21000001, "M", "Cannot open M now"},       // placeholder
        {0x21000001, nullptr, "Cannot open  now"},    // placeholder, no message
        {0x21000003, "x%sy", "x%sy and x%sy"},        // every placeholder; message not searched
        {0x21000002, "M", "Disk full: M"},            // no placeholder
        {0x21000002, nullptr, "Disk full"},           // no message
        {0x21000002, "", "Disk full"},                // empty message
        {0x21000009, "M", "M"},                       // empty translation
        {0x21000009, nullptr, "Unknown error"},       // nothing at all
    };
    StrongPtr<DefErrorManager> log = NewLog();
    StrongPtr<LogTestSource> source = new LogTestSource;
    for (const auto& c : cases) {
        log->ErrorCode(c.word, source, c.message);
        const errorstruct_t* r = log->GetErrorNo(log->GetErrorsCount() - 1);
        EXPECT_STREQ(r->text, c.expected) << std::hex << c.word;
        EXPECT_EQ(r->code, c.word);
    }

    // A source that is not a logged object translates nothing; the composed
    // text is cut to 255 characters.
    StrongPtr<XoReferenced> plain = new XoReferenced;
    log->ErrorCode(0x21000002, plain, "M");
    EXPECT_STREQ(log->GetErrorNo(log->GetErrorsCount() - 1)->text, "M");
    const std::string long_message(300, 'y');
    log->ErrorCode(0x21000002, source, long_message.c_str());
    EXPECT_EQ(std::string(log->GetErrorNo(log->GetErrorsCount() - 1)->text),
              ("Disk full: " + long_message).substr(0, 255));

    // The manager's own word.
    EXPECT_STREQ(log->TranslateErrorCode(0x21001000).c_str(), "Maximum number of messages reached");
    EXPECT_STREQ(log->TranslateErrorCode(0x21001001).c_str(), "");
}

TEST(ErrorLog, SourcesAreLinkedWeaklyAndForgottenWhenDeleted)
{
    StrongPtr<DefErrorManager> log = NewLog(10);
    StrongPtr<XoReferenced> plain = new XoReferenced;
    StrongPtr<LogTestSource> kept = new LogTestSource;
    LogTestSource* doomed = new LogTestSource;
    doomed->AddRef();

    log->Info("plain", plain);
    log->Info("doomed 1", doomed);
    log->Info("kept", kept);
    log->Info("doomed 2", doomed);

    // A source that is no aggregated object is not kept, its class id is.
    EXPECT_EQ(log->GetErrorNo(0)->source, nullptr);
    EXPECT_EQ(log->GetErrorNo(0)->source_id, XoReferenced::_ID);
    EXPECT_EQ(log->GetErrorNo(1)->source, doomed);
    EXPECT_EQ(doomed->GetAggregatorCount(), 2);

    doomed->RemoveRef();
    ASSERT_EQ(log->GetErrorsCount(), 4);
    EXPECT_EQ(log->GetErrorNo(1)->source, nullptr);
    EXPECT_EQ(log->GetErrorNo(1)->source_id, LogTestSource::_ID);
    EXPECT_STREQ(log->GetErrorNo(3)->text, "doomed 2");
    EXPECT_EQ(log->GetErrorNo(3)->source, nullptr);
    EXPECT_EQ(log->GetErrorNo(2)->source, kept.get());

    // A record leaving the ring leaves its source's list alone (the source
    // may belong to another thread); the link is undone by the source's
    // next record, which takes one link over, or goes with the source.
    log->Info("kept again", kept);
    for (int i = 0; i < 10; ++i)
        log->Info("filler", nullptr);
    EXPECT_EQ(kept->GetAggregatorCount(), 2);
    log->Info("again", kept);
    EXPECT_EQ(kept->GetAggregatorCount(), 1);
    EXPECT_EQ(log->GetAggregatorCount(), 1);
    {
        StrongPtr<LogTestSource> brief = new LogTestSource;
        log->Info("brief", brief);
        for (int i = 0; i < 10; ++i)
            log->Info("filler", nullptr);
    }
    EXPECT_EQ(log->GetAggregatorCount(), 1) << "a deleted source takes its stale link along";

    // A stop undoes every link.
    log->Info("again", kept);
    log->Info("and again", kept);
    EXPECT_EQ(kept->GetAggregatorCount(), 2);
    log->Stop(true);
    EXPECT_EQ(kept->GetAggregatorCount(), 0);
    EXPECT_EQ(log->GetAggregatorCount(), 0);
    EXPECT_EQ(log->GetErrorsCount(), 0);
}

TEST(ErrorLog, DeletingTheLogLeavesItsSourcesClean)
{
    StrongPtr<LogTestSource> source = new LogTestSource;
    {
        StrongPtr<DefErrorManager> started = NewLog();
        started->Info("x", source);
        StrongPtr<DefErrorManager> stopped = new DefErrorManager;
        stopped->Info("y", source);
        EXPECT_EQ(source->GetAggregatorCount(), 2);
    }
    EXPECT_EQ(source->GetAggregatorCount(), 0);
}

TEST_F(ErrorLogCore, GlobalFunctionsReachTheLog)
{
    StrongPtr<LogTestSource> source = new LogTestSource;
    zeph::zeph_ErrorCode(0x21000002, source, "M");
    zeph_Info("info", nullptr);
    zeph_Warning("warning", source);
    zeph_Error("error");
    ASSERT_EQ(zeph::zeph_GetErrorsCount(), 4);
    EXPECT_STREQ(zeph::zeph_GetErrorNo(0)->text, "Disk full: M");
    EXPECT_EQ(zeph::zeph_GetErrorNo(0)->source, source.get());
    EXPECT_EQ(zeph::zeph_GetErrorNo(1)->code, 0x10000001);
    EXPECT_EQ(zeph::zeph_GetErrorNo(2)->code, static_cast<int32_t>(0x90000001u));
    EXPECT_STREQ(zeph::zeph_GetErrorNo(3)->text, "error");
    EXPECT_EQ(zeph::zeph_GetErrorNo(4), nullptr);
    EXPECT_NE(zeph_FindService(&XoErrorManager::_CD), nullptr);
}

TEST_F(ErrorLogCore, PrintfFormatsIntoAtMost255Characters)
{
    zeph_Printf("%d apples and %s", 3, "100% pears");
    zeph_Printf("%s", std::string(255, 'a').c_str());
    zeph_Printf("%s", std::string(256, 'b').c_str()); // does not fit
    zeph_Printf("%s", std::string(300, 'c').c_str()); // does not fit
    zeph_Printf("%s", "");                            // empty
    ASSERT_EQ(zeph::zeph_GetErrorsCount(), 2);
    EXPECT_STREQ(zeph::zeph_GetErrorNo(0)->text, "3 apples and 100% pears");
    EXPECT_EQ(zeph::zeph_GetErrorNo(0)->code, 0x10000001);
    EXPECT_EQ(zeph::zeph_GetErrorNo(0)->source_id, 0u);
    EXPECT_EQ(std::string(zeph::zeph_GetErrorNo(1)->text), std::string(255, 'a'));
}

TEST_F(ErrorLogCore, EveryFrontEndGetsEachNewRecord)
{
    StrongPtr<LogTestFrontEnd> first = new LogTestFrontEnd;
    StrongPtr<LogTestFrontEnd> second = new LogTestFrontEnd;
    ASSERT_TRUE(first->RegisterWithService());
    ASSERT_TRUE(second->RegisterWithService());
    StrongPtr<LogTestSource> source = new LogTestSource;

    zeph::zeph_ErrorCode(static_cast<int32_t>(0xA1000002u), source, "late");
    XoBasic* log = zeph_FindService(&XoErrorManager::_CD);
    for (LogTestFrontEnd* fe : {first.get(), second.get()}) {
        ASSERT_EQ(fe->records.size(), 1u);
        EXPECT_EQ(fe->senders[0], log);
        EXPECT_STREQ(fe->records[0].text, "late");
        EXPECT_EQ(fe->records[0].code, static_cast<int32_t>(0xA1000002u));
        EXPECT_EQ(fe->records[0].source, source.get());
        EXPECT_EQ(fe->records[0].source_id, LogTestSource::_ID);
    }
    first->UnregisterWithService();
    second->UnregisterWithService();
}

// Tells the names of the records' sources, as a console does.
ZEPH_CLASS_DESC(LogNamingFrontEnd)
class LogNamingFrontEnd : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(LogNamingFrontEnd)

    void ErrorManagerMessage(const errorstruct_t* record) override
    {
        if (auto* source = zeph_cast<XoNamed>(record->source))
            named += std::strcmp(source->GetName(), "owned") == 0;
    }

    int named = 0;
};
ZEPH_IMPLEMENT_CLASS(LogNamingFrontEnd, XoFrontEnd, "Naming test front end", "zeph Test")

TEST_F(ErrorLogCore, SourcesOfOneThreadWhileAnotherFillsTheRing)
{
    // One thread logs with sources of its own and deletes them; another
    // fills the ring meanwhile, dropping those sources' records.
    StrongPtr<LogNamingFrontEnd> front_end = new LogNamingFrontEnd;
    ASSERT_TRUE(front_end->RegisterWithService());
    // Fills the global interface's caches on this thread first.
    zeph_Info("warm up");
    auto* log = zeph_cast<DefErrorManager>(zeph_FindService(&XoErrorManager::_CD));
    ASSERT_NE(log, nullptr);
    log->SetProperty("MaxErrors", 10);

    // The owner keeps a window of live sources, so that the filler drops
    // records of sources the owner is deleting at that moment.
    constexpr int kRounds = 2000;
    constexpr size_t kWindow = 16;
    std::atomic<bool> owner_done{false};
    zeph::testing::RunWithWatchdog("two threads logging", [&] {
        std::thread owner([&] {
            std::deque<StrongPtr<LogTestSource>> live;
            for (int i = 0; i < kRounds; ++i) {
                live.emplace_back(new LogTestSource);
                live.back()->SetName("owned");
                zeph_Warning("owned", live.back());
                zeph_Warning("owned again", live.front());
                if (live.size() > kWindow)
                    live.pop_front();
            }
            owner_done = true;
        });
        std::thread filler([&] {
            while (!owner_done)
                zeph_Info("filler");
        });
        owner.join();
        filler.join();
    });
    EXPECT_EQ(front_end->named, 2 * kRounds);
    EXPECT_EQ(log->GetAggregatorCount(), 0) << "every source went, and its links with it";
    for (int32_t i = 0; i < log->GetErrorsCount(); ++i)
        EXPECT_EQ(log->GetErrorNo(i)->source, nullptr);
    front_end->UnregisterWithService();
}

// Lets go of the last reference to a source when told of a record.
ZEPH_CLASS_DESC(LogDropSourceFrontEnd)
class LogDropSourceFrontEnd : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(LogDropSourceFrontEnd)

    void ErrorManagerMessage(const errorstruct_t*) override { source = nullptr; }

    StrongPtr<LogTestSource> source;
};
ZEPH_IMPLEMENT_CLASS(LogDropSourceFrontEnd, XoFrontEnd, "Source-dropping test front end", "zeph Test")

TEST_F(ErrorLogCore, ASourceDeletedByAFrontEndIsGoneForTheNextOnes)
{
    StrongPtr<LogDropSourceFrontEnd> dropper = new LogDropSourceFrontEnd;
    StrongPtr<LogTestFrontEnd> witness = new LogTestFrontEnd;
    ASSERT_TRUE(dropper->RegisterWithService());
    ASSERT_TRUE(witness->RegisterWithService());
    dropper->source = new LogTestSource;

    zeph_Warning("going", dropper->source.get());
    ASSERT_EQ(witness->records.size(), 1u);
    EXPECT_STREQ(witness->records[0].text, "going");
    EXPECT_EQ(witness->records[0].source, nullptr);
    EXPECT_EQ(zeph::zeph_GetErrorNo(zeph::zeph_GetErrorsCount() - 1)->source, nullptr);
    dropper->UnregisterWithService();
    witness->UnregisterWithService();
}

// Logs back (once per record it receives) from inside its handlers, so that
// the error log's and the front-end list's locks are taken in both orders
// across threads.
ZEPH_CLASS_DESC(LogEchoFrontEnd)
class LogEchoFrontEnd : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(LogEchoFrontEnd)

    void ErrorManagerMessage(const errorstruct_t* record) override
    {
        received.fetch_add(1);
        if (std::strncmp(record->text, "echo", 4) != 0)
            zeph_Info("echo of a record");
    }
    void DebugString(const char*) override
    {
        debug_lines.fetch_add(1);
        zeph_Info("echo of a debug line");
    }

    std::atomic<int> received{0};
    std::atomic<int> debug_lines{0};
};

ZEPH_IMPLEMENT_CLASS(LogEchoFrontEnd, XoFrontEnd, "Echoing test front end", "zeph Test")

TEST_F(ErrorLogCore, LoggingFromTwoThreadsWhileAFrontEndLogsBackFinishes)
{
    StrongPtr<LogEchoFrontEnd> echo = new LogEchoFrontEnd;
    ASSERT_TRUE(echo->RegisterWithService());
    // Fill the global interface's caches on this thread first.
    zeph_Info("warm up");
    zeph_Debug("warm up");

    constexpr int kRounds = 2000;
    auto logger = [] {
        for (int i = 0; i < kRounds; ++i)
            zeph_Printf("record %d", i);
    };
    auto notifier = [] {
        for (int i = 0; i < kRounds; ++i)
            zeph_Debug("debug %d", i);
    };
    auto run = std::async(std::launch::async, [&] {
        std::thread a(logger);
        std::thread b(notifier);
        a.join();
        b.join();
    });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "logging deadlocked";
        std::_Exit(1);
    }
    // Every record was delivered: each logged record and its echo, and the
    // echo of each debug line (the warm-up included).
    EXPECT_EQ(echo->debug_lines.load(), kRounds + 1);
    EXPECT_EQ(echo->received.load(), 2 * (kRounds + 1) + (kRounds + 1));
    EXPECT_EQ(zeph::zeph_GetErrorsCount(), 100);
    echo->UnregisterWithService();
}
