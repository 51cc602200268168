/*
 * Checks how a logon text is split into name and server, and a server text into host and port.
 * Both functions report success by their return value and hand the parts back through reference
 * arguments; SplitLogon also gives a reason when it refuses.
 */
#include "support/NetAddress.h"

#include <gtest/gtest.h>

#include <string>

using namespace zephTypes;

namespace {

TEST(SplitLogon, TakesNameAndServerAndSaysWhatIsWrongOtherwise)
{
    // The last @ divides the text, so a@b@host:1 gives the name a@b. Ports 1 and 65535 are
    // accepted, 0 and 65536 refused.
    const struct {
        const char* text;
        const char* name;   // null: refused
        const char* server; // or the start of the reason
    } cases[] = {
        {"Ann@127.0.0.1", "Ann", "127.0.0.1"},
        {"Ann@localhost:5000", "Ann", "localhost:5000"},
        {"a@b@host:1", "a@b", "host:1"},
        {"Ann Lee@[::1]:65535", "Ann Lee", "[::1]:65535"},
        {"Ann", nullptr, "no \"@\""},
        {"@host", nullptr, "no name"},
        {"Ann@", nullptr, "the server is not"},
        {"Ann@host:0", nullptr, "the server is not"},
        {"Ann@host:65536", nullptr, "the server is not"},
        {"Ann@host:80x", nullptr, "the server is not"},
        {"Ann@host:", nullptr, "the server is not"},
        {"Ann@[::1", nullptr, "the server is not"},
        {"Ann@host name", nullptr, "a blank or control character"},
        {"An\tn@host", nullptr, "a control character in the name"},
    };
    for (const auto& c : cases) {
        std::string name = "left", server = "alone", why;
        const bool ok = SplitLogon(c.text, name, server, why);
        EXPECT_EQ(ok, c.name != nullptr) << c.text << ": " << why;
        if (c.name) {
            EXPECT_EQ(name, c.name) << c.text;
            EXPECT_EQ(server, c.server) << c.text;
        } else {
            // With position 0, rfind can match only at the start, which makes this a prefix test.
            EXPECT_EQ(why.rfind(c.server, 0), 0u) << c.text << ": " << why;
            // A refused text must leave the caller's name as it was.
            EXPECT_EQ(name, "left") << c.text;
        }
    }
    std::string name, server, why;
    // A name may have 255 characters; one more is refused.
    EXPECT_FALSE(SplitLogon(std::string(256, 'n') + "@host", name, server, why));
    EXPECT_TRUE(SplitLogon(std::string(255, 'n') + "@host", name, server, why)) << why;
}

TEST(SplitHostPort, KeepsTheGivenPortWhenTheTextHasNone)
{
    std::string host;
    uint16_t port = 47624;
    ASSERT_TRUE(SplitHostPort("example.org", host, port));
    EXPECT_EQ(host, "example.org");
    // The text had no port, so the value set before the call remains.
    EXPECT_EQ(port, 47624);
    ASSERT_TRUE(SplitHostPort("[fe80::1]:7", host, port));
    EXPECT_EQ(host, "fe80::1");
    EXPECT_EQ(port, 7);
    EXPECT_FALSE(SplitHostPort("[fe80::1]x", host, port));
    EXPECT_FALSE(SplitHostPort(":80", host, port));
}

} // namespace
