// The map host control: a window of the class "Orvane.HostWnd" that a page
// holds at the place of its element, so that the floor map, which docks
// only into such windows of this process, can dock into the page. The
// window's text is the control's Title; with nothing docked it shows
// "ATL 10.00" in its middle. While it exists it is registered as a page
// dock window. UI thread.
#pragma once

#include "platform/MessageQueue.h"

#include <cstdint>
#include <memory>
#include <string>

namespace viewhost {

using zeph::platform::WindowId;

inline constexpr const char* kHostWndClass = "Orvane.HostWnd";
inline constexpr const char* kHostWndText = "ATL 10.00";

class CHostWnd {
public:
    // Made hidden at (x, y) of the main window's client area, untitled;
    // null when the window cannot be made.
    static std::unique_ptr<CHostWnd> Create(WindowId mainWindow, int32_t x, int32_t y, int32_t width,
                                            int32_t height);
    ~CHostWnd();
    CHostWnd(const CHostWnd&) = delete;
    CHostWnd& operator=(const CHostWnd&) = delete;

    WindowId Window() const { return window_; }
    // Title: the window's text (UTF-8), read from the window itself.
    std::string get_Title() const;
    void put_Title(const std::string& title);

    void Place(int32_t x, int32_t y, int32_t width, int32_t height);
    void Show(bool shown);
    void Raise();

private:
    CHostWnd() = default;
    WindowId window_ = 0;
};

} // namespace viewhost
