// Front ends: the two-way link with a user kept whole from either side, and
// the framework's notification ids turned into events, every other id left
// to the core's front-end handling.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/kernel/XoFrontEnd.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/RecordingFrontEnd.h"
#include "framework/testing/TestApplication.h"
#include "framework/user/HxUser.h"

namespace {

// The returned environment pointer is never read. The variable exists so that AddEnvironment runs
// during static initialisation, before any test starts.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// Asks for another try when the application failed.
class Retrying : public RecordingFrontEnd {
public:
    // The base call comes first so that the line is recorded with the flag still as the caller
    // passed it. The pointer may be null, as the first APP_FAILED case below shows, so it is
    // tested before the answer is written.
    void HxAppFailed(bool* retry) override
    {
        RecordingFrontEnd::HxAppFailed(retry);
        if (retry)
            *retry = true;
    }
};

} // namespace

// The steps form one sequence: each starts from the links the step before left behind, so
// reordering or removing one changes what the later ones must expect.
TEST(FrontEnd, TheLinkWithAUserStaysWholeFromEitherSide)
{
    StrongPtr<HxUser> u1 = new HxUser, u2 = new HxUser;
    StrongPtr<HxFrontEnd> f1 = new HxFrontEnd, f2 = new HxFrontEnd;
    // Reads both ends of both pairs into one string, so a link updated on one side only shows up
    // as a mismatch. A "-" stands for null, but only while f1, f2, u1 and u2 are themselves set:
    // with f1 null, an absent front end would print as "f1".
    auto links = [&] {
        auto name = [&](HxFrontEnd* f) { return f == f1 ? "f1" : f == f2 ? "f2" : "-"; };
        auto user = [&](HxUser* u) { return u == u1 ? "u1" : u == u2 ? "u2" : "-"; };
        return std::string("u1:") + name(u1->_GetFrontEnd()) + " u2:" + name(u2->_GetFrontEnd()) + " f1:" +
               user(f1->GetUser()) + " f2:" + user(f2->GetUser());
    };
    const struct {
        const char* step;
        std::function<void()> act;
        const char* links;
    } steps[] = {
        {"front end side", [&] { f1->AssignToUser(u1); }, "u1:f1 u2:- f1:u1 f2:-"},
        {"a user's second front end leaves the first without a user", [&] { u1->SetFrontEnd(f2); },
         "u1:f2 u2:- f1:- f2:u1"},
        {"a front end moving to a second user leaves the first without a front end", [&] { f2->AssignToUser(u2); },
         "u1:- u2:f2 f1:- f2:u2"},
        {"the user side, taking a linked front end", [&] { u1->SetFrontEnd(f2); }, "u1:f2 u2:- f1:- f2:u1"},
        {"the same again changes nothing", [&] { u1->SetFrontEnd(f2); }, "u1:f2 u2:- f1:- f2:u1"},
        {"unlinking from the user side", [&] { u1->SetFrontEnd(nullptr); }, "u1:- u2:- f1:- f2:-"},
        {"relinked, then unlinked from the front end side",
         [&] {
             // The step before left everything unlinked, so a link is made first to give
             // AssignToUser(nullptr) something to undo.
             u2->SetFrontEnd(f1);
             f1->AssignToUser(nullptr);
         },
         "u1:- u2:- f1:- f2:-"},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(links(), s.links) << s.step;
    }
    // A front end that goes leaves its user without one.
    u1->SetFrontEnd(f1);
    // This drops the test's own reference. If the user held a counted one, the front end would
    // live on and the check below would fail. links() is no use from here on, since f1 is null.
    f1 = nullptr;
    EXPECT_EQ(u1->_GetFrontEnd(), nullptr);
}

TEST(FrontEnd, EachOfItsIdsIsOneEventAndTheOthersGoToTheCoresHandling)
{
    // The puppet is never given a name, hence "(unnamed)" in the expected lines. It also serves as
    // the sender of every notification.
    StrongPtr<HxTestPuppet> puppet = new HxTestPuppet;
    StrongPtr<Retrying> front_end = new Retrying;
    bool retry = false;
    const struct {
        int32_t id;
        const void* data;
        const char* line;
    } cases[] = {
        {HXMSG_APP_INITED, nullptr, "APP_INITED"},
        {HXMSG_APP_QUIT, HxEventData(7), "APP_QUITS"},
        {HXMSG_USER_ADDED, "ann", "USER_ADDED ann"},
        {HXMSG_USER_REMOVED, nullptr, "USER_REMOVED null"},
        {HXMSG_NEW_PUPPET, puppet.get(), "NEW_PUPPET (unnamed)"},
        {HXMSG_EXIT_PUPPET, puppet.get(), "EXIT_PUPPET (unnamed)"},
        {HXMSG_LOGGED_ON, nullptr, "LOGGED_ON"},
        {HXMSG_LOGGING_OFF, nullptr, "LOGGING_OFF"},
        {HXMSG_USER_STARTED, nullptr, "USER_STARTED"},
        {HXMSG_USER_STOPS, nullptr, "USER_STOPS"},
        {HXMSG_TEXT, "hello", "TEXT hello"},
        {HXMSG_PUPPETNAME_CHANGED, puppet.get(), "PUPPETNAME_CHANGED (unnamed)"},
        {HXMSG_PUPPETLOCATION_CHANGED, puppet.get(), "PUPPETLOCATION_CHANGED (unnamed)"},
        {HXMSG_PRIVACY_CHANGED, nullptr, "PRIVACY_CHANGED null"},
        {HXMSG_APP_FAILED, nullptr, "APP_FAILED null"},
        {HXMSG_APP_FAILED, &retry, "APP_FAILED retry"},
        // The core's own: a debug string reaches its handling.
        {ZEPH_NOTIFY_DEBUG_STRING, "a debug line", "DEBUG: a debug line"},
    };
    // TakeLines must both return and empty the record: each case expects exactly one line, so a
    // leftover from the case before would fail it.
    for (const auto& c : cases) {
        front_end->OnNotify(puppet, c.id, c.data);
        EXPECT_EQ(front_end->TakeLines(), std::vector<std::string>{c.line}) << c.line;
    }
    EXPECT_TRUE(retry) << "the front end asked for another try";
    // An id of neither table changes nothing.
    front_end->OnNotify(puppet, static_cast<int32_t>(0x12345678), "ignored");
    // Empty means that the unknown id produced neither an event line nor a debug line.
    EXPECT_EQ(front_end->TakeLines(), std::vector<std::string>{});
}
