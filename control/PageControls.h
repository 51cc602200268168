// The map host controls of one web view: a CHostWnd for each map host
// element its page reports, laid over the view at the element's place and
// cut to the view's rectangle. A control's window is made when its element
// is first shown (in page order when a page shows several at once), hidden
// with the element or the view, and destroyed with the element, when the
// document goes and with this object. Page content cannot draw over a
// control, and CSS transforms do not apply to it. UI thread.
#pragma once

#include "control/HostWnd.h"
#include "platform/web/WebView.h"

#include <map>

namespace viewhost {

class PageControls {
public:
    // The view at (x, y) of the main window's client area.
    PageControls(WindowId mainWindow, int32_t x, int32_t y, int32_t width, int32_t height);
    ~PageControls();
    PageControls(const PageControls&) = delete;
    PageControls& operator=(const PageControls&) = delete;

    void Apply(const zeph::platform::web::PageElementReport& report);
    // Destroys every control (the document went).
    void Clear();
    void SetViewShown(bool shown);
    // Puts the controls back above the view after it was raised.
    void Raise();

    // The control of an element, null while it has no window (tests).
    const CHostWnd* Control(int32_t id) const;

private:
    struct Element {
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool shown = false;
        std::string title;
        std::unique_ptr<CHostWnd> control;
    };
    void Layout(Element& element);

    WindowId main_;
    int32_t x_, y_, width_, height_;
    bool viewShown_ = true;
    std::map<int32_t, Element> elements_;
};

} // namespace viewhost
