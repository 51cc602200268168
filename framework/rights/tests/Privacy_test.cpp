// Privacy rights and filters: how the three rule lists store what the
// commands give (in a session without a server), and through our session
// server with other members played on raw sockets: the records sent and
// their bytes, rights for members yet to come, rights received and what a
// member may not send, leaving and deleted avatars, activity for one
// log-on, and the privacy lists.
#include <gtest/gtest.h>

#include <cstring>

#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/rights/HxPrivacyList.h"
#include "framework/rights/tests/RightsTestSupport.h"
#include "framework/session/SessionPackets.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"

using namespace rightstest;
using mutest::AnyHas;
using mutest::InOrder;
using mutest::RawMember;

namespace {

// The pointer is never read. Initialising it registers the environment before the tests run,
// without the graphics part.
[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

// "VALUE user right", "*" for an empty word.
std::vector<std::string> Texts(const HxPrivacy::RuleList& list)
{
    std::vector<std::string> texts;
    // Keeps the list's own order, oldest rule first, so a comparison checks the order of the rules
    // as well as their content.
    for (const HxPrivacy::Right_t& rule : list) {
        // A filter given as BLOCK comes out as "DENY": the two names share one value, which is why
        // the expected filters below never say BLOCK.
        const char* value = rule.value == HxPrivacy::ALLOW ? "ALLOW"
            : rule.value == HxPrivacy::DENY                ? "DENY"
                                                           : "DEFAULT";
        texts.push_back(std::string(value) + " " + (rule.user.empty() ? "*" : rule.user) + " " +
                        (rule.right.empty() ? "*" : rule.right));
    }
    return texts;
}

// The record as its layout has it, built byte by byte.
std::vector<uint8_t> Golden(uint32_t target, int32_t value, const std::string& right, const std::string& name)
{
    // 520 bytes are two 4-byte numbers at 0 and 4 and two 256-byte texts at 8 and 264. Filling
    // with zeros first ends both texts and clears the rest of their fields.
    std::vector<uint8_t> bytes(520, 0);
    // Lowest byte first: 0x01020304 becomes 04 03 02 01. The value is made unsigned before the
    // shift, so -1 gives FF four times.
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(target >> (8 * i));
        bytes[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
    // Neither length is checked here, so callers must pass texts of at most 255 characters, or the
    // field loses its closing zero.
    std::memcpy(bytes.data() + 8, right.data(), right.size());
    std::memcpy(bytes.data() + 264, name.data(), name.size());
    return bytes;
}

// The next privacy record a member receives: the bytes of the handler data.
std::optional<std::vector<uint8_t>> NextRecord(RawMember& member)
{
    // Expect waits for a packet of this type. When none comes the result is empty, and the
    // caller's ASSERT_TRUE stops the test.
    const auto frame = member.Expect(hxsession::hxHandlerData);
    if (!frame)
        return std::nullopt;
    // The packet only points into the frame's bytes, so the frame has to stay in scope until the
    // data has been read.
    const hxsession::ReceivedPacket packet{frame->bytes.data(), static_cast<uint32_t>(frame->bytes.size()),
                                           frame->member};
    const auto data = hxsession::ReadHandlerData(packet);
    // Handler data of another class or kind is not skipped in search of a privacy record. It ends
    // the call with an empty result, so unexpected traffic makes the test fail.
    if (!data || data->class_id != HxPrivacy::_ID || data->kind != PrivacyRecord::kKind)
        return std::nullopt;
    // Copied out, because the frame is destroyed when the function returns.
    return std::vector<uint8_t>(data->data, data->data + data->size);
}

} // namespace

TEST(PrivacyRules, CommandsStoreIntoTheirLists)
{
    // Each case lists commands to run in order and the two lists they must leave behind. PRIVACY
    // commands fill the granted list and FILTER commands the filters, by the same rules of
    // replacement.
    const struct {
        const char* what;
        std::vector<std::string> commands;
        std::vector<std::string> granted;
        std::vector<std::string> filters;
    } cases[] = {
        {"every right for every user replaces the granted list",
            {"PRIVACY DENY Bob PUPPETVIZ", "PRIVACY ALLOW Carol *", "PRIVACY ALLOW * *"}, {"ALLOW * *"}, {}},
        {"a specific right under a general one of the same value is not stored",
            {"PRIVACY ALLOW Bob *", "PRIVACY ALLOW Bob CHAT"}, {"ALLOW Bob *"}, {}},
        {"of another value both stay", {"PRIVACY ALLOW Bob *", "PRIVACY DENY Bob CHAT"},
            {"ALLOW Bob *", "DENY Bob CHAT"}, {}},
        {"the same user and right, in other case, replaces", {"PRIVACY DENY Bob CHAT", "PRIVACY ALLOW bob chat"},
            {"ALLOW bob chat"}, {}},
        {"a right for every user replaces that right's rules",
            {"PRIVACY DENY Bob CHAT", "PRIVACY DENY Carol MAP", "PRIVACY DENY Carol CHAT", "PRIVACY ALLOW * CHAT"},
            {"DENY Carol MAP", "ALLOW * CHAT"}, {}},
        {"every right for a user replaces that user's rules",
            {"PRIVACY DENY Bob CHAT", "PRIVACY DENY Carol MAP", "PRIVACY DENY Bob MAP", "PRIVACY ALLOW Bob *"},
            {"DENY Carol MAP", "ALLOW Bob *"}, {}},
        {"a covering rule overruled by a newer one does not swallow the new rule",
            {"FILTER ALLOW Bob *", "FILTER BLOCK * PUPPETVIZ", "FILTER ALLOW Bob PUPPETVIZ"}, {},
            {"ALLOW Bob *", "DENY * PUPPETVIZ", "ALLOW Bob PUPPETVIZ"}},
        {"words after the right are ignored; a missing word is empty",
            {"PRIVACY DENY Bob PUPPETVIZ and more", "FILTER BLOCK Carol"}, {"DENY Bob PUPPETVIZ"}, {"DENY Carol *"}},
        {"every user and every right empties the filters", {"FILTER ALLOW Bob CHAT", "FILTER BLOCK * *"}, {},
            {"DENY * *"}},
        {"other value words are no command",
            {"PRIVACY PERMIT Bob x", "FILTER DENY Bob x", "PRIVACY BLOCK Bob x", "privacy ALLOW Bob x",
                "PRIVACY allow Bob x"},
            {}, {}},
    };
    // Each case gets a session of its own, so no rule of one case can cover or replace a rule of
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hxtest::SessionOptions options;
        options.variables = {{"Modules", "HxPrivacy"}};
        hxtest::Session session(options);
        ASSERT_TRUE(session.Begin());
        auto* privacy = static_cast<HxPrivacy*>(session.User()->FindHandler(&HxPrivacy::_CD));
        ASSERT_TRUE(privacy);
        std::string script;
        for (const std::string& command : c.commands)
            script += command + "\n";
        const hxtest::ScriptResult result = session.Run(script);
        // The transcript has a "consumed" line for each command that the handler took, so counting
        // them tells accepted commands from ignored ones.
        size_t consumed = 0;
        for (const std::string& line : result.transcript)
            consumed += line == "consumed";
        // A case that expects two empty lists is taken to hold only words that are no command, so
        // its count must be 0. A new case whose valid commands leave both lists empty would need
        // another way to tell the two apart.
        const bool parsed = !c.granted.empty() || !c.filters.empty();
        EXPECT_EQ(consumed, parsed ? c.commands.size() : 0u) << result.Text();
        // An exact comparison: a covered rule that was stored after all, or a replaced one left
        // behind, fails as surely as a missing one.
        EXPECT_EQ(Texts(privacy->GetGrantedRights()), c.granted);
        EXPECT_EQ(Texts(privacy->GetFilters()), c.filters);
        EXPECT_FALSE(privacy->IsActive()) << "no session";
    }

    // Lookups take the newest matching rule, names without regard to case.
    hxtest::SessionOptions options;
    options.variables = {{"Modules", "HxPrivacy"}};
    hxtest::Session session(options);
    ASSERT_TRUE(session.Begin());
    auto* privacy = static_cast<HxPrivacy*>(session.User()->FindHandler(&HxPrivacy::_CD));
    // Three rules that overlap on purpose: the second overrules the first for PUPPETVIZ, and the
    // third overrules the second for Bob alone.
    session.Run("FILTER ALLOW Bob *\nFILTER BLOCK * PUPPETVIZ\nFILTER ALLOW Bob PUPPETVIZ\n");
    // The third rule matches, being the newest, although the second would block Bob too.
    EXPECT_EQ(privacy->_FindFilter("BOB", "puppetviz"), HxPrivacy::ALLOW);
    // The third rule names Bob, so the search goes on to the second, whose empty user matches
    // Carol.
    EXPECT_EQ(privacy->_FindFilter("Carol", "PUPPETVIZ"), HxPrivacy::BLOCK);
    // Two rules are for Bob and one for PUPPETVIZ, so none matches Carol and CHAT, and the answer
    // is DEFAULT.
    EXPECT_EQ(privacy->_FindFilter("Carol", "CHAT"), HxPrivacy::DEFAULT);
    // Rights are looked up among those received from other members, apart from the filters, so the
    // ALLOW filter for Bob has no say here.
    EXPECT_EQ(privacy->_FindRight("Bob", "PUPPETVIZ"), HxPrivacy::DEFAULT) << "nothing received";
}

TEST(PrivacyRules, TheRecordsBytes)
{
    // Four different bytes in the target show up a wrong byte order, and -1 checks that the sign
    // survives the trip.
    const PrivacyRecord record{0x01020304u, -1, "PUPPETVIZ", "Anna"};
    const auto bytes = record.Write();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Golden(0x01020304u, -1, "PUPPETVIZ", "Anna"));
    // These single bytes repeat part of the comparison above without Golden, so a mistake shared
    // by Golden and Write would still show.
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[8], 'P');
    EXPECT_EQ(bytes[264], 'A');
    // Reading back what was written must give the same four fields, with the zero padding taken
    // off the texts.
    const auto back = PrivacyRecord::Read(bytes.data(), 520);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->target, 0x01020304u);
    EXPECT_EQ(back->value, -1);
    EXPECT_EQ(back->right, "PUPPETVIZ");
    EXPECT_EQ(back->name, "Anna");

    // Texts are cut to fit with their zero.
    const auto cut = PrivacyRecord{0, 1, std::string(300, 'r'), std::string(300, 'n')}.Write();
    // The right's field runs from 8 to 263, so 255 of the 300 letters fit, the last at 262. The
    // name's field, 264 to 519, ends the same way.
    EXPECT_EQ(cut[262], 'r');
    EXPECT_EQ(cut[263], 0);
    EXPECT_EQ(cut[518], 'n');
    EXPECT_EQ(cut[519], 0);

    // Filling bytes 8 to 263 leaves the right's field without a zero, while the name behind it
    // stays valid. Only the missing end can be the reason for refusal.
    std::vector<uint8_t> unended = Golden(0, 1, "", "Bob");
    std::fill(unended.begin() + 8, unended.begin() + 264, 'x');
    // The same for the name: bytes 264 to 519 are all letters, and the right is valid.
    std::vector<uint8_t> nameless = Golden(0, 1, "CHAT", "");
    std::fill(nameless.begin() + 264, nameless.end(), 'y');
    const std::vector<uint8_t> good = Golden(0, 1, "CHAT", "Bob");
    // The bytes are valid here and only the stated size is wrong, one short and then none. The
    // next line has the right size but no data.
    EXPECT_FALSE(PrivacyRecord::Read(good.data(), 519));
    EXPECT_FALSE(PrivacyRecord::Read(good.data(), 0));
    EXPECT_FALSE(PrivacyRecord::Read(nullptr, 520));
    EXPECT_FALSE(PrivacyRecord::Read(unended.data(), 520));
    EXPECT_FALSE(PrivacyRecord::Read(nameless.data(), 520));
}

TEST(PrivacySession, ActiveForOneLogOnAndEveryRuleGoesAtTheLogOff)
{
    RightsSession session;
    HxPrivacy* privacy = session.Privacy();
    ASSERT_TRUE(privacy);
    // Given before the log-on: kept until the log-off.
    session.User()->OnText("FILTER BLOCK Bob *", HxOrigin::Local);
    session.User()->OnText("PRIVACY DENY * PUPPETVIZ", HxOrigin::Local);
    EXPECT_FALSE(privacy->IsActive());
    // Takes the texts so far, so that what is checked after the log-on was said by the log-on.
    session.Texts();
    ASSERT_TRUE(session.LogOn());
    EXPECT_TRUE(privacy->IsActive());
    EXPECT_TRUE(AnyHas(session.Texts(), "PRIVACY ACTIVE"));
    // Becoming active must not clear the lists: a user can set up rules before joining.
    EXPECT_EQ(privacy->GetFilters().size(), 1u);
    EXPECT_EQ(privacy->GetGrantedRights().size(), 1u);

    session.Client()->Logoff();
    EXPECT_FALSE(privacy->IsActive());
    // Compared as a whole list: the log-off says this one text and nothing else.
    EXPECT_EQ(session.Texts(), std::vector<std::string>{"PRIVACY INACTIVE"});
    EXPECT_TRUE(privacy->GetFilters().empty());
    EXPECT_TRUE(privacy->GetGrantedRights().empty());
    EXPECT_TRUE(privacy->GetReceivedRights().empty());

    // The user's stop ends it as well.
    ASSERT_TRUE(session.LogOn());
    EXPECT_TRUE(AnyHas(session.Texts(), "PRIVACY ACTIVE"));
    session.User()->Stop();
    EXPECT_TRUE(AnyHas(session.Texts(), "PRIVACY INACTIVE"));
    EXPECT_FALSE(privacy->IsActive());
}

// Anna is the client under test; Bob and Carol are raw members logged on
// before her.
struct Privacy : ::testing::Test {
    // The order of these fields matters: both raw members need the port of the session's server,
    // and the two pointers are taken from the session. As the members are made here and Anna logs
    // on in SetUp, they are present before her.
    RightsSession session{{.modules = "HxPrivacyList"}};
    RawMember bob{session.Loop().Server().Port(), "Bob"};
    RawMember carol{session.Loop().Server().Port(), "Carol"};
    HxPrivacy* privacy = session.Privacy();
    HxMultiUser* client = session.Client();

    void SetUp() override
    {
        ASSERT_TRUE(session.LogOn());
        // Each member is asked for its user information once Anna is on. Waiting for that here
        // takes the request off both queues, and a test answers it later through Introduce.
        ASSERT_TRUE(bob.Expect(hxsession::hxGetInfo));
        ASSERT_TRUE(carol.Expect(hxsession::hxGetInfo));
        // Drops the lines of the log-on, so that a test sees only what it caused itself.
        session.Transcript();
    }
    // Goes straight to the user's handlers as local input, so the tests check rules, texts and
    // avatars right after it without running frames.
    void Type(const char* text) { session.User()->OnText(text, HxOrigin::Local); }
    // Needed after anything a raw member sends, because its packets are only handled while frames
    // run.
    bool Until(const std::function<bool()>& done) { return session.Loop().FramesUntil(done); }
};

TEST_F(Privacy, GrantedRightsGoToTheirMemberNowOrWhenItArrives)
{
    HxPuppet* bobs = session.Introduce(bob, "Bob");
    ASSERT_TRUE(bobs);
    // Bob's arrival brings him nothing: nothing is granted yet.
    EXPECT_TRUE(bob.NothingOf(hxsession::hxHandlerData));

    Type("PRIVACY DENY bob PUPPETVIZ");
    auto record = NextRecord(bob);
    ASSERT_TRUE(record);
    // The command says "bob" and still finds Bob, as names match without regard to case. DENY
    // travels as -1, and the name in the record is the giver's, Anna, while the target's id says
    // who is meant.
    EXPECT_EQ(*record, Golden(bob.Id(), -1, "PUPPETVIZ", "Anna")) << "every byte, the texts' rest zero";

    // Dave is not here: stored, sent to nobody, until he comes.
    Type("PRIVACY ALLOW Dave MAP");
    EXPECT_EQ(Texts(privacy->GetGrantedRights()), (std::vector<std::string>{"DENY bob PUPPETVIZ", "ALLOW Dave MAP"}));
    // A right for an absent member must not reach those who are present.
    EXPECT_TRUE(bob.NothingOf(hxsession::hxHandlerData));
    RawMember dave{session.Loop().Server().Port(), "Dave"};
    // Introducing the avatar gives the client the name "Dave" for this member, which is what the
    // stored rule was waiting for.
    ASSERT_TRUE(session.Introduce(dave, "Dave"));
    // Sent to every member; only Dave takes it.
    for (RawMember* member : {&dave, &bob}) {
        // Both get the same bytes. The target, Dave's id, is what tells Bob that the record is not
        // for him.
        record = NextRecord(*member);
        ASSERT_TRUE(record);
        EXPECT_EQ(*record, Golden(dave.Id(), 1, "MAP", "Anna"));
    }
    EXPECT_TRUE(dave.NothingOf(hxsession::hxHandlerData)) << "Bob's right is Bob's";

    // Everything for everyone replaces the list and goes to all.
    Type("PRIVACY ALLOW * *");
    EXPECT_EQ(Texts(privacy->GetGrantedRights()), std::vector<std::string>{"ALLOW * *"});
    for (RawMember* member : {&bob, &dave}) {
        record = NextRecord(*member);
        ASSERT_TRUE(record);
        // Target 0 stands for every member and the empty text for every right, so one record does
        // for all of them.
        EXPECT_EQ(*record, Golden(0, 1, "", "Anna"));
    }
}

// The members' avatars in the 3D view follow the "PUPPETVIZ" right each
// gave and the user's filter: hidden when either is -1.
TEST_F(Privacy, MembersAvatarsAreShownOrHiddenByTheirRightAndTheFilter)
{
    HxPuppet* bobs = session.Introduce(bob, "Bob");
    HxPuppet* carols = session.Introduce(carol, "Carol");
    ASSERT_TRUE(bobs && carols);
    // Gives both avatars' state as one text, with "-" for a hidden one, so that a failure shows
    // the two together.
    const auto shown = [&] {
        return std::string(bobs->GetRoot()->IsHidden() ? "-" : "Bob") + (carols->GetRoot()->IsHidden() ? "-" : "Carol");
    };
    EXPECT_EQ(shown(), "BobCarol");
    Type("FILTER BLOCK * PUPPETVIZ");
    EXPECT_EQ(shown(), "--");
    // Newer than the block for everyone, so it decides for Carol. Bob matches only the block and
    // stays hidden.
    Type("FILTER ALLOW Carol PUPPETVIZ");
    EXPECT_EQ(shown(), "-Carol");
    // Takes back the block and the exception together, and both avatars are shown again.
    Type("FILTER DEFAULT * *");
    EXPECT_EQ(shown(), "BobCarol");

    // Bob denies the right: his avatar goes; allowed again, it comes back.
    session.SendRecord(bob, 0, -1, "PUPPETVIZ", "Bob");
    // Waits with frames, unlike the checks after Type, since this record comes over a socket.
    ASSERT_TRUE(Until([&] { return shown() == "-Carol"; })) << shown();
    // The empty right covers PUPPETVIZ, so this newer general ALLOW also ends the specific DENY
    // sent before it.
    session.SendRecord(bob, 0, 1, "", "Bob");
    ASSERT_TRUE(Until([&] { return shown() == "BobCarol"; })) << shown();

    // Another right changes nothing.
    Type("FILTER BLOCK Carol CHAT");
    EXPECT_EQ(shown(), "BobCarol");
}

TEST_F(Privacy, ReceivedRightsAndWhatAMemberMayNotSend)
{
    HxPuppet* bobs = session.Introduce(bob, "Bob");
    ASSERT_TRUE(bobs);
    session.Transcript();
    auto received = [&] { return Texts(privacy->GetReceivedRights()); };
    // Transcript takes the lines it returns, so each round of the wait uses them up. A test that
    // wants to look at those lines afterwards has to send and wait in another way.
    auto send_and_wait = [&](RawMember& from, uint32_t target, int32_t value, const char* right, const char* name) {
        session.SendRecord(from, target, value, right, name);
        EXPECT_TRUE(Until([&] { return AnyHas(session.Transcript(), "Received right"); }));
    };

    send_and_wait(bob, 0, 1, "", "Bob");
    EXPECT_EQ(received(), std::vector<std::string>{"ALLOW Bob *"});
    // Addressed to Anna's own id instead of 0: both kinds of target are accepted.
    send_and_wait(bob, client->GetOwnID(), 1, "PUPPETVIZ", "Bob");
    EXPECT_EQ(received(), std::vector<std::string>{"ALLOW Bob *"}) << "the general right covers it";
    session.SendRecord(bob, 0, -1, "PUPPETVIZ", "Bob");
    // Waits on the list and not on the transcript, which leaves the lines in place for the check
    // of their order below.
    ASSERT_TRUE(Until([&] { return privacy->GetReceivedRights().size() == 2; }));
    EXPECT_EQ(received(), (std::vector<std::string>{"ALLOW Bob *", "DENY Bob PUPPETVIZ"}));
    // Both rules match this right, and the DENY came later. For CHAT only the general ALLOW
    // matches.
    EXPECT_EQ(privacy->GetRights(bobs, "puppetviz"), HxPrivacy::DENY) << "the newer, specific right decides";
    EXPECT_EQ(privacy->GetRights(bobs, "CHAT"), HxPrivacy::ALLOW);
    const std::vector<std::string> transcript = session.Transcript();
    // The right is stored and logged before the change is announced, so a listener that asks at
    // the announcement gets the new answer.
    EXPECT_TRUE(InOrder(transcript, {"DEBUG: Received right -1 from Bob for PUPPETVIZ", "PRIVACY_CHANGED Bob"}))
        << ::testing::PrintToString(transcript);

    // A record for another member is not ours.
    session.SendRecord(bob, carol.Id(), -1, "CHAT", "Bob");
    // There is no event to wait for when nothing should happen, so some frames are run to give the
    // record time to arrive.
    session.Loop().SomeFrames();
    EXPECT_FALSE(AnyHas(session.Transcript(), "Received right"));

    // Records that are dropped, each with one warning.
    std::vector<uint8_t> unended = Golden(0, -1, "", "Bob");
    // As in the test of the bytes: no zero is left between 8 and 263, so the right's text would
    // run on into the name.
    std::fill(unended.begin() + 8, unended.begin() + 264, 'x');
    std::vector<uint8_t> short_one = Golden(0, -1, "CHAT", "Bob");
    short_one.pop_back();
    std::vector<uint8_t> long_one = Golden(0, -1, "CHAT", "Bob");
    long_one.push_back(0);
    std::vector<uint8_t> unended_name = Golden(0, -1, "CHAT", "Bob");
    std::fill(unended_name.begin() + 264, unended_name.end(), 'B');
    // Each entry has one thing wrong. The first four fail on size or on an unended text. The last
    // three are well formed, but the name in them is not that of the member who sent them.
    const struct {
        const char* what;
        RawMember* from;
        std::vector<uint8_t> bytes;
    } hostile[] = {
        {"519 bytes", &bob, short_one},
        {"521 bytes", &bob, long_one},
        {"a right name without its end", &bob, unended},
        {"a user name without its end", &bob, unended_name},
        {"Bob speaking for Carol", &bob, Golden(0, -1, "CHAT", "Carol")},
        {"Carol speaking for Bob", &carol, Golden(0, -1, "CHAT", "bob")},
        {"a right from nobody, for everyone", &carol, Golden(0, -1, "CHAT", "")},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.what);
        // Emptied for each record, so that a size of 1 below means one warning for this record and
        // none left from the one before.
        hxtest::Log().clear();
        session.SendRecord(*h.from, h.bytes);
        ASSERT_TRUE(Until([&] { return AnyHas(hxtest::Log(), "dropped"); }));
        EXPECT_EQ(hxtest::Log().size(), 1u) << ::testing::PrintToString(hxtest::Log());
        EXPECT_TRUE(AnyHas(hxtest::Log(), "Privacy right from member " + std::to_string(h.from->Id()) + " dropped"));
        // A dropped record changes nothing: the two rights Bob gave earlier are still there, in
        // their order.
        EXPECT_EQ(received(), (std::vector<std::string>{"ALLOW Bob *", "DENY Bob PUPPETVIZ"}));
        EXPECT_FALSE(AnyHas(session.Transcript(), "PRIVACY_CHANGED"));
    }

    // Carol, who has no avatar here yet, speaks for herself.
    send_and_wait(carol, 0, -1, "CHAT", "Carol");
    // A received right is kept under the sender's name and needs no avatar, so it can be looked up
    // by name before Carol is introduced.
    EXPECT_EQ(privacy->_FindRight("carol", "CHAT"), HxPrivacy::DENY);
}

TEST_F(Privacy, ALeavingMembersRightsGoItsFiltersStayUntilItsAvatarIsDeleted)
{
    // Held strongly so that the avatar outlives Bob's leaving. That splits his going into two
    // steps, the log-off and the deletion, which can then be checked one by one.
    StrongPtr<HxPuppet> bobs = session.Introduce(bob, "Bob");
    ASSERT_TRUE(bobs);
    session.SendRecord(bob, 0, -1, "PUPPETVIZ", "Bob");
    ASSERT_TRUE(Until([&] { return !privacy->GetReceivedRights().empty(); }));
    Type("FILTER BLOCK Bob *");
    Type("FILTER ALLOW Carol CHAT");
    EXPECT_EQ(Texts(privacy->GetFilters()), (std::vector<std::string>{"DENY Bob *", "ALLOW Carol CHAT"}));

    bob.Leave();
    // Only Bob was introduced, so the count falls to 0 although Carol is still logged on.
    ASSERT_TRUE(Until([&] { return client->GetClientCount() == 0; }));
    EXPECT_TRUE(privacy->GetReceivedRights().empty());
    EXPECT_EQ(Texts(privacy->GetFilters()), (std::vector<std::string>{"DENY Bob *", "ALLOW Carol CHAT"}));
    // Drops the last reference, which deletes the avatar. The filter that names Bob goes with it,
    // while Carol's rule is untouched.
    bobs = nullptr;
    EXPECT_EQ(Texts(privacy->GetFilters()), std::vector<std::string>{"ALLOW Carol CHAT"});
}

TEST_F(Privacy, TheListsOfOneRightName)
{
    auto* lists = session.Handler<HxPrivacyList>();
    ASSERT_TRUE(lists);
    HxPuppet* bobs = session.Introduce(bob, "Bob");
    HxPuppet* carols = session.Introduce(carol, "Carol");
    ASSERT_TRUE(bobs && carols);
    // Members are tracked from their arrival, even while there is no right name to sort them by.
    EXPECT_EQ(lists->GetTracked().size(), 2u);
    EXPECT_TRUE(lists->GetList(HxPrivacyList::OK).empty()) << "no right name yet";
    session.Texts();

    // Setting the name sorts the members already tracked. Nobody has denied or blocked anything
    // yet, so both start in OK.
    lists->SetType("PUPPETVIZ");
    EXPECT_EQ(session.Texts(),
              (std::vector<std::string>{"PRIVACYLIST PUPPETVIZ OK ADD Bob", "PRIVACYLIST PUPPETVIZ OK ADD Carol"}));

    session.SendRecord(bob, 0, -1, "PUPPETVIZ", "Bob");
    ASSERT_TRUE(Until([&] { return !lists->GetList(HxPrivacyList::DENIED).empty(); }));
    // A move is told as a REMOVE from the old list and then an ADD to the new one, so a listener
    // never has a member in two lists.
    EXPECT_EQ(session.Texts(), (std::vector<std::string>{"PRIVACYLIST PUPPETVIZ OK REMOVE Bob",
                                                         "PRIVACYLIST PUPPETVIZ DENIED ADD Bob"}));
    // Bob has denied the right and is now blocked too, so he goes to a list for both cases and is
    // in neither of the single ones.
    Type("FILTER BLOCK Bob PUPPETVIZ");
    EXPECT_EQ(session.Texts(), (std::vector<std::string>{"PRIVACYLIST PUPPETVIZ DENIED REMOVE Bob",
                                                         "PRIVACYLIST PUPPETVIZ BLOCKEDDENIED ADD Bob"}));
    EXPECT_TRUE(lists->GetList(HxPrivacyList::DENIED).empty());
    EXPECT_TRUE(lists->GetList(HxPrivacyList::BLOCKED).empty());
    EXPECT_EQ(lists->GetList(HxPrivacyList::BLOCKEDDENIED), std::vector<HxPuppet*>{bobs});

    // A filter for every right covers PUPPETVIZ as well. Carol has denied nothing, so BLOCKED is
    // her place.
    Type("FILTER BLOCK Carol *");
    EXPECT_EQ(session.Texts(), (std::vector<std::string>{"PRIVACYLIST PUPPETVIZ OK REMOVE Carol",
                                                         "PRIVACYLIST PUPPETVIZ BLOCKED ADD Carol"}));
    // This touches CHAT alone. For PUPPETVIZ the block still holds, so no text may be sent.
    Type("FILTER DEFAULT Carol CHAT");
    EXPECT_TRUE(session.Texts().empty()) << "nobody moves";

    carol.Leave();
    ASSERT_TRUE(Until([&] { return client->GetClientCount() == 1; }));
    // A member who leaves is also announced as removed from the list it was in, so listeners need
    // no separate news of the leaving.
    EXPECT_TRUE(AnyHas(session.Texts(), "PRIVACYLIST PUPPETVIZ BLOCKED REMOVE Carol"));
    EXPECT_EQ(lists->GetTracked(), std::vector<HxPuppet*>{bobs});

    // Bob is still logged on, but Anna's own log-off ends the tracking of everyone, each with its
    // REMOVE.
    client->Logoff();
    EXPECT_TRUE(AnyHas(session.Texts(), "PRIVACYLIST PUPPETVIZ BLOCKEDDENIED REMOVE Bob"));
    EXPECT_TRUE(lists->GetTracked().empty());
}
