// A synchronous `window.external.notify(cmd, args...)` for pages in a
// WebKitGTK view. A user script, injected at document start into every frame
// whose URL matches the allow-list, defines window.external.notify as a
// synchronous XMLHttpRequest to the host's "waymark-notify" scheme; the
// scheme handler runs on the UI thread, builds the argument list and answers
// the dispatcher's value as JSON. Page functions are called with their
// arguments passed as values (CallPageFunction), never pasted into script.
//
// While a request is open the page's web process is blocked: every request
// must be finished (an unanswered one hangs the view for good), and the
// dispatcher must never wait for the page (a page call run and awaited
// inside it only ends when the wait gives up).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zeph::platform::web {

// What a command gives back to the page: a number or a text.
using PageValue = std::variant<int32_t, std::u16string>;

class PageNotifyBridge {
public:
    static constexpr const char* kScheme = "waymark-notify";
    // The dispatcher reads at most this many entries, the command word first.
    static constexpr size_t kMaxEntries = 8;

    // Entries: the command word first; empty and null arguments left out.
    using Dispatcher = std::function<std::optional<PageValue>(const std::vector<std::u16string>& entries)>;

    // Registers the scheme on the context (before its first view exists) and
    // keeps the allow-list of URL patterns (WebKit's "scheme://host/path*",
    // URL-escaped). A scheme cannot be unregistered: the bridge must outlive
    // the context's views.
    PageNotifyBridge(WebKitWebContext* context, std::vector<std::string> allowList, Dispatcher dispatcher);
    ~PageNotifyBridge();
    PageNotifyBridge(const PageNotifyBridge&) = delete;
    PageNotifyBridge& operator=(const PageNotifyBridge&) = delete;

    // Installs the user script into the view's content manager and accepts
    // requests from the view.
    void Attach(WebKitWebView* view);
    // Forgets the view (before it is destroyed).
    void Detach(WebKitWebView* view);
    // A further check of the view's document URI beyond the allow-list
    // (for file:// documents: where the path leads once resolved).
    void SetDocumentCheck(std::function<bool(const char* uri)> check) { documentCheck_ = std::move(check); }

    // When set, each answer is given from an idle callback after the
    // handler returned, not from inside it (shows that a request may be
    // finished later).
    void SetAnswerLater(bool later) { answerLater_ = later; }

    // Requests refused (wrong secret, unknown view, bad body) so far.
    int Refused() const { return refused_; }
    // The per-run secret the user script carries.
    const std::string& Secret() const { return secret_; }

    // The value as the page receives it: a JSON number or a JSON string
    // (non-ASCII as \u escapes, so no charset is involved).
    static std::string ToJson(const PageValue& value);
    // Decodes the request body "s<percent-encoded text>&n&..." into the
    // entries the dispatcher gets; false when the body is malformed.
    static bool ParseBody(const std::string& body, std::vector<std::u16string>& entries);

private:
    static void OnRequest(WebKitURISchemeRequest* request, gpointer self);
    void Handle(WebKitURISchemeRequest* request);
    void Answer(WebKitURISchemeRequest* request, std::optional<PageValue> value);
    static void LogRefused(const std::vector<std::u16string>& entries, const char* uri);
    std::string UserScriptSource() const;
    bool DocumentAllowed(const char* uri) const;

    std::vector<std::string> allowList_;
    Dispatcher dispatcher_;
    std::string secret_;
    std::function<bool(const char*)> documentCheck_;
    std::vector<WebKitWebView*> views_;
    bool answerLater_ = false;
    int refused_ = 0;
};

// Calls the page function `name` of the view's top document with the texts
// as string arguments, in order; `done` gets whether the call succeeded.
void CallPageFunction(WebKitWebView* view, const std::string& name, const std::vector<std::string>& args,
                      std::function<void(bool ok, std::string error)> done);

} // namespace zeph::platform::web
