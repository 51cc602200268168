/*
 * Runs one blocking HTTP or HTTPS exchange on a libcurl easy handle that lives for that call
 * alone. Transfer sets the options, and curl_easy_perform then calls OnData and OnProgress on the
 * same thread, so their state needs no lock. Each of them can stop the transfer through its return
 * value and leaves the cause in a flag of Sink or Stall. Transfer reads those flags afterwards to
 * choose the error text, and strips the URL's private parts from it with RemoveSecrets, which
 * UrlForLog uses too.
 */
#include "plugins/download/HttpTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/NoCase.h"

namespace zephhttp {
namespace {

// libcurl's global set-up, once per process; never undone, since other
// users of the library may share it.
bool GlobalInit()
{
    static std::once_flag once;
    static bool ready = false;
    // The outcome is kept, so a failed set-up is not tried again: every later call returns false
    // and Easy then holds a null handle.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

struct Sink {
    Answer* answer;
    size_t max;
    bool too_large = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // The body never grows past max, so this subtraction cannot wrap; adding n to the body size
    // instead could. With max 10 and 8 bytes held, a block of 3 is refused whole because only 2
    // fit.
    if (n > sink->max - sink->answer->body.size()) {
        sink->too_large = true;
        return 0; // ends the transfer
    }
    sink->answer->body.insert(sink->answer->body.end(), data, data + n);
    return n;
}

// Ends the transfer once no byte moved either way for the stall time, or
// when the caller cancels it.
struct Stall {
    using Clock = std::chrono::steady_clock;
    Clock::duration limit;
    const std::atomic<bool>* cancel = nullptr;
    // The clock starts when the object is made, before the transfer runs, so time spent connecting
    // without moving a byte counts as a stall too.
    Clock::time_point last = Clock::now();
    curl_off_t down = 0;
    curl_off_t up = 0;
    bool stalled = false;
    bool cancelled = false;
};

int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto* stall = static_cast<Stall*>(user);
    if (stall->cancel && stall->cancel->load(std::memory_order_acquire)) {
        stall->cancelled = true;
        return 1; // ends the transfer
    }
    // Without a stall limit the callback is installed just for the cancel flag, so it stops here.
    if (stall->limit <= Stall::Clock::duration::zero())
        return 0;
    const Stall::Clock::time_point now = Stall::Clock::now();
    if (down != stall->down || up != stall->up) {
        stall->down = down;
        stall->up = up;
        stall->last = now;
        return 0;
    }
    if (now - stall->last < stall->limit)
        return 0;
    stall->stalled = true;
    return 1; // ends the transfer
}

// Takes every occurrence of `part` out of the text.
void Remove(std::string& text, std::string_view part)
{
    if (part.empty())
        return;
    for (size_t at; (at = text.find(part)) != std::string::npos;)
        text.erase(at, part.size());
}

// The secret parts of a URL: user information, query and fragment.
void RemoveSecrets(std::string& text, std::string_view url)
{
    const size_t query = url.find_first_of("?#");
    if (query != std::string_view::npos)
        Remove(text, url.substr(query));
    const size_t scheme = url.find("://");
    const size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t end = std::min(url.find_first_of("/?#", host), url.size());
    const size_t at = url.substr(0, end).rfind('@');
    if (at != std::string_view::npos && at >= host)
        Remove(text, url.substr(host, at + 1 - host));
}

class Easy {
public:
    Easy() : curl_(GlobalInit() ? curl_easy_init() : nullptr) {}
    ~Easy()
    {
        if (headers_)
            curl_slist_free_all(headers_);
        if (curl_)
            curl_easy_cleanup(curl_);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    CURL* get() const { return curl_; }
    // curl_slist_append copies the string, so the caller's text may go away. The list itself is
    // not copied by libcurl and must live until the transfer ends, which is why this object owns
    // it beside the handle.
    void AddHeader(const char* header) { headers_ = curl_slist_append(headers_, header); }
    curl_slist* headers() const { return headers_; }

private:
    CURL* curl_;
    curl_slist* headers_ = nullptr;
};

} // namespace

bool IsHttpUrl(std::string_view url)
{
    using zeph::platform::StartsWithNoCase;
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

std::string UrlForLog(std::string_view url)
{
    std::string text(url.substr(0, url.find_first_of("?#")));
    RemoveSecrets(text, url);
    return text;
}

bool Transfer(const Request& request, Answer& answer)
{
    answer = Answer{};
    if (!IsHttpUrl(request.url)) {
        answer.error = "only http and https are supported";
        return false;
    }
    Easy easy;
    CURL* curl = easy.get();
    if (!curl) {
        answer.error = "libcurl could not start";
        return false;
    }
    Sink sink{&answer, request.limits.max_answer};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    // Clamped at 0 because libcurl takes -1 as "no limit".
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(std::max(request.max_redirects, 0)));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The URL may hold a session text: libcurl must not print it.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    // Time-outs without signals: the program may run other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A 0 here gives libcurl's own default connect time-out, not an endless wait; for the total
    // time below, 0 does mean no limit.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.limits.connect_seconds));
    Stall stall{std::chrono::seconds(request.limits.stall_seconds), request.cancel};
    if (request.limits.stall_seconds > 0 || request.cancel) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stall);
        // libcurl leaves the progress callback uncalled unless this is switched off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.limits.total_seconds));
    // Refuses an answer at once when the server announces too great a length; OnData catches those
    // that announce none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limits.max_answer));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    if (request.post) {
        static const char kNothing[] = "";
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy the body, so the caller's block must stay valid until Transfer
        // returns. The pointer must not be null even for an empty body, or libcurl would ask a
        // read callback for the data. The size is given explicitly, so the body may hold zero
        // bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body ? request.body : kNothing);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body ? request.body_size : 0));
        const std::string type = std::string("Content-Type: ") + request.content_type;
        easy.AddHeader(type.c_str());
        // No wait for a "100 Continue" that simple servers never send.
        easy.AddHeader("Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers());
    }
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // Read before the result is checked: a transfer that broke off after the headers still reports
    // its status. An HTTP error such as 404 counts as success here, since the answer came whole.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<int32_t>(status);
    if (result == CURLE_OK)
        return true;
    // The flags come first because libcurl reports a stop by a callback only as a general abort or
    // write error, which would hide the real cause.
    if (stall.cancelled)
        answer.error = "cancelled";
    else if (stall.stalled)
        answer.error = "nothing came for " + std::to_string(request.limits.stall_seconds) + " s";
    else if (sink.too_large || result == CURLE_FILESIZE_EXCEEDED)
        answer.error = "the answer is larger than " + std::to_string(request.limits.max_answer) + " bytes";
    else
        answer.error = error[0] ? error : curl_easy_strerror(result);
    RemoveSecrets(answer.error, request.url);
    // A failed transfer leaves no partial body for the caller to mistake for a whole one.
    answer.body.clear();
    return false;
}

} // namespace zephhttp
