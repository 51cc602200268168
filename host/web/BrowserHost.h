// BrowserHost: one HTML panel of the main window, a web view at a rectangle
// of the main window's client area. "Document complete" is the top
// document's end of loading; each panel acts on its own host's.
#pragma once

#include "control/PageControls.h"
#include "platform/MessageQueue.h"
#include "platform/web/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace waymark {

using zeph::platform::WindowId;

struct BrowserHost {
    enum State : uint16_t { kNone = 0, kReady = 1, kDestroyed = 2 };

    std::unique_ptr<zeph::platform::web::WebView> view;
    // The map host controls of the page shown.
    std::unique_ptr<viewhost::PageControls> controls;
    WindowId parent = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint16_t state = kNone;
    bool created = false;
    bool shown = false;
    // The current URL with "file://" removed.
    std::string url;
    // The panel's work when its top document completed (the URI as loaded).
    std::function<void(BrowserHost& host, const std::string& uri)> onComplete;
};

// Makes the web view, shown or hidden; false when that fails (the caller
// then destroys the host).
bool BrowserCreate(BrowserHost& host, bool shown);
void BrowserNavigate(BrowserHost& host, const std::string& url);
// Shows or hides the view with its page's map host controls.
void BrowserShow(BrowserHost& host, bool shown);
// Puts the view on top of its siblings, its controls above it.
void BrowserRaise(BrowserHost& host);
void BrowserDestroy(BrowserHost& host);

} // namespace waymark
