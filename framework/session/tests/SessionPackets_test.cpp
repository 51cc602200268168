// The session packets: the builders' bytes against hand-written golden bytes,
// the readers on them, and a table of hostile packets that must each be
// dropped with one warning naming type, length and sender.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/testing/CoreTestEnvironment.h"
#include "framework/session/PacketBounds.h"
#include "framework/session/tests/GoldenPackets.h"

using namespace hxsession;
using sessiontest::GoldenPackets;

namespace {

// The initialiser calls AddCoreEnvironment before main starts; nothing reads the pointer
// afterwards, hence the maybe_unused.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// Expected bytes, written field by field independently of the builders.
struct Bytes {
    // The bytes so far. Each method appends here and returns the object, so that a packet can be
    // written as one chain ending in .b.
    std::vector<uint8_t> b;
    Bytes& u32(uint32_t v)
    {
        // Low byte first, whatever the machine's own order: 0x102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& u16(uint16_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Bytes& f32(float v)
    {
        uint32_t u;
        // Copies the bits and not the value: 1.5f has the bits 0x3FC00000 and is appended as 00 00
        // C0 3F, where a cast would give 1.
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    Bytes& raw(std::initializer_list<uint8_t> v)
    {
        b.insert(b.end(), v);
        return *this;
    }
    // The text and its zero.
    Bytes& z(const std::string& s)
    {
        // Adds size() + 1 bytes, which is why the size words in the table count one more than the
        // visible text.
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    // The text in a zero-filled field of n bytes.
    Bytes& field(const std::string& s, size_t n)
    {
        std::vector<uint8_t> f(n, 0);
        // The text must not be longer than n, or the copy would run past the field. A text of
        // exactly n bytes would leave no zero.
        std::memcpy(f.data(), s.data(), s.size());
        b.insert(b.end(), f.begin(), f.end());
        return *this;
    }
};

// Builds the whole table anew on each call and returns a copy, so a test may change its packet
// freely. An unknown name records a failure and gives an empty packet, but does not stop the
// calling test.
PacketBytes Golden(const std::string& name)
{
    for (const auto& packet : GoldenPackets())
        if (packet.name == name)
            return packet.bytes;
    ADD_FAILURE() << "no golden packet " << name;
    return {};
}

// Borrows the bytes and does not copy them. With a temporary, as in Received(Golden("ping")), the
// pointer is good only until the end of that statement, so a result that points into the packet
// needs a named variable for the bytes.
ReceivedPacket Received(const PacketBytes& bytes, uint32_t sender = 0x00000102)
{
    return {bytes.data(), static_cast<uint32_t>(bytes.size()), sender};
}

} // namespace

TEST(SessionPackets, BuildersWriteTheGoldenBytes)
{
    // The empty second field leaves two separators in a row, and the empty log-on type given to
    // the builder comes out as "Client". The text has 41 characters, so the size word below is 9 +
    // 41 = 50: head, text and zero.
    const std::string logon_text = "name;;project;HxProjectApplication;Client";
    const struct {
        const char* name;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"get info", Bytes().u32(0).u32(0).b},
        {"user info", Bytes().u32(2).u32(0x102).u32(0xCAFEBABE).field("Anna", 128).field("anna.tre", 128).b},
        {"ping", Bytes().u32(3).u32(1000).u32(7).b},
        {"handler data", Bytes().u32(4).u32(0x11223344).u32(0x102).u32(0x57CEB67A).u32(3).raw({1, 2, 3}).b},
        {"handler data empty", Bytes().u32(4).u32(0x11223344).u32(0x102).u32(5).u32(0).b},
        {"puppet text", Bytes().u32(5).u32(0).z("NAME Anna").b},
        // 12 + (2 + 20) + (2 + 13): trimmed, empty and blank texts left out.
        {"logon info", Bytes().u32(6).u32(49).u32(2).u16(20).z("AUTHORITY ALLOW * *").u16(13).z("CLIENTPASS x").b},
        {"logon info empty", Bytes().u32(6).u32(12).u32(0).b},
        {"logon request", Bytes().u32(7).u32(9 + static_cast<uint32_t>(logon_text.size())).z(logon_text).b},
        {"client text", Bytes().u32(8).u32(26).u32(0x102).z("SET COLOR red").b},
        {"puppet update", Bytes()
                              .u32(9)
                              .u32(0x102)
                              .raw({3, 252, 4, 64})
                              .f32(1.5f)
                              .f32(0.0f)
                              .f32(-2.0f)
                              .f32(1.25f)
                              .f32(0.5f)
                              .f32(0.0f)
                              .f32(12.0f)
                              .f32(0.25f)
                              .f32(1.75f)
                              .b},
        {"logon denied", Bytes().u32(10).u32(21).z("Project full").b},
        {"request extended info", Bytes().u32(11).u32(8).b},
        {"extended info", Bytes().u32(12).u32(40).u32(1).u16(26).z("AUTHORITY DENY LOCATION *").b},
        {"encrypted", Bytes().u32(13).u32(12).raw({0xDE, 0xAD, 0xBE, 0xEF}).b},
        {"server encrypted", Bytes().u32(14).u32(12).raw({0xDE, 0xAD, 0xBE, 0xEF}).b},
        {"public key", Bytes().u32(15).u32(12).raw({6, 2, 0, 0}).b},
        {"public key empty", Bytes().u32(15).u32(8).b},
        {"call to", Bytes().u32(16).u32(17).z("10.0.0.1").b},
    };
    // EXPECT and not ASSERT, so one run shows every packet that differs.
    for (const auto& c : cases)
        EXPECT_EQ(Golden(c.name), c.expected) << c.name;
}

TEST(SessionPackets, LengthRules)
{
    // String lists: 12 + the sum of (2 + length with zero).
    const std::vector<std::string> texts = {"a", "bb", "ccc"};
    // The three texts take 4, 5 and 6 bytes after the 12-byte head, 27 in all.
    EXPECT_EQ(CreateLogonInfo(texts).size(), 12u + (2 + 2) + (2 + 3) + (2 + 4));
    // Type 2 is always 268 with texts at 12 and 140, cut to 127 characters.
    const PacketBytes info = BuildUserInfo(1, 2, std::string(300, 'n'), std::string(300, 'm'));
    // Must stop the test on failure, because the lines below index into the packet.
    ASSERT_EQ(info.size(), 268u);
    // Of the 300 characters, numbers 0 to 126 are kept; byte 127 of the 128-byte field stays zero,
    // so a reader always finds an end.
    EXPECT_EQ(info[12 + 126], 'n');
    EXPECT_EQ(info[12 + 127], 0);
    EXPECT_EQ(info[140 + 127], 0);
    // Type 4 is 20 + n; type 5 is the text's length + 9.
    const uint8_t data[40] = {};
    EXPECT_EQ(BuildHandlerData(1, 2, 3, data, 40).size(), 60u);
    EXPECT_EQ(BuildPuppetText("hello").size(), 14u);
    // The log-on text: blanks in the type become "_", an empty project
    // leaves two empty fields in a row, the whole is cut to 255.
    EXPECT_EQ(MakeLogonText({"Anna", "", "", "HxProjectApplication", "Guest user"}),
              "Anna;;;HxProjectApplication;Guest_user");
    // The cut applies to the joined text, so here the long name uses up all 255 characters and the
    // later fields are lost.
    EXPECT_EQ(MakeLogonText({std::string(300, 'x'), "", "p", "A", ""}).size(), 255u);
    // The builder cuts by itself too, even when the text did not come from MakeLogonText: 8 bytes
    // of head, 255 of text and the zero make 264.
    EXPECT_EQ(BuildLogonRequest(std::string(300, 'x')).size(), 8u + 255u + 1u);
    // A list text longer than 255 characters is cut.
    EXPECT_EQ(CreateLogonInfo({std::string(400, 'x')}).size(), 12u + 2 + 256);
}

TEST(SessionPackets, ReadersGiveTheFieldsBack)
{
    // The packet is a temporary that is gone after this statement, yet the fields are checked
    // below, so the result must hold copies of its texts.
    const auto info = ReadUserInfo(Received(Golden("user info")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->avatar_id, 0x102u);
    EXPECT_EQ(info->class_id, 0xCAFEBABEu);
    EXPECT_EQ(info->name, "Anna");
    EXPECT_EQ(info->model, "anna.tre");

    const auto ping = ReadPing(Received(Golden("ping")));
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->stamp, 1000u);
    EXPECT_EQ(ping->pinger_id, 7u);

    // The reader points into the packet's bytes, which must stay alive.
    const PacketBytes handler_bytes = Golden("handler data");
    const auto data = ReadHandlerData(Received(handler_bytes));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->class_id, 0x11223344u);
    EXPECT_EQ(data->sender_id, 0x102u);
    EXPECT_EQ(data->kind, 0x57CEB67A);
    // Stops here on a wrong size, since the next line reads the third byte.
    ASSERT_EQ(data->size, 3);
    EXPECT_EQ(data->data[2], 3);

    EXPECT_EQ(ReadText(Received(Golden("puppet text"))), "NAME Anna");
    EXPECT_EQ(ReadText(Received(Golden("logon denied"))), "Project full");
    EXPECT_EQ(ReadText(Received(Golden("call to"))), "10.0.0.1");
    // A ping carries no text, so the reader must return nothing for it instead of reading its
    // numbers as characters.
    EXPECT_FALSE(ReadText(Received(Golden("ping"))));

    // Takes the text back apart at its separators; the empty second field must survive as an empty
    // text and not shift the later ones.
    const auto logon = ParseLogonText(*ReadText(Received(Golden("logon request"))));
    EXPECT_EQ(logon.name, "name");
    EXPECT_EQ(logon.field2, "");
    EXPECT_EQ(logon.project, "project");
    EXPECT_EQ(logon.app_class, "HxProjectApplication");
    EXPECT_EQ(logon.logon_type, "Client");

    const auto client_text = ReadClientText(Received(Golden("client text")));
    ASSERT_TRUE(client_text);
    EXPECT_EQ(client_text->about_id, 0x102u);
    EXPECT_EQ(client_text->text, "SET COLOR red");

    // The strings come back trimmed, and the empty and blank ones are missing, because the builder
    // had already dropped them.
    EXPECT_EQ(ReadStringList(Received(Golden("logon info"))),
              (std::vector<std::string>{"AUTHORITY ALLOW * *", "CLIENTPASS x"}));
    EXPECT_EQ(ReadStringList(Received(Golden("logon info empty"))), std::vector<std::string>{});

    const auto record = ReadMovementRecord(Received(Golden("puppet update")));
    ASSERT_TRUE(record);
    // A round trip: the record that was read is built again and must give the same 48 bytes, which
    // are type, id, four single bytes and nine floats (4 + 4 + 4 + 36).
    EXPECT_EQ(std::memcmp(BuildPuppetUpdate(*record).data(), Golden("puppet update").data(), 48), 0);
    // Kind 1: only the first 40 bytes count.
    PacketBytes short_record = Golden("puppet update short");
    // 40 bytes hold the head, the four single bytes and seven floats (12 + 28), so the clock is
    // the last field present. The two heights are missing and must read as 0.
    short_record.resize(40);
    const auto short_read = ReadMovementRecord(Received(short_record));
    ASSERT_TRUE(short_read);
    EXPECT_EQ(short_read->body_height, 0.0f);
    EXPECT_EQ(short_read->eye_height, 0.0f);
    EXPECT_EQ(short_read->clock, 12.0f);

    // Kept in a variable because the payload points into these bytes.
    const PacketBytes encrypted = Golden("encrypted");
    const auto payload = ReadPayload(Received(encrypted));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size, 4u);
    EXPECT_EQ(payload->data[0], 0xDE);

    // A reader copies at most 255 characters of a text.
    EXPECT_EQ(ReadText(Received(BuildPuppetText(std::string(1000, 't'))))->size(), 255u);
}

TEST(SessionPackets, AngleBytes)
{
    // round(-0.1 * 256 / 2pi) = round(-4.07) = -4, low byte 252.
    EXPECT_EQ(AngleToByte(-0.1f), 252);
    // Angles come back in the range from 0 up to a whole turn: 252 * 2pi / 256 is about 6.185, the
    // same direction as -0.098. The sign is lost and the value is rounded to a step of 1/256 turn.
    EXPECT_FLOAT_EQ(ByteToAngle(252), 6.1850105f);
    EXPECT_EQ(AngleToByte(0.0f), 0);
    // Rounds to 256, whose low byte is 0.
    EXPECT_EQ(AngleToByte(6.2831853f), 0); // a whole turn
    EXPECT_EQ(AngleToByte(3.1415927f), 128);
    // Rounds to -128, whose low byte is 128, so half a turn to either side gives the same byte.
    EXPECT_EQ(AngleToByte(-3.1415927f), 128);
    EXPECT_EQ(AngleToByte(-7.0f), 227); // round(-285.2) = -285, modulo 256
    MovementRecord record = sessiontest::SampleRecord();
    EXPECT_TRUE(record.IsFinite());
    // One infinite field is enough to make the record not finite.
    record.clock = INFINITY;
    EXPECT_FALSE(record.IsFinite());
}

TEST(SessionPackets, EveryGoldenPacketPassesAndTypesAboveSixteenKeepTheirLength)
{
    // Other tests write to the same log, so it is emptied first; otherwise the check for an empty
    // log at the end could fail on their warnings.
    zeph::testing::Log().clear();
    for (const auto& packet : GoldenPackets())
        EXPECT_TRUE(CheckPacket(Received(packet.bytes))) << packet.name;
    // Type 99 only needs its head; it is handed on with the length it came with.
    const PacketBytes type99 = Bytes().u32(99).u32(0xFFFFFFFF).raw({1, 2, 3}).b;
    EXPECT_TRUE(CheckPacket(Received(type99)));
    EXPECT_EQ(Received(type99).length, 11u);
    // A packet that passes must leave no warning, not even the type 99 packet whose second word is
    // 0xFFFFFFFF.
    EXPECT_TRUE(zeph::testing::Log().empty());
}

namespace {

// Takes the packet by value, so the caller's bytes stay as they were. The word must lie wholly
// inside the packet: at + 4 may not exceed its size. The offsets used below are 4 for the size
// word, 8 for a list's count and 16 for the handler data's n.
PacketBytes WithWord(PacketBytes bytes, size_t at, uint32_t value)
{
    zephTypes::PutU32LE(bytes.data() + at, value);
    return bytes;
}

// Drops the last byte but leaves any size word alone, so a packet that has one then claims a byte
// more than it holds. The packet must not be empty.
PacketBytes Shortened(PacketBytes bytes)
{
    bytes.pop_back();
    return bytes;
}

} // namespace

TEST(SessionPackets, HostilePacketsAreDroppedWithOneWarning)
{
    struct Case {
        std::string name;
        PacketBytes bytes;
        // Passed on to CheckPacket: true when the packet is to be judged as the content of an
        // encrypted one.
        bool inner;
    };
    std::vector<Case> cases;
    // Each type one byte short.
    for (const auto& packet : GoldenPackets())
        if (packet.name != "get info" && packet.name != "request extended info" &&
            packet.name != "public key empty" && packet.name != "logon info empty" &&
            packet.name != "puppet update short")
            cases.push_back({packet.name + " one byte short", Shortened(packet.bytes), false});
    // The names left out of the loop above get cases of their own here, with the length in the
    // name. The short record is left out because a single missing byte need not bring it below its
    // 40-byte minimum.
    cases.push_back({"get info, 7 bytes", Shortened(Golden("get info")), false});
    cases.push_back({"request extended info, 7 bytes", Shortened(Golden("request extended info")), false});
    // The size word is lowered to 11 as well, so that it agrees with the length. What is left to
    // object to is that a list needs 12 bytes for its head and count.
    cases.push_back({"empty list, 11 bytes", WithWord(Shortened(Golden("logon info empty")), 4, 11), false});
    cases.push_back({"empty key, 7 bytes", Shortened(Golden("public key empty")), false});
    // Too short even for the type word, which is why the check of the logged type further down is
    // skipped for this case.
    cases.push_back({"three bytes", PacketBytes{1, 0, 0}, false});
    // One byte below the 40 that a record of kind 1 needs.
    cases.push_back({"short record, 39 bytes", [] {
                         PacketBytes b = Golden("puppet update short");
                         b.resize(39);
                         return b;
                     }(),
                     false});
    cases.push_back({"short record of kind 2", [] {
                         PacketBytes b = Golden("puppet update short");
                         // Byte 8 is the record's kind. With kind 2 the short form is not allowed,
                         // so the 40 bytes that pass for kind 1 must be refused.
                         b[8] = 2;
                         b.resize(40);
                         return b;
                     }(),
                     false});
    // Size words of length +- 1 and 0xFFFFFFFF.
    for (const char* name : {"logon info", "extended info", "logon denied", "encrypted", "server encrypted",
                             "public key"}) {
        const PacketBytes b = Golden(name);
        const auto length = static_cast<uint32_t>(b.size());
        // Claims a byte that did not arrive.
        cases.push_back({std::string(name) + ", size + 1", WithWord(b, 4, length + 1), false});
        // Leaves one byte of the packet outside its stated size.
        cases.push_back({std::string(name) + ", size - 1", WithWord(b, 4, length - 1), false});
        // The largest value, with which a check that adds to the size in 32 bits would wrap round
        // to a small number.
        cases.push_back({std::string(name) + ", size 0xFFFFFFFF", WithWord(b, 4, 0xFFFFFFFF), false});
    }
    // String lists: a count of 0xFFFFFFFF, one more than there is, a u16
    // length past the end, a zero length, a string without its zero, bytes
    // after the last string.
    cases.push_back({"count 0xFFFFFFFF", WithWord(Golden("logon info"), 8, 0xFFFFFFFF), false});
    // The list holds two strings, so a third would have to start at the packet's end.
    cases.push_back({"count one too many", WithWord(Golden("logon info"), 8, 3), false});
    {
        PacketBytes b = Golden("logon info");
        // The second string's length lies behind the 12-byte head and the first string's 2 + 20
        // bytes, at offset 34. Its true value 13 ends exactly at byte 49, the end of the packet;
        // 14 reaches one byte beyond.
        zephTypes::PutU16LE(b.data() + 12 + 22, 14); // the second string's length
        cases.push_back({"u16 length past the end", b, false});
        b = Golden("extended info");
        // The length counts the closing zero, so even an empty string would have 1 here.
        zephTypes::PutU16LE(b.data() + 12, 0);
        cases.push_back({"u16 length 0", b, false});
        b = Golden("extended info");
        // The packet's last byte is the zero of its only string.
        b.back() = 'x';
        cases.push_back({"list string without its zero", b, false});
        b = Golden("extended info");
        b.push_back(0);
        // The size word is raised to 41 along with the length, so the stray byte behind the one
        // counted string is the only fault.
        zephTypes::PutU32LE(b.data() + 4, static_cast<uint32_t>(b.size()));
        cases.push_back({"a byte after the strings", b, false});
    }
    // Unterminated texts.
    {
        PacketBytes b = Golden("user info");
        // Fills all 128 bytes, so a reader looking for the zero would run on into the model name
        // at offset 140.
        std::memset(b.data() + 12, 'n', 128);
        cases.push_back({"user name fills its field", b, false});
        b = Golden("user info");
        // This field ends at 140 + 128 = 268, the end of the packet, so a search for its zero
        // would leave the packet altogether.
        std::memset(b.data() + 140, 'm', 128);
        cases.push_back({"model name fills its field", b, false});
        for (const char* name : {"puppet text", "logon request", "client text", "call to", "logon denied"}) {
            b = Golden(name);
            b.back() = 'x';
            cases.push_back({std::string(name) + " without its zero", b, false});
        }
        // The reason's zero lies past the size word.
        b = Golden("logon denied");
        // The packet has 21 bytes and now claims 20, so its zero, the last byte, falls outside the
        // stated size.
        zephTypes::PutU32LE(b.data() + 4, static_cast<uint32_t>(b.size() - 1));
        cases.push_back({"denial's zero past its size", b, false});
    }
    // Handler data whose n lies past the packet, or below 0.
    cases.push_back({"n past the packet", WithWord(Golden("handler data"), 16, 4), false});
    // The bits of -1 when read as signed: a test that only asks whether n is too large would let
    // it through.
    cases.push_back({"n of -1", WithWord(Golden("handler data"), 16, 0xFFFFFFFF), false});
    // The largest positive value, for which 20 + n no longer fits a signed 32-bit number.
    cases.push_back({"n of 0x7FFFFFFF", WithWord(Golden("handler data"), 16, 0x7FFFFFFF), false});
    // No nesting inside an encrypted packet.
    cases.push_back({"type 13 inside type 13", Golden("encrypted"), true});
    // Both packets pass as outer packets in the golden test; only the inner flag makes them wrong
    // here.
    cases.push_back({"type 14 inside type 13", Golden("server encrypted"), true});

    for (const Case& c : cases) {
        // Emptied for each case, so that the count of one below belongs to this packet alone.
        zeph::testing::Log().clear();
        // Unlike the id inside the sample packets, so the sender in the warning can only come from
        // the received packet's own field.
        const ReceivedPacket packet = Received(c.bytes, 0x0000ABCD);
        std::string warning;
        EXPECT_FALSE(CheckPacket(packet, c.inner, &warning)) << c.name;
        // Must be an ASSERT, because the next line takes the first entry. A case without a warning
        // therefore ends the test and the later cases do not run.
        ASSERT_EQ(zeph::testing::Log().size(), 1u) << c.name;
        const std::string& logged = zeph::testing::Log()[0];
        // The caller gets the same text that went to the log.
        EXPECT_EQ(logged, warning) << c.name;
        // The comma in the text searched for keeps "type 1" from matching "type 13".
        if (c.bytes.size() >= 4) {
            EXPECT_NE(logged.find("type " + std::to_string(packet.Type()) + ","), std::string::npos) << logged;
        }
        EXPECT_NE(logged.find(std::to_string(c.bytes.size()) + " bytes"), std::string::npos) << logged;
        // The sender is expected with eight hexadecimal digits, padded with zeros, in capitals.
        EXPECT_NE(logged.find("from 0x0000ABCD"), std::string::npos) << logged;
    }
}

// PacketFault returns the description of what is wrong, so an empty text means the packet passes.
// The inner flag bars the two encrypted types and must not touch these.
TEST(SessionPackets, InnerPacketsOtherThanEncryptedPass)
{
    // An inner log-on request or public key keeps the usual rules.
    EXPECT_TRUE(PacketFault(Golden("logon request").data(), static_cast<uint32_t>(Golden("logon request").size()),
                            true)
                    .empty());
    // 12 is the whole packet: 8 bytes of head and 4 of key.
    EXPECT_TRUE(PacketFault(Golden("public key").data(), 12, true).empty());
}

// Runs through 0 to 17, so each known type is asked and also the first one above sixteen, which
// must not count as server-only. Of the two encrypted types only 14 does.
TEST(SessionPackets, ServerOnlyTypes)
{
    for (uint32_t type = 0; type <= 17; ++type) {
        const bool server_only = type == 6 || type == 8 || type == 10 || type == 11 || type == 14 || type == 15;
        EXPECT_EQ(IsServerOnlyType(type), server_only) << type;
    }
}
