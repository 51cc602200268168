// The HTTP class as the picture upload uses it: created by name from
// zephDownload.plug, the body handed over as a data-block property, POSTed
// to a loopback server that records what arrives, and the answer read back.
// Failures answer false with a line that never shows the URL's query (the
// upload's session text travels there).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/ZephClasses.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "plugins/download/HttpTransfer.h"
#include "plugins/download/tests/LoopbackServer.h"

namespace {

using bitmap_test::TempDir;

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// The session text of the upload's query; no log line may show it.
constexpr const char* kSession = "SESSION-4f2a9c";

std::string LogText()
{
    std::string out;
    for (const std::string& line : zeph::testing::Log())
        out += line + "\n";
    return out;
}

StrongPtr<XoDownloadManager> NewHttp()
{
    auto* http = zeph_cast<XoDownloadManager>(zeph_CreateClassByName("zephDownload.XoHttpWin32"));
    EXPECT_NE(http, nullptr) << "zephDownload.plug not found beside libzephCore.so";
    return http;
}

// Hands the block over as the upload does; a negative size leaves
// "PostDataSize" unset.
void SetBody(XoDownloadManager* http, const std::string& block, int32_t size)
{
    DProperty* data = http->GetPropertyByName("PostData");
    ASSERT_NE(data, nullptr);
    data->Set(const_cast<char*>(block.data()), PT_UNKNOWN, static_cast<int>(block.size()), nullptr, 0, 0);
    if (size >= 0)
        http->SetProperty("PostDataSize", size);
}

std::string ReadAnswer(XoDownloadManager* http)
{
    std::string out;
    // Odd piece sizes: the pieces must join without a gap.
    for (int32_t n; (n = http->GetAvailable()) > 0;) {
        const int32_t take = std::min(n, 777);
        std::string piece(static_cast<size_t>(take), '\0');
        http->Read(piece.data(), take);
        out += piece;
    }
    return out;
}

// Bytes of every value, zeros included.
std::string Binary(size_t size)
{
    std::string out(size, '\0');
    uint32_t x = 7;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

TEST(HttpWin32, CreatedByNameWithItsProperties)
{
    StrongPtr<XoDownloadManager> http = NewHttp();
    ASSERT_NE(http, nullptr);
    ClassDesc* cd = http->GetCD();
    EXPECT_STREQ(cd->GetNameText(), "XoHttpWin32");
    EXPECT_TRUE(cd->IsKindOf(&XoDownloadManager::_CD));
    ASSERT_NE(cd->GetPlugInLib(), nullptr);
    EXPECT_STREQ(cd->GetPlugInLib()->GetName().c_str(), "zephDownload");
    ASSERT_NE(http->GetPropertyByName("PostData"), nullptr);
    EXPECT_EQ(http->GetPropertyByName("PostData")->GetType(), PT_UNKNOWN);
    ASSERT_NE(http->GetPropertyByName("PostDataSize"), nullptr);
    ASSERT_NE(http->GetPropertyByName("TimeOut"), nullptr);
    EXPECT_EQ(http->GetPropertyByName("TimeOut")->ToInt(), 30);
    EXPECT_EQ(http->GetStatusCode(), 0);
    EXPECT_EQ(http->GetAvailable(), 0);
}

// The upload's road: the body arrives byte for byte under the path and
// query given, and the answer of every status is read back whole.
TEST(HttpWin32, PostsTheBodyAndReadsTheAnswer)
{
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    const std::string block = Binary(300000);
    const struct {
        const char* name;
        std::string path;
        int32_t size; // -1: "PostDataSize" not set, the whole block
        int32_t status;
        std::string answer;
    } cases[] = {
        {"status 200", "/status/200?filename=a+b%26c&" + std::string(kSession), 300000, 200, "answer 200"},
        {"status 500", "/status/500?filename=x&", 300000, 500, "answer 500"},
        {"status 404", "/status/404", 300000, 404, "answer 404"},
        {"part of the block", "/echo", 1000, 200, block.substr(0, 1000)},
        {"size not set", "/echo", -1, 200, block},
        {"empty body", "/echo", 0, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zeph::testing::Log().clear();
        StrongPtr<XoDownloadManager> http = NewHttp();
        ASSERT_NE(http, nullptr);
        SetBody(http, block, c.size);
        const size_t before = server.Requests().size();
        ASSERT_TRUE(http->Connect(server.Host().c_str()));
        ASSERT_TRUE(http->Request(c.path.c_str())) << LogText();
        EXPECT_EQ(http->GetStatusCode(), c.status);
        EXPECT_EQ(ReadAnswer(http), c.answer);
        EXPECT_EQ(http->GetAvailable(), 0);
        const std::vector<loopback::Received> got = server.Requests();
        ASSERT_EQ(got.size(), before + 1);
        const loopback::Received& r = got.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, c.path);
        EXPECT_EQ(r.body, block.substr(0, c.size < 0 ? block.size() : static_cast<size_t>(c.size)));
        EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
        EXPECT_FALSE(r.HasHeader("Expect"));
        // The block is let go: the object keeps no address of the caller's.
        EXPECT_EQ(http->GetPropertyByName("PostData")->GetPointer(), nullptr);
        EXPECT_EQ(http->GetPropertyByName("PostDataSize")->ToInt(), -1);
        EXPECT_EQ(LogText().find(kSession), std::string::npos);
    }
}

TEST(HttpWin32, ReadPastTheEndZeroFills)
{
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    StrongPtr<XoDownloadManager> http = NewHttp();
    ASSERT_NE(http, nullptr);
    ASSERT_TRUE(http->Connect(server.Host().c_str()));
    ASSERT_TRUE(http->Request("/status/201"));
    EXPECT_EQ(http->GetAvailable(), 10);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    http->Read(buffer, 16);
    EXPECT_EQ(std::string(buffer, 16), std::string("answer 201\0\0\0\0\0\0", 16));
    EXPECT_EQ(http->GetAvailable(), 0);
}

// A redirect is not followed: it is the answer, and the POST went once.
TEST(HttpWin32, ARedirectIsTheAnswer)
{
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    StrongPtr<XoDownloadManager> http = NewHttp();
    ASSERT_NE(http, nullptr);
    ASSERT_TRUE(http->Connect(server.Host().c_str()));
    const std::string path = "/redirect?to=" + server.Url("/status/200");
    ASSERT_TRUE(http->Request(path.c_str()));
    EXPECT_EQ(http->GetStatusCode(), 302);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A server that cannot be reached, stays silent, answers too much or shows
// a certificate that cannot be verified: false, one error line, and the
// session text of the query in no line.
TEST(HttpWin32, FailedRequestsAnswerFalseWithoutShowingTheQuery)
{
    TempDir dir;
    const std::string cert = dir / "cert.pem";
    const std::string key = dir / "key.pem";
    const std::string make_cert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                  "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                  key + "' -out '" + cert + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(make_cert.c_str()), 0) << "openssl is missing (Debian package openssl)";
    loopback::Server server;
    loopback::Server tls_server({"", cert, key});
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(tls_server.Started());
    const std::string query = std::string("?filename=pic&") + kSession;
    const std::string closed = "127.0.0.1:" + std::to_string(loopback::ClosedPort());
    const struct {
        const char* name;
        std::string host;
        std::string path;
        const char* reason; // a part of the error line
        bool reaches_server;
        // Seconds without data before the request gives up: only the silent
        // server's case waits for it; the others must fail for their own
        // reason even when a loaded machine stalls the stream for a moment.
        int32_t timeout;
    } cases[] = {
        {"nobody listens", closed, "/up" + query, "Failed to connect", false, 8},
        {"silent server", server.Host(), "/silent" + query, "nothing came for 1 s", true, 1},
        {"answer too large", server.Host(), "/bytes/16777217" + query, "larger than 16777216 bytes", true, 8},
        {"too large, no length", server.Host(), "/stream/16777217" + query, "larger than 16777216 bytes", true, 8},
        {"self-signed certificate", "https://" + tls_server.Host(), "/up" + query, "certificate", false, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zeph::testing::Log().clear();
        StrongPtr<XoDownloadManager> http = NewHttp();
        ASSERT_NE(http, nullptr);
        http->SetProperty("TimeOut", c.timeout);
        const std::string body = "picture bytes";
        SetBody(http, body, static_cast<int32_t>(body.size()));
        const size_t before = server.Requests().size();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(http->Connect(c.host.c_str()));
        EXPECT_FALSE(http->Request(c.path.c_str()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(http->GetAvailable(), 0);
        const std::string log = LogText();
        EXPECT_NE(log.find("Request to "), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(log.find(kSession), std::string::npos) << log;
        EXPECT_EQ(log.find("filename"), std::string::npos) << log;
        if (c.host == server.Host()) {
            EXPECT_EQ(server.Requests().size(), before + (c.reaches_server ? 1 : 0));
        }
    }
    EXPECT_TRUE(tls_server.Requests().empty()) << "nothing passes a refused handshake";
}

// Host texts and paths that could change what the request says are
// refused before anything is sent.
TEST(HttpWin32, RefusesHostsPathsAndBodiesThatDoNotFit)
{
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    StrongPtr<XoDownloadManager> http = NewHttp();
    ASSERT_NE(http, nullptr);
    const struct {
        const char* host;
        bool accepted;
    } hosts[] = {
        {"example.org", true},
        {"example.org:8080", true},
        {"https://example.org", true},
        {"https://example.org:8443", true},
        {"[::1]:8080", true},
        {"", false},
        {"http://example.org", false}, // the http scheme is given by the plain host
        {"ftp://example.org", false},
        {"example.org/path", false},
        {"user@example.org", false},
        {"example.org:0", false},
        {"example.org:65536", false},
        {"example.org:80x", false},
        {"example .org", false},
        {"example.org\r\nX-Evil: 1", false},
    };
    for (const auto& h : hosts) {
        SCOPED_TRACE(h.host);
        EXPECT_EQ(http->Connect(h.host), h.accepted);
    }
    EXPECT_FALSE(http->Request("/status/200")) << "not connected after a refused host";

    ASSERT_TRUE(http->Connect(server.Host().c_str()));
    for (const std::string& path : {std::string("status/200"), std::string("/a b"), std::string("/a\r\nX-Evil: 1"),
                                   std::string(""), "/" + std::string(9000, 'a')}) {
        SCOPED_TRACE(path.substr(0, 20));
        EXPECT_FALSE(http->Request(path.c_str()));
    }
    const std::string body = "twelve bytes";
    SetBody(http, body, 13);
    zeph::testing::Log().clear();
    EXPECT_FALSE(http->Request("/echo"));
    EXPECT_NE(LogText().find("PostDataSize 13 exceeds the PostData block of 12 bytes"), std::string::npos);
    // A size without a block: the address given as a number is no block.
    http->SetProperty("PostData", 12345);
    http->SetProperty("PostDataSize", 5);
    EXPECT_FALSE(http->Request("/echo"));
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace

namespace {

TEST(HttpTransfer, UrlsAreShownWithoutUserQueryAndFragment)
{
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://example.org/up.asp?filename=a&SESSION", "http://example.org/up.asp"},
        {"https://user:secret@example.org:8443/p#frag", "https://example.org:8443/p"},
        {"http://example.org?q=1", "http://example.org"},
        {"http://a@b@example.org/x", "http://example.org/x"},
        {"http://example.org/a@b", "http://example.org/a@b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zephhttp::UrlForLog(c.url), c.shown) << c.url;
    EXPECT_TRUE(zephhttp::IsHttpUrl("HTTPS://example.org"));
    EXPECT_FALSE(zephhttp::IsHttpUrl("ftp://example.org"));
    EXPECT_FALSE(zephhttp::IsHttpUrl("http:/example.org"));
}

} // namespace

// A transfer waiting for a silent server ends, failing, once its caller
// raises the cancel flag from another thread.
TEST(HttpTransfer, ACancelledTransferEndsFailing)
{
    loopback::Server server;
    ASSERT_TRUE(server.Started());
    std::atomic<bool> cancel{false};
    zephhttp::Request request;
    request.url = server.Url("/silent");
    request.cancel = &cancel;
    zephhttp::Answer answer;
    bool answered = true;
    std::atomic<bool> ended{false};
    std::thread transfer([&] {
        answered = zephhttp::Transfer(request, answer);
        ended = true;
    });
    // Cancelled once the server holds the request.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.Requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_FALSE(ended) << "a silent server holds the transfer until it is cancelled";
    cancel = true;
    transfer.join();
    EXPECT_FALSE(answered);
    EXPECT_EQ(answer.error, "cancelled");
}
