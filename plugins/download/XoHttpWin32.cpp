/*
 * Offers HTTP as a connect, request and read sequence on top of zephhttp::Transfer. Connect only
 * checks the host and stores the origin; no network traffic happens until Request, which posts the
 * PostData block and holds the whole answer in memory. GetStatusCode, GetAvailable and Read then
 * work on that stored answer, with read_ marking how far it has been consumed. A new Connect or
 * Request discards the old answer, and each Request uses up the body properties whether it
 * succeeds or not.
 */
#include "plugins/download/XoHttpWin32.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "plugins/download/ZephDownload.h"

ZEPH_IMPLEMENT_CLASS_EX(XoHttpWin32, XoDownloadManager, "HTTP download", "zephDownload", true, &CR_Brix::instance,
                        zephdownload::kBuild, &zephDownload::library)

namespace {

// Longer paths are refused (the upload builds its URL in 256 bytes).
constexpr size_t kMaxPath = 8192;

bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPort(std::string_view text)
{
    // The length limit comes before std::stoi, which throws on numbers too large for an int.
    // "99999" still converts and is then refused by the range check; an empty port, as in "host:",
    // fails in IsDigits.
    if (!IsDigits(text) || text.size() > 5)
        return false;
    const int port = std::stoi(std::string(text));
    return port >= 1 && port <= 65535;
}

bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// A host name or IPv4 address, or an IPv6 address in brackets, with an
// optional port: nothing that could change what the URL says (no user
// information, path, query or blanks).
bool IsAuthority(std::string_view text)
{
    if (text.empty() || text.size() > 255)
        return false;
    std::string_view host = text;
    std::string_view port;
    if (text.front() == '[') {
        const size_t close = text.find(']');
        // Refuses empty brackets. For "[::1]:8080" close is 4, the host is "::1" and the rest is
        // ":8080"; anything but a colon after the bracket is refused.
        if (close == std::string_view::npos || close < 2)
            return false;
        host = text.substr(1, close - 1);
        if (!std::all_of(host.begin(), host.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }))
            return false;
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
            if (!IsPort(port))
                return false;
        }
        return true;
    }
    // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves ":1" as
    // the port, which is not all digits.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (!IsPort(port))
            return false;
    }
    return !host.empty() && std::all_of(host.begin(), host.end(), IsHostChar);
}

// A path from "/" with its query: printable characters without blanks, so
// that nothing can be added to the request line or the headers.
bool IsRequestPath(std::string_view path)
{
    return !path.empty() && path.front() == '/' && path.size() <= kMaxPath &&
           std::all_of(path.begin(), path.end(), [](char c) {
               // The cast matters where char is signed: bytes from 0x80 up would be negative and
               // fail the test, while here they pass. Carriage return and line feed lie below 0x20
               // and are refused.
               const auto u = static_cast<unsigned char>(c);
               return u > 0x20 && u != 0x7F;
           });
}

} // namespace

XoHttpWin32::XoHttpWin32() { ReadProperties(); }

XoHttpWin32::~XoHttpWin32() = default;

void XoHttpWin32::DoAddProperties()
{
    XoDownloadManager::DoAddProperties();
    AddProperty("PostData")->_Set(static_cast<void*>(nullptr), 0);
    AddProperty("PostDataSize")->_Set(post_size_);
    AddPropertyReg("TimeOut")->_Set(timeout_);
}

// Clears the block and puts the size back to -1, which means "the whole block", so that a later
// request cannot send this body or size again by accident.
void XoHttpWin32::ReleaseBody()
{
    if (DProperty* body = GetPropertyByName("PostData"))
        body->Set(nullptr, PT_UNKNOWN, 0, nullptr, 0, 0);
    post_size_ = -1;
}

bool XoHttpWin32::Connect(const char* host)
{
    // Cleared before the check, so after a refused host Request fails instead of going to the
    // previous one.
    origin_.clear();
    answer_ = zephhttp::Answer{};
    read_ = 0;
    std::string_view text = host ? host : "";
    const bool https = text.starts_with("https://");
    if (https)
        text.remove_prefix(8);
    if (!IsAuthority(text))
        return ErrorMsg((std::string("Not a host: ") + (host ? host : "")).c_str());
    origin_ = std::string(https ? "https://" : "http://") + std::string(text);
    return NoError();
}

bool XoHttpWin32::Request(const char* path)
{
    answer_ = zephhttp::Answer{};
    read_ = 0;
    if (origin_.empty()) {
        ReleaseBody();
        return ErrorMsg("Request without a connected host");
    }
    const std::string url = origin_ + (path ? path : "");
    if (!IsRequestPath(path ? path : "")) {
        ReleaseBody();
        return ErrorMsg(("Not a request path: " + zephhttp::UrlForLog(url)).c_str());
    }
    DProperty* body = GetPropertyByName("PostData");
    const void* block = body ? body->GetPointer() : nullptr;
    const size_t block_size = block && body->GetSize() > 0 ? static_cast<size_t>(body->GetSize()) : 0;
    // A size of 0 or more overrides the block's own: with a block of 64 bytes, 10 sends the first
    // 10, -1 sends all 64 and 100 is refused below. Without a block only size 0 gets through, so a
    // null body is never paired with a length.
    const size_t size = post_size_ < 0 ? block_size : static_cast<size_t>(post_size_);
    if (size > block_size) {
        ReleaseBody();
        return ErrorMsg(("PostDataSize " + std::to_string(size) + " exceeds the PostData block of " +
                         std::to_string(block_size) + " bytes")
                            .c_str());
    }
    zephhttp::Request request;
    request.url = url;
    request.post = true;
    request.body = block;
    request.body_size = size;
    // The same value bounds connecting and silence, not the total time, so a slow transfer that
    // keeps moving may take longer. Zero or less falls back to 30 and cannot switch the limits
    // off.
    const int32_t seconds = timeout_ > 0 ? timeout_ : 30;
    request.limits.connect_seconds = seconds;
    request.limits.stall_seconds = seconds;
    const bool answered = zephhttp::Transfer(request, answer_);
    // Must follow Transfer, which sends straight from the PostData block.
    ReleaseBody();
    if (!answered)
        return ErrorMsg(("Request to " + zephhttp::UrlForLog(url) + " failed: " + answer_.error).c_str());
    return NoError();
}

int32_t XoHttpWin32::GetStatusCode() { return answer_.status; }

int32_t XoHttpWin32::GetAvailable()
{
    // Cannot wrap: Read never moves read_ past the end of the body, and read_ goes back to 0
    // whenever the answer is replaced.
    const size_t left = answer_.body.size() - read_;
    return static_cast<int32_t>(std::min<size_t>(left, INT32_MAX));
}

void XoHttpWin32::Read(void* buffer, int32_t count)
{
    if (!buffer || count <= 0)
        return;
    const size_t wanted = static_cast<size_t>(count);
    const size_t n = std::min(wanted, answer_.body.size() - read_);
    std::memcpy(buffer, answer_.body.data() + read_, n);
    // Fills what the answer could not supply with zeros. With 2 bytes left and a count of 5, 2 are
    // copied and 3 zeroed; the caller is not told, so it must ask GetAvailable beforehand.
    std::memset(static_cast<char*>(buffer) + n, 0, wanted - n);
    read_ += n;
}
