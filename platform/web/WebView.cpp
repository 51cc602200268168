/*
 * Hosts WebKitGTK views as child windows of a native host and ties their pages to host code.
 * InitWeb fills one process-wide state, holding the context, the notify bridge and the resource
 * handler, and views can be created only after it succeeds. Element messages from the injected
 * script pass the checks in OnElementMessage and go on to the owner's callback as reports, while
 * load events reset which document is being listened to. Work that could destroy a view from
 * inside its own callback is put off to an idle callback. The GTK view therefore outlives its
 * WebView object for a short while, and signal handlers that carry the Impl pointer must be
 * disconnected first.
 */
#include "platform/web/WebView.h"

#include "platform/DebugOutput.h"
#include "platform/gtk/GtkUi.h"
#include "platform/web/PageNotifyBridge.h"

#include <webkit2/webkit2.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

namespace zeph::platform::web {

namespace {

// The world the Back control's script lives in, apart from the page's.
constexpr const char* kBackWorld = "waymark-back";
// The same word appears in the signal detail "script-message-received::back" and in the control
// script's messageHandlers.back, so all three must change together.
constexpr const char* kBackHandler = "back";

// Process-wide state that InitWeb fills and the views read. The raw pointers are not released
// here: the scheme handler stays registered with the context, so the bridge has to stay alive too.
struct Web {
    // Doubles as the "started" flag: IsWebStarted and a repeated InitWeb look at nothing else.
    WebKitWebContext* context = nullptr;
    PageNotifyBridge* bridge = nullptr;
    ResourceHandler resources;
    // The command folders, resolved, each ending in '/'.
    std::vector<std::string> folders;
    // The user scripts' URL patterns: "res" pages and the command folders.
    std::vector<std::string> patterns;
};

// Built on first use, so there is no dependence on the order in which static objects of different
// translation units are set up.
Web& W() {
    static Web web;
    return web;
}

// Follows symbolic links and removes "." and "..". A path that does not exist gives an empty
// string, which callers must treat as "no such place" and not as a prefix, since an empty prefix
// would match every path.
std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Whether a document may use the host's commands: a "res" page, or a file
// whose resolved path lies inside one of the command folders.
bool DocumentMayCommand(const char* uri) {
    if (g_str_has_prefix(uri, "res:"))
        return true;
    // Other schemes end here, so a remote page is turned down without a look at the file system.
    if (!g_str_has_prefix(uri, "file:"))
        return false;
    // Undoes the percent-encoding, giving a plain path that can be resolved. A malformed URI gives
    // null and the document is refused.
    gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
    if (!file)
        return false;
    // The real location is compared, not the spelling: a link inside a command folder that leads
    // elsewhere resolves to its target and is refused.
    std::string path = Resolved(file);
    g_free(file);
    if (path.empty())
        return false;
    // The folders' closing '/' makes this a test of whole path components: with "/srv/maps/", the
    // file "/srv/maps/a.html" matches and "/srv/maps-old/a.html" does not.
    for (const std::string& folder : W().folders)
        if (path.compare(0, folder.size(), folder) == 0)
            return true;
    return false;
}

// Answers a "res" request with the bytes and content type from the host's resource handler. Both
// outcomes finish the request, because one left open would keep the page waiting for its resource.
void ServeResource(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<Resource> found;
    // The handler is optional in the setup, and calling an empty std::function would throw;
    // without one, each path is answered as not found.
    if (path && W().resources)
        found = W().resources(path);
    if (!found) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no resource %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Copies the body, because WebKit may read the stream after this function has returned and
    // `found` is gone.
    GBytes* bytes = g_bytes_new(found->body.data(), found->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    // The request takes its own reference to the stream, so ours is dropped right after. Giving
    // the exact size tells WebKit the length in advance.
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(found->body.size()), found->type.c_str());
    g_object_unref(stream);
}

// The map host elements' channel: its handler lives in the page's world (the
// script there gives the elements their Title), so every message carries
// the run's secret, which only the script's closure holds, and the host
// takes messages only while the view shows a local document.
constexpr const char* kElementHandler = "waymarkHostWnd";

// The page script for map host elements, into the top frame of local
// documents only. SECRET is the run's secret. Each message names its
// document instance ("doc"), so reports of a document being left behind
// are told apart from its successor's.
constexpr const char* kElementScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.waymarkHostWnd;
  if (!channel)
    return;
  var post = channel.postMessage.bind(channel);
  var secret = 'SECRET';
  var clsid = 'clsid:756ca505-083e-4083-be71-c7284d0a0683';
  var typeName = /^([a-z0-9.+-]+\/)?(x-)?viewhost\.hostwnd(\.1)?$/i;
  var ObjectElement = HTMLObjectElement, hasOwn = Object.prototype.hasOwnProperty, define = Object.defineProperty;
  var known = new Map(), titles = new WeakMap();
  var next = 1, pending = false;
  var doc = String(Math.random()).slice(2) + String(Date.now());
  var resized = typeof ResizeObserver === 'function' ? new ResizeObserver(schedule) : null;

  function send(message) {
    message.s = secret;
    message.doc = doc;
    try { post(message); } catch (e) {}
  }
  function isControl(e) {
    if (!(e instanceof ObjectElement))
      return false;
    return (e.getAttribute('classid') || '').trim().toLowerCase() === clsid ||
           typeName.test((e.getAttribute('type') || '').trim());
  }
  // Gives the element its Title (a value the page set before keeps) and a number.
  function adopt(e) {
    var state = { id: next++, sent: false };
    var initial = hasOwn.call(e, 'Title') ? e.Title : undefined;
    if (hasOwn.call(e, 'Title'))
      delete e.Title;
    define(e, 'Title', {
      configurable: true, enumerable: true,
      get: function () { return titles.has(e) ? titles.get(e) : ''; },
      set: function (v) {
        var text = String(v);
        titles.set(e, text);
        if (known.get(e) === state)
          send({ op: 'title', id: state.id, text: text });
      }
    });
    // The control's default extent (5080 HIMETRIC, 192 pixels) where the
    // page gives none; the page's style still decides.
    if (!e.hasAttribute('width'))
      e.setAttribute('width', '192');
    if (!e.hasAttribute('height'))
      e.setAttribute('height', '192');
    known.set(e, state);
    if (resized)
      resized.observe(e);
    return initial;
  }
  function scan() {
    pending = false;
    var seen = new Set();
    var list = document.getElementsByTagName('object');
    for (var i = 0; i < list.length; i++) {
      var e = list[i];
      if (!isControl(e))
        continue;
      seen.add(e);
      var state = known.get(e), initial;
      if (!state) {
        initial = adopt(e);
        state = known.get(e);
      }
      var r = e.getBoundingClientRect();
      var x = Math.round(r.left), y = Math.round(r.top);
      var w = Math.round(r.right) - x, h = Math.round(r.bottom) - y;
      var shown = w > 0 && h > 0 && e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
      if (!state.sent || state.x !== x || state.y !== y || state.w !== w || state.h !== h || state.shown !== shown) {
        state.sent = true;
        state.x = x; state.y = y; state.w = w; state.h = h; state.shown = shown;
        send({ op: 'place', id: state.id, x: x, y: y, w: w, h: h, shown: shown });
      }
      if (initial !== undefined)
        e.Title = initial;
      else if (titles.has(e) && !state.titled)
        send({ op: 'title', id: state.id, text: titles.get(e) });
      state.titled = true;
    }
    known.forEach(function (state, e) {
      if (!seen.has(e)) {
        known.delete(e);
        if (resized)
          resized.unobserve(e);
        send({ op: 'gone', id: state.id });
      }
    });
  }
  function schedule() {
    if (!pending) {
      pending = true;
      setTimeout(scan, 0);
    }
  }
  new MutationObserver(schedule).observe(document, { childList: true, subtree: true, attributes: true,
                                                    characterData: true });
  window.addEventListener('scroll', schedule, true);
  window.addEventListener('resize', schedule);
  document.addEventListener('load', schedule, true);
  document.addEventListener('transitionend', schedule, true);
  document.addEventListener('animationend', schedule, true);
  document.addEventListener('DOMContentLoaded', schedule);
  // Back from the page cache: a new instance, everything told again.
  window.addEventListener('pageshow', function (event) {
    if (!event.persisted)
      return;
    doc = String(Math.random()).slice(2) + String(Date.now());
    known.forEach(function (state) { state.sent = false; state.titled = false; });
    schedule();
  });
  schedule();
})();)JS";

} // namespace

// Must succeed before the first WebView::Create. Once the context exists, further calls return
// true and ignore their setup, so folders and handlers cannot be changed later.
bool InitWeb(WebSetup setup) {
    Web& w = W();
    if (w.context)
        return true;
    // Folders that cannot be resolved are left out, so a command folder has to exist at this
    // moment for its documents to be accepted. The root stays "/", since "//" would match no
    // resolved path.
    for (const std::string& folder : setup.commandFolders) {
        std::string resolved = Resolved(folder);
        if (!resolved.empty())
            w.folders.push_back(resolved == "/" ? resolved : resolved + "/");
    }
    // The user script goes to every document under a folder as written and
    // as resolved; the bridge then checks where the document really lies.
    std::vector<std::string> patterns = {"res:///*"};
    auto addPattern = [&](const std::string& folder) {
        std::string uri = FileUri(folder);
        if (!uri.empty())
            patterns.push_back(uri + (uri.back() == '/' ? "*" : "/*"));
    };
    // Both spellings are needed because WebKit matches the URL as it was loaded: a page opened
    // through a linked folder keeps the link's name in its URI.
    for (const std::string& folder : setup.commandFolders)
        addPattern(folder);
    for (const std::string& folder : w.folders)
        addPattern(folder);

    // Nothing of the pages is kept on disk.
    w.context = webkit_web_context_new_ephemeral();
    if (!w.context)
        return false;
    // Moved only now that the loops above are done with the setup; ServeResource reads it from the
    // shared state at each request.
    w.resources = std::move(setup.resources);
    // Kept as a copy besides the bridge's own, because Create needs the same list for the element
    // script.
    w.patterns = patterns;
    w.bridge = new PageNotifyBridge(w.context, patterns, std::move(setup.commands));
    // The patterns compare URL text alone; this check adds the resolved location, so both have to
    // agree before a command runs.
    w.bridge->SetDocumentCheck(DocumentMayCommand);
    webkit_web_context_register_uri_scheme(w.context, "res", ServeResource, nullptr, nullptr);
    // Local: remote pages cannot load it.
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(w.context), "res");
    return true;
}

bool IsWebStarted() { return W().context != nullptr; }

// Gives 0 before InitWeb, when there is no bridge to ask.
int RefusedCommands() { return W().bridge ? W().bridge->Refused() : 0; }

// Gives an empty string for a path that has no file URI, above all a relative one, since GLib
// converts absolute paths only. Special characters come out percent-encoded.
std::string FileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

// The per-view state handed to the signal handlers as their data pointer. It sits on the heap
// behind a unique_ptr, so its address stays fixed, and the destructor finds the handlers to
// disconnect by that address.
struct WebView::Impl {
    WebKitWebView* view = nullptr;
    std::function<void()> back;
    // Lets the handlers reach the owner's callbacks, which are looked up at each event, so one
    // that is set after Create still takes effect.
    WebView* owner = nullptr;
    bool dropRightClicks = false;
    // The document instance whose element reports are taken, and those
    // left behind (their late reports are dropped).
    std::string document;
    // Holds ids of document instances, not URLs, so reloading the same page is not mistaken for
    // the old one. A page back from the page cache draws a new id in the script, as its former one
    // is in here and would be dropped.
    std::set<std::string> retired;

    void Report(const PageElementReport& report) {
        if (owner->elements_)
            owner->elements_(report);
    }
    // Reached from the start of a load and from the first message of a new document, whichever
    // comes first. The empty id makes the second call do nothing, so the listener hears of each
    // departure once, through a default-built report.
    void LeaveDocument() {
        if (document.empty())
            return;
        retired.insert(document);
        document.clear();
        Report({});
    }
    void OnElementMessage(JSCValue* message);
};

namespace {

// Gives an empty string for a property that is missing or not a string, without converting it. For
// the secret, the document id and the op, that empty result leads to the message being dropped.
std::string StringProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (value && jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars ? chars : "";
        g_free(chars);
    }
    if (value)
        g_object_unref(value);
    return text;
}

// Gives 0 for anything but a number. Fractions are cut off by JavaScript's 32-bit conversion,
// though the element script sends values it has rounded already.
int32_t IntProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    const int32_t number = value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
    if (value)
        g_object_unref(value);
    return number;
}

// Follows JavaScript truthiness, so a missing property counts as false.
bool BoolProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    const bool on = value && jsc_value_to_boolean(value);
    if (value)
        g_object_unref(value);
    return on;
}

} // namespace

// Checks a message before using any of it: the view must show a document that may command, and the
// message must carry the run's secret. Then it settles which document is speaking and passes the
// content on. A message that fails is dropped without an answer.
void WebView::Impl::OnElementMessage(JSCValue* message) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!message || !jsc_value_is_object(message) || !uri || !DocumentMayCommand(uri) ||
        StringProperty(message, "s") != W().bridge->Secret())
        return;
    const std::string from = StringProperty(message, "doc");
    // Late messages of a document that was left stop here; otherwise the next test would take the
    // old page for a new one and switch back to it.
    if (from.empty() || retired.count(from))
        return;
    // The first message of a new instance makes it current. With "A" current, a message from "B"
    // retires "A", tells the listener, and is then handled as B's own; a further one from "A" is
    // dropped above.
    if (from != document) {
        LeaveDocument();
        document = from;
    }
    PageElementReport report;
    // The script numbers elements from 1 within a document, so 0 means the message had no number.
    // Ids start again in the next document, which is why the listener must forget the old ones
    // when told of the departure.
    report.id = IntProperty(message, "id");
    const std::string op = StringProperty(message, "op");
    if (op == "place") {
        report.kind = PageElementReport::Kind::Place;
        // CSS pixels from the viewport's top left corner. The script rounds the edges and
        // subtracts: a left edge of 10.6 and a right edge of 100.4 arrive as x 11 and width 89, so
        // touching elements stay in touch.
        report.x = IntProperty(message, "x");
        report.y = IntProperty(message, "y");
        report.width = IntProperty(message, "w");
        report.height = IntProperty(message, "h");
        report.shown = BoolProperty(message, "shown");
    } else if (op == "title") {
        report.kind = PageElementReport::Kind::Title;
        report.title = StringProperty(message, "text");
    } else if (op == "gone") {
        report.kind = PageElementReport::Kind::Removed;
    } else {
        return;
    }
    Report(report);
}

// Leaves the menu where text can be edited or is selected. The context-menu handler in Create
// turns this answer into WebKit's own.
bool WebView::ContextMenuAllowed(HitKind kind) {
    return kind == HitKind::Editable || kind == HitKind::Selection;
}

// Builds the view, wires its scripts and signals, and then places it in the parent window. Returns
// null before InitWeb or when a step fails. Nothing is loaded here; the scripts are in place
// before the caller's first Navigate, as they must be to run at document start.
std::unique_ptr<WebView> WebView::Create(WindowId parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                         bool shown) {
    if (!IsWebStarted())
        return nullptr;
    std::unique_ptr<WebView> self(new WebView);
    self->impl_ = std::make_unique<Impl>();
    Impl& impl = *self->impl_;
    impl.owner = self.get();
    // The context can be given only at construction. It is the one that knows the "res" and notify
    // schemes, so a view made without it could not load the host's pages.
    impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", W().context, nullptr));
    if (!impl.view)
        return nullptr;
    // A new widget has a floating reference, which the first container would take. Sinking it
    // makes the reference ours, so the view survives removal from its window until the
    // destructor's idle callback lets go.
    g_object_ref_sink(impl.view);
    // With the debugger output on, the pages' titles join it (pages under
    // test report there).
    if (const char* debug = std::getenv("ZEPH_DEBUG_OUTPUT"); debug && std::string_view(debug) == "1")
        g_signal_connect(impl.view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                             const char* title = webkit_web_view_get_title(view);
                             std::string line = std::string("Page title: ") + (title ? title : "") + "\n";
                             DebugOutput(line.c_str());
                         }),
                         nullptr);
    W().bridge->Attach(impl.view);

    // The map host elements of local documents.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(impl.view);
    {
        // WebKit expects a null-terminated array. The pointers borrow from the shared pattern
        // list, which is not changed after InitWeb.
        std::vector<const char*> allow;
        for (const std::string& pattern : W().patterns)
            allow.push_back(pattern.c_str());
        allow.push_back(nullptr);
        std::string source = kElementScript;
        // Replaces the one placeholder in the script text, six characters long; OnElementMessage
        // compares against the same bridge secret.
        source.replace(source.find("SECRET"), 6, W().bridge->Secret());
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
        webkit_user_content_manager_register_script_message_handler(manager, kElementHandler);
        g_signal_connect(manager, "script-message-received::waymarkHostWnd",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, Impl* i) {
                             // The value belongs to the result that WebKit passed in, so it is not
                             // released here.
                             i->OnElementMessage(webkit_javascript_result_get_js_value(result));
                         }),
                         &impl);
    }

    // A starting load retires the current document at once, before its successor has said
    // anything; a successor without map elements might never send a message. WebKit reports
    // FINISHED after a failed load as well, so the completion callback is no proof of success.
    g_signal_connect(impl.view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, Impl* i) {
                         if (event == WEBKIT_LOAD_STARTED)
                             i->LeaveDocument();
                         if (event == WEBKIT_LOAD_FINISHED && i->owner->complete_) {
                             const char* uri = webkit_web_view_get_uri(view);
                             i->owner->complete_(uri ? uri : "");
                         }
                     }),
                     &impl);
    // Press and release are both swallowed, so the page does not see half a click. The handlers
    // stay connected and read the flag at each event.
    for (const char* signal : {"button-press-event", "button-release-event"})
        g_signal_connect(impl.view, signal, G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, Impl* i) -> gboolean {
                             return i->dropRightClicks && event->button == GDK_BUTTON_SECONDARY;
                         }),
                         &impl);
    g_signal_connect(impl.view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer) -> gboolean {
                         HitKind kind = HitKind::Other;
                         // The order decides when several apply: selected text inside a link
                         // counts as a link and gets no menu.
                         if (webkit_hit_test_result_context_is_link(hit))
                             kind = HitKind::Link;
                         else if (webkit_hit_test_result_context_is_editable(hit))
                             kind = HitKind::Editable;
                         else if (webkit_hit_test_result_context_is_selection(hit))
                             kind = HitKind::Selection;
                         // TRUE tells WebKit that the event is dealt with and keeps its menu from
                         // opening.
                         return ContextMenuAllowed(kind) ? FALSE : TRUE;
                     }),
                     nullptr);

    // The Back control's own channel, known only in its world.
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kBackHandler, kBackWorld);
    // Both channels share one content manager; the signal's detail keeps Back clicks apart from
    // element messages.
    g_signal_connect(manager, "script-message-received::back", G_CALLBACK(+[](WebKitUserContentManager*, gpointer,
                                                                              Impl* i) {
                         // The callback is copied to the heap, so it can still run after this Impl
                         // and the std::function in it have been destroyed.
                         if (i->back) {
                             // The handler may destroy this view: run it later.
                             auto* run = new std::function<void()>(i->back);
                             g_idle_add(
                                 [](gpointer data) -> gboolean {
                                     std::unique_ptr<std::function<void()>> f(
                                         static_cast<std::function<void()>*>(data));
                                     (*f)();
                                     return G_SOURCE_REMOVE;
                                 },
                                 run);
                         }
                     }),
                     &impl);

    self->window_ = ui::AdoptHostChild(parent, impl.view, x, y, width, height);
    if (!self->window_) {
        W().bridge->Detach(impl.view);
        g_object_unref(impl.view);
        return nullptr;
    }
    if (!shown)
        ui::ShowHostChild(self->window_, false);
    return self;
}

// Cuts the ties to this object now and leaves the GTK objects to an idle callback. A page's
// command can lead here while its synchronous request is still open, and destroying the view at
// that point would pull it away beneath the running handler.
WebView::~WebView() {
    if (!impl_)
        return;
    if (impl_->view) {
        W().bridge->Detach(impl_->view);
        // The view lives on until the idle callback and could still emit signals, with impl_
        // already freed. Handlers sit on two objects, the view and its content manager, and each
        // has to be cleared. The title and context-menu handlers carry no Impl and may stay.
        g_signal_handlers_disconnect_matched(impl_->view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl_.get());
        g_signal_handlers_disconnect_matched(webkit_web_view_get_user_content_manager(impl_->view),
                                             G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl_.get());
    }
    // A page command may close the view that asked: it goes when the
    // request has been answered.
    if (window_)
        ui::ShowHostChild(window_, false);
    // Carries copies of the two handles, since the idle callback runs when this object no longer
    // exists.
    struct Gone {
        WindowId window;
        WebKitWebView* view;
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
            std::unique_ptr<Gone> gone(static_cast<Gone*>(data));
            // The window goes first, while our reference still holds the view; the reference is
            // given up last.
            if (gone->window)
                ui::DestroyHostChild(gone->window);
            if (gone->view)
                g_object_unref(gone->view);
            return G_SOURCE_REMOVE;
        },
        new Gone{window_, impl_->view});
}

void* WebView::Native() const { return impl_->view; }

void WebView::Navigate(const std::string& uri) { webkit_web_view_load_uri(impl_->view, uri.c_str()); }

// WebKit has no URI before the first load, which comes out as an empty string.
std::string WebView::Uri() const {
    const char* uri = webkit_web_view_get_uri(impl_->view);
    return uri ? uri : "";
}

void WebView::Move(int32_t x, int32_t y, int32_t width, int32_t height) { ui::MoveHostChild(window_, x, y, width, height); }

void WebView::Show(bool shown) { ui::ShowHostChild(window_, shown); }

void WebView::Raise() { ui::RaiseHostChild(window_); }

void WebView::Focus() { gtk_widget_grab_focus(GTK_WIDGET(impl_->view)); }

// Logs a failure under the function's name and then passes the outcome on; `done` may be empty.
// The name is captured by value because the result can come after this call has returned.
void WebView::CallFunction(const std::string& name, const std::vector<std::string>& args,
                           std::function<void(bool ok)> done) {
    CallPageFunction(impl_->view, name, args, [name, done = std::move(done)](bool ok, std::string error) {
        if (!ok) {
            std::string line = "Page function " + name + " failed: " + error + "\n";
            DebugOutput(line.c_str());
        }
        if (done)
            done(ok);
    });
}

namespace {

// Run in the Back control's world with `image` (empty for the button).
constexpr const char* kBackControl = R"JS(
  const body = document.body || document.getElementsByTagName('body')[0];
  if (!body)
    return false;
  const control = document.createElement(image ? 'img' : 'input');
  if (image) {
    control.src = image;
  } else {
    control.type = 'button';
    control.value = 'Back';
  }
  control.setAttribute('style',
    'width:68px;height:32px;cursor:pointer;position:fixed;top:4px;right:2px;z-index:100;');
  control.setAttribute('border', '0');
  control.title = '';
  control.addEventListener('click', () => window.webkit.messageHandlers.back.postMessage(''));
  const div = document.createElement('div');
  div.appendChild(control);
  body.appendChild(div);
  return true;
)JS";

} // namespace

// Takes effect from the next mouse event, since the handlers from Create are connected either way.
void WebView::DropRightClicks(bool on) { impl_->dropRightClicks = on; }

// Packs a picture into a data: URI, so the page can show it without access to the file. An empty
// name, an unreadable or empty file, one larger than maxBytes, or content that is not an image
// gives an empty string.
std::string WebView::ImageDataUri(const std::string& file, size_t maxBytes) {
    if (file.empty())
        return {};
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file.c_str(), &bytes, &size, nullptr))
        return {};
    std::string uri;
    gboolean uncertain = FALSE;
    // Judges by name and leading bytes together; the result is a platform content type, which
    // still has to be turned into a MIME type for the URI.
    gchar* type = g_content_type_guess(file.c_str(), reinterpret_cast<const guchar*>(bytes), size, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    if (size > 0 && size <= maxBytes && mime && g_str_has_prefix(mime, "image/")) {
        // Base64 makes four characters of three bytes, so a picture of 3000 bytes adds 4000
        // characters to the URI.
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
        uri = std::string("data:") + mime + ";base64," + encoded;
        g_free(encoded);
    }
    g_free(mime);
    g_free(type);
    g_free(bytes);
    return uri;
}

// Adds the control to the document now shown, so the page needs a body by then, and a later
// navigation removes it with the page. The callback is stored first, ready for the earliest click;
// it replaces the one from a former call.
void WebView::InjectBackControl(const std::string& imageFile, std::function<void()> onClick) {
    impl_->back = std::move(onClick);
    const std::string imageUri = ImageDataUri(imageFile);
    if (!imageFile.empty() && imageUri.empty())
        DebugOutput(("Back control: " + imageFile + " is no picture to show; a button stands in\n").c_str());
    // The entry's key becomes a variable named `image` in the script. Passing the URI as a value
    // avoids quoting it into the source.
    GVariantBuilder params;
    g_variant_builder_init(&params, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&params, "{sv}", "image", g_variant_new_string(imageUri.c_str()));
    // Must run in the world where Create registered the handler, as messageHandlers.back does not
    // exist in the page's own. The result callback uses no Impl, so it does not matter whether the
    // WebView still exists by then.
    webkit_web_view_call_async_javascript_function(
        impl_->view, kBackControl, -1, g_variant_builder_end(&params), kBackWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                // The script ran but returned false, its sign that there was no body to append to;
                // a script that threw or could not run arrives in the other branch.
                if (!jsc_value_to_boolean(value))
                    DebugOutput("Back control: the page has no body\n");
                g_object_unref(value);
            } else {
                std::string line = std::string("Back control not added: ") + (error ? error->message : "?") + "\n";
                DebugOutput(line.c_str());
                if (error)
                    g_error_free(error);
            }
        },
        nullptr);
}

} // namespace zeph::platform::web
