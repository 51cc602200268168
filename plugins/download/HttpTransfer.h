// One HTTP or HTTPS transfer on libcurl, shared by the HTTP class of
// zephDownload and the XML fetch of the demo plug-in: http and https only
// (redirects too), certificates verified, the answer bounded, time-outs so
// that a silent server cannot hold the calling thread for good. URLs are
// logged only without their query and user information, which may carry a
// session text or a password.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zephhttp {

// Larger answers are refused whole.
inline constexpr size_t kMaxAnswerBytes = size_t{16} << 20;

struct Limits {
    // Seconds to reach the server, connection and TLS handshake included.
    int32_t connect_seconds = 30;
    // The transfer ends when no byte moved either way for this long; 0: never.
    int32_t stall_seconds = 30;
    // Seconds for the whole transfer; 0: no limit beyond the two above.
    int32_t total_seconds = 0;
    size_t max_answer = kMaxAnswerBytes;
};

struct Request {
    std::string url;
    // A POST of the body (which may be empty) when set, else a GET.
    bool post = false;
    const void* body = nullptr;
    size_t body_size = 0;
    const char* content_type = "application/octet-stream";
    // Redirects followed (to http and https only); 0: a redirect is the answer.
    int32_t max_redirects = 0;
    Limits limits;
    // When it becomes true (on another thread) the transfer ends soon,
    // failing; null: never.
    const std::atomic<bool>* cancel = nullptr;
};

struct Answer {
    // The HTTP status of the last answer; 0 when none came.
    int32_t status = 0;
    std::vector<uint8_t> body;
    // Why the transfer failed; never holds the query or user information.
    std::string error;
};

// True when an answer came whole, whatever its status; else false with the
// reason in answer.error.
bool Transfer(const Request& request, Answer& answer);

// True for a URL that begins with "http://" or "https://" (any case).
bool IsHttpUrl(std::string_view url);

// The URL as it may be shown: scheme, host and path, without user
// information, query and fragment.
std::string UrlForLog(std::string_view url);

} // namespace zephhttp
