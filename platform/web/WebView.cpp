#include "platform/web/WebView.h"

#include "platform/DebugOutput.h"
#include "platform/gtk/GtkUi.h"
#include "platform/web/PageNotifyBridge.h"

#include <webkit2/webkit2.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace zeph::platform::web {

namespace {

// The world the Back control's script lives in, apart from the page's.
constexpr const char* kBackWorld = "waymark-back";
constexpr const char* kBackHandler = "back";

struct Web {
    WebKitWebContext* context = nullptr;
    PageNotifyBridge* bridge = nullptr;
    ResourceHandler resources;
    // The command folders, resolved, each ending in '/'.
    std::vector<std::string> folders;
};

Web& W() {
    static Web web;
    return web;
}

std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Whether a document may use the host's commands: a "res" page, or a file
// whose resolved path lies inside one of the command folders.
bool DocumentMayCommand(const char* uri) {
    if (g_str_has_prefix(uri, "res:"))
        return true;
    if (!g_str_has_prefix(uri, "file:"))
        return false;
    gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
    if (!file)
        return false;
    std::string path = Resolved(file);
    g_free(file);
    if (path.empty())
        return false;
    for (const std::string& folder : W().folders)
        if (path.compare(0, folder.size(), folder) == 0)
            return true;
    return false;
}

void ServeResource(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<Resource> found;
    if (path && W().resources)
        found = W().resources(path);
    if (!found) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no resource %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(found->body.data(), found->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(found->body.size()), found->type.c_str());
    g_object_unref(stream);
}

} // namespace

bool InitWeb(WebSetup setup) {
    Web& w = W();
    if (w.context)
        return true;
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
    for (const std::string& folder : setup.commandFolders)
        addPattern(folder);
    for (const std::string& folder : w.folders)
        addPattern(folder);

    // Nothing of the pages is kept on disk.
    w.context = webkit_web_context_new_ephemeral();
    if (!w.context)
        return false;
    w.resources = std::move(setup.resources);
    w.bridge = new PageNotifyBridge(w.context, patterns, std::move(setup.commands));
    w.bridge->SetDocumentCheck(DocumentMayCommand);
    webkit_web_context_register_uri_scheme(w.context, "res", ServeResource, nullptr, nullptr);
    // Local: remote pages cannot load it.
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(w.context), "res");
    return true;
}

bool IsWebStarted() { return W().context != nullptr; }

int RefusedCommands() { return W().bridge ? W().bridge->Refused() : 0; }

std::string FileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

struct WebView::Impl {
    WebKitWebView* view = nullptr;
    std::function<void()> back;
    WebView* owner = nullptr;
};

bool WebView::ContextMenuAllowed(HitKind kind) {
    return kind == HitKind::Editable || kind == HitKind::Selection;
}

std::unique_ptr<WebView> WebView::Create(WindowId parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                         bool shown) {
    if (!IsWebStarted())
        return nullptr;
    std::unique_ptr<WebView> self(new WebView);
    self->impl_ = std::make_unique<Impl>();
    Impl& impl = *self->impl_;
    impl.owner = self.get();
    impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", W().context, nullptr));
    if (!impl.view)
        return nullptr;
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

    g_signal_connect(impl.view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, Impl* i) {
                         if (event == WEBKIT_LOAD_FINISHED && i->owner->complete_) {
                             const char* uri = webkit_web_view_get_uri(view);
                             i->owner->complete_(uri ? uri : "");
                         }
                     }),
                     &impl);
    g_signal_connect(impl.view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer) -> gboolean {
                         HitKind kind = HitKind::Other;
                         if (webkit_hit_test_result_context_is_link(hit))
                             kind = HitKind::Link;
                         else if (webkit_hit_test_result_context_is_editable(hit))
                             kind = HitKind::Editable;
                         else if (webkit_hit_test_result_context_is_selection(hit))
                             kind = HitKind::Selection;
                         return ContextMenuAllowed(kind) ? FALSE : TRUE;
                     }),
                     nullptr);

    // The Back control's own channel, known only in its world.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(impl.view);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kBackHandler, kBackWorld);
    g_signal_connect(manager, "script-message-received::back", G_CALLBACK(+[](WebKitUserContentManager*, gpointer,
                                                                              Impl* i) {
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

WebView::~WebView() {
    if (!impl_)
        return;
    if (impl_->view) {
        W().bridge->Detach(impl_->view);
        g_signal_handlers_disconnect_matched(impl_->view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl_.get());
        g_signal_handlers_disconnect_matched(webkit_web_view_get_user_content_manager(impl_->view),
                                             G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl_.get());
    }
    // A page command may close the view that asked: it goes when the
    // request has been answered.
    if (window_)
        ui::ShowHostChild(window_, false);
    struct Gone {
        WindowId window;
        WebKitWebView* view;
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
            std::unique_ptr<Gone> gone(static_cast<Gone*>(data));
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

std::string WebView::Uri() const {
    const char* uri = webkit_web_view_get_uri(impl_->view);
    return uri ? uri : "";
}

void WebView::Move(int32_t x, int32_t y, int32_t width, int32_t height) { ui::MoveHostChild(window_, x, y, width, height); }

void WebView::Show(bool shown) { ui::ShowHostChild(window_, shown); }

void WebView::Raise() { ui::RaiseHostChild(window_); }

void WebView::Focus() { gtk_widget_grab_focus(GTK_WIDGET(impl_->view)); }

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

void WebView::InjectBackControl(const std::string& imageUri, std::function<void()> onClick) {
    impl_->back = std::move(onClick);
    GVariantBuilder params;
    g_variant_builder_init(&params, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&params, "{sv}", "image", g_variant_new_string(imageUri.c_str()));
    webkit_web_view_call_async_javascript_function(
        impl_->view, kBackControl, -1, g_variant_builder_end(&params), kBackWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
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
