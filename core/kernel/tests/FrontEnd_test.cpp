// Front ends: the dispatch of notifications to handlers, the front-end
// service's list, the console's output and the global functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/StrongPtr.h"

// Writes down every notification and every handler call it receives.
ZEPH_CLASS_DESC(FeRecorder)
class FeRecorder : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(FeRecorder)

    ~FeRecorder() override
    {
        // Lets a test see the destruction after the recorder is gone. The flag is optional, and
        // one that is set must outlive the recorder, because the destructor writes through it.
        if (deleted)
            *deleted = true;
    }

    // One notification leaves a "notify" entry first and then, if the base class picks a handler
    // for the code, that handler's entry. A command therefore adds two entries to calls but one to
    // senders, so the indexes of the two lists don't match.
    void OnNotify(XoBasic* sender, int32_t code, const void* data) override
    {
        // The cast keeps codes with the top bit set from being written as negative numbers:
        // 0xFE300000 becomes "notify 4264558592".
        calls.push_back("notify " + std::to_string(static_cast<uint32_t>(code)));
        senders.push_back(sender);
        // The choice of handler is made in the base class. Without this call the notification
        // would be noted, but none of the overrides below would run.
        XoFrontEnd::OnNotify(sender, code, data);
    }
    void Command(const char* text) override { calls.push_back(std::string("Command ") + text); }
    void ErrorManagerMessage(const errorstruct_t* r) override
    {
        calls.push_back(std::string("ErrorManagerMessage ") + r->text);
    }
    void FileManagerOpen(const char* file) override { calls.push_back(std::string("FileManagerOpen ") + file); }
    int32_t InitProgress(const char* title) override
    {
        calls.push_back(std::string("InitProgress ") + title);
        return 0;
    }
    void SetProgress(int32_t percent) override { calls.push_back("SetProgress " + std::to_string(percent)); }
    void EndProgress(int32_t code) override { calls.push_back("EndProgress " + std::to_string(code)); }
    // Compares addresses only and never reads the property. While watched is still null, a real
    // property is written down as "AddWatch ?".
    void AddWatch(DProperty* p) override { calls.push_back(p == watched ? "AddWatch p" : "AddWatch ?"); }
    void RemoveWatch(DProperty* p) override { calls.push_back(p == watched ? "RemoveWatch p" : "RemoveWatch ?"); }
    void DebugString(const char* text) override { calls.push_back(std::string("DebugString ") + text); }

    // The handler calls, without the notifications.
    std::vector<std::string> Handlers() const
    {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the very start, so a handler entry that has
        // "notify " somewhere in its text is kept.
        for (const auto& c : calls)
            if (c.rfind("notify ", 0) != 0)
                out.push_back(c);
        return out;
    }

    // Filled in the order of arrival, with notifications and handler calls mixed. Tests that count
    // entries have to reckon with both kinds.
    std::vector<std::string> calls;
    std::vector<XoBasic*> senders;
    DProperty* watched = nullptr;
    bool* deleted = nullptr;
};
ZEPH_IMPLEMENT_CLASS(FeRecorder, XoFrontEnd, "Recording test front end", "zeph Test")

// Unregisters itself when it is told a command.
ZEPH_CLASS_DESC(FeQuitter)
class FeQuitter : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(FeQuitter)

    void Command(const char*) override
    {
        // Drops the reference the service's list holds. When nobody else holds the object, the
        // next line touches a member only because of the reference taken for the duration of the
        // call.
        UnregisterWithService();
        commands += 1; // still alive: the service holds it for the call
    }
    int commands = 0;
};
ZEPH_IMPLEMENT_CLASS(FeQuitter, XoFrontEnd, "Self-removing test front end", "zeph Test")

namespace {

// Starts the core before each test and ends it afterwards, so no service or registered front end
// carries over from one test to the next.
class FrontEndCore : public ::testing::Test {
protected:
    void SetUp() override { zeph_Init(); }
    void TearDown() override { zeph_Deinit(); }
};

// Looks the service up without starting it, so the result is null as long as no front end has
// caused it to be created. Tests that go on to use the pointer assert on it first.
XoFrontEndManager* FrontEnds() { return zeph_cast<XoFrontEndManager>(zeph_FindService(&XoFrontEndManager::_CD)); }

// What the console prints for one record.
std::string ConsoleLine(XoConsoleFrontEnd* console, const errorstruct_t& record)
{
    ::testing::internal::CaptureStdout();
    // Calls the front end directly instead of going through the service, so the captured text
    // comes from this one console and from this one record.
    console->OnNotify(nullptr, ZEPH_NOTIFY_ERROR_MESSAGE, &record);
    return ::testing::internal::GetCapturedStdout();
}

errorstruct_t Record(uint32_t code, const char* text, XoAggregated* source = nullptr, uint32_t source_id = 0)
{
    // Value initialization zeroes the fields that are not set below, so a record built without a
    // source carries a null source and a source_id of 0.
    errorstruct_t r{};
    r.code = static_cast<int32_t>(code);
    r.source = source;
    r.source_id = source_id;
    // The text is passed as an argument and not as the format, so "100%s %d" arrives unchanged.
    // Text longer than the array is cut off and still terminated.
    std::snprintf(r.text, sizeof r.text, "%s", text);
    return r;
}

} // namespace

TEST(FrontEnd, CoreCodesReachTheirHandlers)
{
    // Never registered, and this test doesn't start the core: OnNotify is called on the object
    // itself, so only the mapping from code to handler is tested.
    StrongPtr<FeRecorder> fe = new FeRecorder;
    DProperty property;
    fe->watched = &property;
    const errorstruct_t record = Record(0x10000001, "logged");
    // What data means depends on the code: a text, a property, a record, or a plain number carried
    // in the pointer's value, as with 57 for SetProgress. The row for 0xFE300003 passes a text and
    // still expects "EndProgress 0", so its pointer must not be turned into a number.
    const struct {
        uint32_t code;
        const void* data;
        const char* handler; // null: no handler
    } cases[] = {
        {0xFE300000, "go north", "Command go north"},
        {0xFE300001, "Loading scene hall", "InitProgress Loading scene hall"},
        {0xFE300002, reinterpret_cast<const void*>(intptr_t{57}), "SetProgress 57"},
        {0xFE300003, "ignored data", "EndProgress 0"},
        {0xFE300004, "x", nullptr},
        {0xFE300005, &property, "AddWatch p"},
        {0xFE300006, &property, "RemoveWatch p"},
        {0xFE300007, "a debug line", "DebugString a debug line"},
        {0xFE310001, &record, "ErrorManagerMessage logged"},
        {0xFE310002, "c:\\data\\hall.tre", "FileManagerOpen c:\\data\\hall.tre"},
        {0xFE310003, "x", nullptr},
        {0x00000001, "x", nullptr},
    };
    for (const auto& c : cases) {
        // Handlers() returns everything gathered so far, so without clearing, the count of one
        // would fail from the second row on.
        fe->calls.clear();
        fe->OnNotify(nullptr, static_cast<int32_t>(c.code), c.data);
        const std::vector<std::string> handlers = fe->Handlers();
        if (c.handler) {
            // Has to be an assertion that ends the test, since the next line reads element 0 and
            // the list may be empty.
            ASSERT_EQ(handlers.size(), 1u) << std::hex << c.code;
            EXPECT_EQ(handlers[0], c.handler);
        } else {
            EXPECT_TRUE(handlers.empty()) << std::hex << c.code;
        }
    }
}

TEST(FrontEnd, ConsolePrintsRecordsWithLabelAndSource)
{
    // Registration needs the core; the lines are printed by the front end
    // itself.
    zeph_Init();
    XoConsoleFrontEnd* console = new XoConsoleFrontEnd;
    // The test's own reference, given back by RemoveRef before the core ends. It keeps the console
    // usable through the loop whatever the service does with its reference.
    console->AddRef();
    // Three kinds of source: a logged object with a name prints that name in parentheses, one
    // without a name prints a general description there, and a plain aggregated object prints its
    // description in square brackets.
    StrongPtr<XoLogged> named = new XoLogged("Texture manager");
    StrongPtr<XoLogged> unnamed = new XoLogged;
    StrongPtr<XoAggregated> plain = new XoAggregated;
    // The leading hex digit of the code selects the label: 9 gives WARNING, A ERROR, B FATAL, C
    // INTERNAL and 2 "Warning", while 1, 3 and 8 give "Message". With no source object, a known
    // source_id prints as a class name and an unknown one as eight hex digits, so 0x12AB becomes
    // [0x000012AB].
    const struct {
        errorstruct_t record;
        const char* expected;
    } cases[] = {
        {Record(0xA0000001, "No file", named), "ERROR: No file (Texture manager)\n"},
        {Record(0xA0000001, "No file"), "ERROR: No file\n"},
        {Record(0x90000001, "w"), "WARNING: w\n"},
        {Record(0xB0000001, "f"), "FATAL: f\n"},
        {Record(0xC0000001, "i"), "INTERNAL: i\n"},
        {Record(0x2F000001, "o"), "Warning: o\n"},
        {Record(0x10000001, "m"), "Message: m\n"},
        {Record(0x30000001, "m"), "Message: m\n"},
        {Record(0x80000001, "m"), "Message: m\n"},
        {Record(0x12000001, "x", unnamed), "Message: x (Logging of error-messages)\n"},
        {Record(0x10000001, "x", plain), "Message: x [Native aggregation]\n"},
        {Record(0x10000001, "x", nullptr, XoErrorManager::_ID), "Message: x [XoErrorManager]\n"},
        {Record(0x10000001, "x", nullptr, 0x12AB), "Message: x [0x000012AB]\n"},
        {Record(0x10000001, "100%s %d"), "Message: 100%s %d\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleLine(console, c.record), c.expected);
    console->RemoveRef();
    zeph_Deinit();
}

TEST_F(FrontEndCore, ConsolePrintsProgressAndDebugLines)
{
    XoConsoleFrontEnd* console = new XoConsoleFrontEnd;
    // Nothing here called RegisterWithService: the constructor did it. The notifications below go
    // through the service and would print nothing otherwise.
    ASSERT_TRUE(console->IsRegistered());
    ::testing::internal::CaptureStdout();
    // The number is padded to four columns and ends in a carriage return instead of a newline, so
    // 57 and 100 take the same width and the later one overwrites the earlier one on a terminal.
    zeph_Notify(nullptr, ZEPH_NOTIFY_SET_PROGRESS, reinterpret_cast<const void*>(intptr_t{57}));
    zeph_Notify(nullptr, ZEPH_NOTIFY_SET_PROGRESS, reinterpret_cast<const void*>(intptr_t{100}));
    zeph_Debug("frame %d", 12);
    zeph_Notify(nullptr, ZEPH_NOTIFY_INIT_PROGRESS, "Loading scene hall"); // prints nothing
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  57%\r 100%\rframe 12\n");
}

TEST_F(FrontEndCore, ConsolePrintsWhatIsLogged)
{
    new XoConsoleFrontEnd; // owned by the front-end service
    ::testing::internal::CaptureStdout();
    // Unlike ConsoleLine, this takes the whole path: the global function logs a record, the record
    // is sent out as a notification, and the registered console prints it. There is no source, so
    // no suffix follows the text.
    zeph_Error("Out of paper");
    zeph_Printf("%d pages", 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: Out of paper\nMessage: 3 pages\n");
}

TEST_F(FrontEndCore, NotifyWithoutFrontEndsCreatesNoService)
{
    zeph_Notify(nullptr, ZEPH_NOTIFY_COMMAND, "nobody");
    zeph_Debug("nobody %d", 1);
    zeph_Debug(zephTypes::String("nobody"));
    EXPECT_EQ(FrontEnds(), nullptr);

    // Registering a front end does create it.
    StrongPtr<FeRecorder> fe = new FeRecorder;
    EXPECT_TRUE(fe->RegisterWithService());
    EXPECT_NE(FrontEnds(), nullptr);
    // The recorder acts as sender and receiver at once, which lets the last check prove that the
    // sender pointer is handed through unchanged.
    zeph_Notify(fe, ZEPH_NOTIFY_COMMAND, "hello");
    // Exactly one entry is expected, which also shows that the commands sent before registration
    // were not stored and delivered later.
    EXPECT_EQ(fe->Handlers(), std::vector<std::string>{"Command hello"});
    EXPECT_EQ(fe->senders.back(), fe.get());
}

TEST_F(FrontEndCore, ListKeepsEachFrontEndOnceInRegistrationOrder)
{
    StrongPtr<FeRecorder> a = new FeRecorder;
    StrongPtr<FeRecorder> b = new FeRecorder;
    EXPECT_TRUE(a->RegisterWithService());
    EXPECT_FALSE(a->RegisterWithService()); // already registered
    EXPECT_TRUE(b->RegisterWithService());
    XoFrontEndManager* manager = FrontEnds();
    ASSERT_NE(manager, nullptr);
    manager->AddFrontEnd(a); // a second time: no effect
    // One reference is held by the StrongPtr and one by the list. A second entry in the list would
    // have made it 3.
    EXPECT_EQ(a->GetRefCount(), 2);

    zeph_Notify(nullptr, ZEPH_NOTIFY_COMMAND, "x");
    // Two entries for a single command, "notify" and "Command x". A front end listed twice would
    // have four.
    EXPECT_EQ(a->calls.size(), 2u);
    EXPECT_EQ(b->calls.size(), 2u);

    StrongPtr<FeRecorder> stranger = new FeRecorder;
    manager->RemoveFrontEnd(stranger); // not registered: no effect
    manager->RemoveFrontEnd(nullptr);
    EXPECT_EQ(stranger->GetRefCount(), 1);

    EXPECT_TRUE(a->UnregisterWithService());
    EXPECT_EQ(a->GetRefCount(), 1);
    zeph_Notify(nullptr, ZEPH_NOTIFY_COMMAND, "y");
    EXPECT_EQ(a->calls.size(), 2u);
    // The second command adds two more entries for b, while a, now out of the list, stays at 2.
    EXPECT_EQ(b->calls.size(), 4u);
    b->UnregisterWithService();
}

TEST_F(FrontEndCore, StoppingTheServiceReleasesEveryFrontEndOnce)
{
    // Declared ahead of the recorders because their destructors write to these flags. StrongPtr
    // kept releases its recorder at the end of the test, before the flags go out of scope.
    bool owned_deleted = false;
    bool kept_deleted = false;
    FeRecorder* owned = new FeRecorder; // only the service holds it
    owned->deleted = &owned_deleted;
    owned->RegisterWithService();
    StrongPtr<FeRecorder> kept = new FeRecorder;
    kept->deleted = &kept_deleted;
    kept->RegisterWithService();
    EXPECT_EQ(kept->GetRefCount(), 2);

    XoFrontEndManager* manager = FrontEnds();
    ASSERT_NE(manager, nullptr);
    // Stopping drops the one reference the list holds on each front end. That deletes owned, whose
    // pointer must not be used from here on, and takes kept from 2 references to 1.
    EXPECT_TRUE(manager->Stop(false));
    EXPECT_TRUE(owned_deleted);
    EXPECT_FALSE(kept_deleted);
    EXPECT_EQ(kept->GetRefCount(), 1);

    // Nothing is notified any more: the list is empty (the service started
    // again finds no front end).
    zeph_Notify(nullptr, ZEPH_NOTIFY_COMMAND, "z");
    EXPECT_TRUE(kept->Handlers().empty());
}

TEST_F(FrontEndCore, FrontEndMayRemoveItselfWhileNotified)
{
    FeQuitter* quitter = new FeQuitter; // only the service holds it
    ASSERT_TRUE(quitter->RegisterWithService());
    StrongPtr<FeRecorder> other = new FeRecorder;
    other->RegisterWithService();
    // The quitter leaves the list while the list is being walked, and its last reference goes with
    // this call, so the pointer is dead afterwards. The recorder registered behind it must still
    // be reached by the next command.
    zeph_Notify(nullptr, ZEPH_NOTIFY_COMMAND, "quit");
    zeph_Notify(nullptr, ZEPH_NOTIFY_COMMAND, "again");
    EXPECT_EQ(other->Handlers().back(), "Command again");
}

TEST_F(FrontEndCore, DebugForms)
{
    StrongPtr<FeRecorder> fe = new FeRecorder;
    fe->RegisterWithService();
    // 255 characters are the longest formatted text that gets through. One more and the whole line
    // is dropped, not shortened.
    const std::string fits(255, 'a');
    const std::string too_long(256, 'b');
    zeph_Debug("%s=%d", "x", 5);
    zeph_Debug("%s", fits.c_str());
    zeph_Debug("%s", too_long.c_str()); // does not fit: nothing
    zeph_Debug("%s", "");               // empty: nothing
    // The string forms take the text as it is, so %s and %n are printed and not read as
    // conversions for which no arguments were given.
    zeph_Debug(zephTypes::String("fixed %s %n"));
    zeph_Debug(zephTypes::String(""));
    zeph_Debug(zephTypes::DynString("dynamic %d"));
    zeph_Debug(zephTypes::DynString());
    // Four of the eight calls leave a line. The too long text and the three empty ones must not
    // reach the front end at all, not even as an empty DebugString.
    const std::vector<std::string> expected = {
        "DebugString x=5",
        "DebugString " + fits,
        "DebugString fixed %s %n",
        "DebugString dynamic %d",
    };
    EXPECT_EQ(fe->Handlers(), expected);
    // Debug lines have no sender, whichever form of zeph_Debug was used.
    for (XoBasic* sender : fe->senders)
        EXPECT_EQ(sender, nullptr);
}

// Doesn't use the fixture, because the core has to end in the middle of the test while the
// recorder is still held.
TEST(FrontEnd, FrontEndOutlivingTheCoreStartsNothingWhenDeleted)
{
    zeph_Init();
    StrongPtr<FeRecorder> fe = new FeRecorder;
    ASSERT_TRUE(fe->RegisterWithService());
    zeph_Deinit(); // the service's stop dropped its reference
    EXPECT_EQ(fe->GetRefCount(), 1);
    // Deletes the recorder with the core already gone. If its destruction asked for the service in
    // a way that creates it, a new service manager would appear, and the last line would find it.
    fe = nullptr;
    EXPECT_EQ(zeph::FindServiceManager(), nullptr);
}
