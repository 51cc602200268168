/*
 * Lets pages in attached web views call the host through window.external.notify and lets the host
 * call functions of a page. Attach adds the page script, which sends its arguments in a
 * synchronous POST to a custom URI scheme; Handle checks view, secret, method and document,
 * decodes the body, runs the dispatcher and returns its value as JSON. A refused request ends in
 * an error, which the script turns into undefined. The secret ties both ends together: the script
 * carries it and Handle compares it. CallPageFunction works the other way and needs no bridge
 * object.
 */
#include "platform/web/PageNotifyBridge.h"

#include "platform/DebugOutput.h"
#include "support/Utf.h"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>

namespace zeph::platform::web {

namespace {

// The page script. SECRET is replaced by 32 hex digits; the allow-list
// decides which documents get it at all. Arguments travel as
// "s<percent-encoded text>" or "n" (null, undefined), joined by "&", so the
// host sees exactly what the page passed; the answer is JSON, or empty for
// "no value".
constexpr const char* kUserScript = R"JS((function () {
  'use strict';
  var Request = XMLHttpRequest, encode = encodeURIComponent, parse = JSON.parse;
  var endpoint = 'waymark-notify://notify/SECRET';
  function text(a) {
    var s = String(a);
    return s.toWellFormed ? s.toWellFormed() : s;
  }
  function notify() {
    try {
      var parts = [];
      for (var i = 0; i < arguments.length; i++) {
        var a = arguments[i];
        parts.push(a === null || a === undefined ? 'n' : 's' + encode(text(a)));
      }
      var r = new Request();
      r.open('POST', endpoint, false);
      r.send(parts.join('&'));
      if (r.status !== 200 || r.responseText === '')
        return undefined;
      return parse(r.responseText);
    } catch (e) {
      return undefined;
    }
  }
  Object.defineProperty(window, 'external', {
    value: Object.freeze({ notify: notify }), writable: false, configurable: false
  });
})();)JS";

// Bodies above this size are refused: eight arguments never need it.
constexpr gsize kMaxBody = 1 << 20;

// Gives 16 random bytes as 32 hex digits, so the result can stand in a URI path without escaping.
std::string RandomSecret() {
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked for or be interrupted, so the loop goes on
        // from where it got to until the array is full.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    std::string hex;
    // Two hex digits and the closing zero.
    char buf[3];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

// Gives 0 to 15, or -1 for a character that is no hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "a%20b" into "a b". A '+' stays a '+', as encodeURIComponent writes a blank as "%20". On
// false, out may hold the part decoded so far.
bool PercentDecode(std::string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" has i + 2 = 2 below its size 3, while "%4"
        // has size 2 and is refused.
        if (i + 2 >= in.size())
            return false;
        int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Carries a finished answer from Handle to the idle callback, which deletes it. The struct owns
// the value, but bridge is a plain pointer; the reference on request is taken and released by
// hand.
struct PendingAnswer {
    PageNotifyBridge* bridge;
    WebKitURISchemeRequest* request;
    std::optional<PageValue> value;
};

} // namespace

// Each bridge gets a fresh secret, so a script made by one bridge does not fit another. The
// context passes `this` back to OnRequest with every request of the scheme.
PageNotifyBridge::PageNotifyBridge(WebKitWebContext* context, std::vector<std::string> allowList,
                                   Dispatcher dispatcher)
    : allowList_(std::move(allowList)), dispatcher_(std::move(dispatcher)), secret_(RandomSecret()) {
    // No security-manager registration is needed: WebKit lets file:// and
    // other host-scheme documents make the request as it is (registering
    // the scheme as CORS-enabled, local or secure changes nothing).
    webkit_web_context_register_uri_scheme(context, kScheme, &PageNotifyBridge::OnRequest, this, nullptr);
}

PageNotifyBridge::~PageNotifyBridge() = default;

std::string PageNotifyBridge::UserScriptSource() const {
    std::string source = kUserScript;
    // Replaces the six letters of the placeholder, which must therefore stay in kUserScript; the
    // path Handle expects is "/" followed by the same secret.
    source.replace(source.find("SECRET"), 6, secret_);
    return source;
}

// A null address is refused, and so is every document when the list is empty. The patterns use '*'
// and '?' as wildcards; documentCheck_, if set, can only narrow what they allow.
bool PageNotifyBridge::DocumentAllowed(const char* uri) const {
    // A local page framed by a page outside the list gets the script too;
    // the view's own document decides.
    return uri &&
           std::any_of(allowList_.begin(), allowList_.end(),
                       [uri](const std::string& pattern) { return g_pattern_match_simple(pattern.c_str(), uri); }) &&
           (!documentCheck_ || documentCheck_(uri));
}

// From here on requests of this view are refused, as Handle no longer finds it in views_. The
// script stays in the view's content manager. A view that was not attached changes nothing.
void PageNotifyBridge::Detach(WebKitWebView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

// views_ keeps the plain pointer without a reference. The script is injected at document start, so
// window.external is in place before the page's own scripts run.
void PageNotifyBridge::Attach(WebKitWebView* view) {
    std::vector<const char*> allow;
    for (const std::string& pattern : allowList_)
        allow.push_back(pattern.c_str());
    // WebKit takes the list as a null-terminated array. Its strings belong to allowList_ and need
    // to last only for the call that makes the script.
    allow.push_back(nullptr);
    WebKitUserScript* script = webkit_user_script_new(UserScriptSource().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(),
                                                      nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    // The content manager holds its own reference by now.
    webkit_user_script_unref(script);
    views_.push_back(view);
}

void PageNotifyBridge::OnRequest(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<PageNotifyBridge*>(self)->Handle(request);
}

// Splits at '&' before decoding, which works because an '&' inside a text arrives as "%26".
// Example: "sopen&n&s" gives the single entry "open", since "n" and empty texts are left out. An
// empty body is valid and gives no entries.
bool PageNotifyBridge::ParseBody(const std::string& body, std::vector<std::u16string>& entries) {
    entries.clear();
    if (body.empty())
        return true;
    std::string_view rest(body);
    std::string decoded;
    while (true) {
        size_t amp = rest.find('&');
        // Without a further '&', amp is npos and substr takes all that remains. A trailing '&'
        // leaves an empty part, which is refused below.
        std::string_view part = rest.substr(0, amp);
        if (part == "n") {
            // null or undefined: left out
        } else if (!part.empty() && part[0] == 's') {
            if (!PercentDecode(part.substr(1), decoded))
                return false;
            // Entries beyond kMaxEntries are dropped without an error, though their encoding has
            // still been checked.
            if (!decoded.empty() && entries.size() < kMaxEntries)
                entries.push_back(zephTypes::Utf8ToWide(decoded.c_str()));
        } else {
            return false;
        }
        if (amp == std::string_view::npos)
            return true;
        rest.remove_prefix(amp + 1);
    }
}

void PageNotifyBridge::Handle(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Only a view passed to Attach and not yet to Detach may call, even if another view shares the
    // context.
    bool known = view && std::find(views_.begin(), views_.end(), view) != views_.end();
    bool ok = known && path && path == "/" + secret_ && method && std::string_view(method) == "POST" &&
              DocumentAllowed(webkit_web_view_get_uri(view));

    // The body is read even when refused, so the debug line can name the
    // command.
    std::string body;
    bool bodyRead = true;
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
        char buf[4096];
        gssize n;
        // n is 0 only at the end of the body. A read error leaves it at -1, and data that still
        // comes once body has passed kMaxBody leaves it positive; either way bodyRead turns false
        // and the request is refused.
        while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0 && body.size() <= kMaxBody)
            body.append(buf, static_cast<size_t>(n));
        bodyRead = n == 0;
        g_object_unref(in);
    }
    std::vector<std::u16string> entries;
    // If the body was not read to its end, entries stays empty and the debug line shows an empty
    // command.
    bool parsed = bodyRead && ParseBody(body, entries);
    if (!ok || !parsed) {
        ++refused_;
        LogRefused(entries, view ? webkit_web_view_get_uri(view) : nullptr);
        // The failed request makes send() throw in the page, where the script's catch returns
        // undefined.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    // A call without usable arguments does not reach the dispatcher and gets the empty answer.
    std::optional<PageValue> value;
    if (!entries.empty())
        value = dispatcher_(entries);
    // The dispatcher has already run at this point; answerLater_ only puts off sending its result.
    if (!answerLater_) {
        Answer(request, std::move(value));
        return;
    }
    // Keeps the request alive until the idle callback has answered it and dropped this reference.
    g_object_ref(request);
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<PendingAnswer*>(data);
            pending->bridge->Answer(pending->request, std::move(pending->value));
            g_object_unref(pending->request);
            delete pending;
            // The callback must run just once, because pending is deleted by now.
            return G_SOURCE_REMOVE;
        },
        new PendingAnswer{this, request, std::move(value)});
}

void PageNotifyBridge::LogRefused(const std::vector<std::u16string>& entries, const char* uri) {
    // Only the command word, shortened and kept to plain characters: the
    // page chose it.
    std::string word;
    // Other characters, line breaks among them, become '?', so "a\nb" is shown as "a?b" and the
    // message stays on one line.
    if (!entries.empty())
        for (char16_t c : entries[0].substr(0, 40))
            word += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    std::string line = "Page command refused: \"" + word + "\" from " + (uri ? std::string(uri).substr(0, 200) : "?") + "\n";
    DebugOutput(line.c_str());
}

// No value gives an empty body, which the script reads as undefined. g_bytes_new copies the text,
// so json may go out of scope while the stream is still being read.
void PageNotifyBridge::Answer(WebKitURISchemeRequest* request, std::optional<PageValue> value) {
    std::string json = value ? ToJson(*value) : std::string();
    GBytes* bytes = g_bytes_new(json.data(), json.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // Each object made here is released once the next one holds its own reference.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(json.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

std::string PageNotifyBridge::ToJson(const PageValue& value) {
    if (const int32_t* number = std::get_if<int32_t>(&value))
        return std::to_string(*number);
    std::string out = "\"";
    // An escape takes six characters and the closing zero.
    char buf[8];
    for (char16_t c : std::get<std::u16string>(value)) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

namespace {

// The function body run in the page: `fn` names a function of the top
// document's window, `args` is a dictionary "0", "1", ... of texts.
constexpr const char* kCallBody = R"JS(
  const f = window[fn];
  if (typeof f !== 'function')
    throw new TypeError('no page function ' + fn);
  const list = [];
  for (let i = 0; Object.prototype.hasOwnProperty.call(args, String(i)); i++)
    list.push(args[String(i)]);
  f.apply(window, list);
  return true;
)JS";

// The asynchronous call passes on a single pointer, so the callable travels in this heap object;
// the callback deletes it after calling done.
struct CallDone {
    std::function<void(bool, std::string)> done;
};

} // namespace

// Name and arguments travel as data and are not pasted into the script, so quotes in them need no
// escaping. They must be valid UTF-8, as GVariant strings require.
void CallPageFunction(WebKitWebView* view, const std::string& name, const std::vector<std::string>& args,
                      std::function<void(bool ok, std::string error)> done) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a{sv}"));
    // The keys "0", "1" and so on must run without a gap, because the page side stops at the first
    // one it does not find.
    for (size_t i = 0; i < args.size(); ++i)
        g_variant_builder_add(&list, "{sv}", std::to_string(i).c_str(), g_variant_new_string(args[i].c_str()));
    GVariantBuilder params;
    g_variant_builder_init(&params, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&params, "{sv}", "fn", g_variant_new_string(name.c_str()));
    // The keys of params become the variables fn and args of the function body.
    g_variant_builder_add(&params, "{sv}", "args", g_variant_builder_end(&list));
    // The length -1 means a zero-terminated body. With no world name it runs in the page's own
    // script world, where window[fn] finds the functions the page defined.
    webkit_web_view_call_async_javascript_function(
        view, kCallBody, -1, g_variant_builder_end(&params), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<CallDone*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // The body returns true, so a value means the page function ran to its end. A missing
            // function or an exception thrown in it arrives as error.
            if (value) {
                call->done(true, {});
                g_object_unref(value);
            } else {
                call->done(false, error ? error->message : "failed");
                if (error)
                    g_error_free(error);
            }
            delete call;
        },
        new CallDone{std::move(done)});
}

} // namespace zeph::platform::web
