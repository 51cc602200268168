// Helpers of the tests that drive real web views under Xvfb: running the
// main loop until something holds, and running script in a view's top
// document.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace zeph::platform::web::test {

// Runs the main loop until `done` holds or the time is up (by default a
// minute: web processes under the sanitizers on a loaded machine are slow);
// `done` at the end.
inline bool RunUntil(const std::function<bool()>& done, double seconds = 60) {
    bool timedOut = false;
    guint timer = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timedOut);
    while (!done() && !timedOut)
        g_main_context_iteration(nullptr, TRUE);
    if (!timedOut)
        g_source_remove(timer);
    return done();
}

// Runs a function body in the view's top document (`arg` passed as a value
// under the name `argName`) and answers its result as text ("<null>" for
// null or undefined, "<timed out>" when no answer came in time).
inline std::string Eval(void* view, const char* body, const std::string& arg = "", const char* argName = "arg",
                        double seconds = 60) {
    struct State {
        bool done = false;
        std::string text;
    };
    auto state = std::make_shared<State>();
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", argName, g_variant_new_string(arg.c_str()));
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view), body, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
            State& s = **holder;
            GError* error = nullptr;
            JSCValue* v =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!v) {
                s.text = std::string("<error ") + error->message + ">";
                g_error_free(error);
            } else {
                if (jsc_value_is_null(v) || jsc_value_is_undefined(v)) {
                    s.text = "<null>";
                } else {
                    char* t = jsc_value_to_string(v);
                    s.text = t;
                    g_free(t);
                }
                g_object_unref(v);
            }
            s.done = true;
        },
        new std::shared_ptr<State>(state));
    // The state is shared with the callback, which may come after a time-out.
    if (!RunUntil([&] { return state->done; }, seconds))
        return "<timed out>";
    return state->text;
}

} // namespace zeph::platform::web::test
