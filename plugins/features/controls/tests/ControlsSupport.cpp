/*
 * Gives the tests a real X window with a movable pointer, a throwaway folder, images made by an
 * outside program and a passive listener. Set-up failures are not thrown but left as a zero id, an
 * empty path or a false result, which callers have to check. The window has its own display
 * connection and is registered as program input for as long as it exists.
 */
#include "plugins/features/controls/tests/ControlsSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>

#include "framework/HxMessages.h"
#include "framework/user/HxUser.h"
#include "platform/WindowInput.h"

namespace controlstest {

TestWindow::TestWindow(int32_t width, int32_t height)
{
    Display* display = XOpenDisplay(nullptr);
    display_ = display;
    if (!display)
        return;
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving, resizing or decorating the window, so its pixels stay
    // where the tests expect them.
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    // Waits until the server has created and mapped the window, since other connections are going
    // to use its id.
    XSync(display, False);
    id_ = static_cast<uint32_t>(window);
    zeph::platform::RegisterInputWindow(id_);
}

TestWindow::~TestWindow()
{
    auto* display = static_cast<Display*>(display_);
    if (!display)
        return;
    zeph::platform::UnregisterInputWindow(id_);
    XDestroyWindow(display, id_);
    XCloseDisplay(display);
}

void TestWindow::MovePointer(int32_t x, int32_t y)
{
    auto* display = static_cast<Display*>(display_);
    if (!display)
        return;
    XWarpPointer(display, None, id_, 0, 0, 0, 0, x, y);
    XSync(display, False);
}

TempFolder::TempFolder()
{
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "osk-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        path = pattern;
}

TempFolder::~TempFolder()
{
    // With an error code remove_all reports failures there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

bool Convert(const std::string& arguments, const std::filesystem::path& out)
{
    const std::string command = "convert " + arguments + " '" + out.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(out);
}

} // namespace controlstest

ZEPH_IMPLEMENT_CLASS(EventRecorder, HxUserInputHandler, "Event recorder", "HxCore Test")

bool EventRecorder::OnInput(int32_t id, const void* data)
{
    const long code = static_cast<long>(HxEventCode(data));
    if (id == HXMSG_TEXT && data)
        heard.push_back(std::string("TEXT ") + static_cast<const char*>(data) + " as " +
                        HxOriginName(GetUser()->GetOrigin()));
    else if (id == HXEV_BUTTONDOWN)
        heard.push_back("DOWN " + std::to_string(code));
    else if (id == HXEV_BUTTONUP)
        heard.push_back("UP " + std::to_string(code));
    else if (id == HXEV_KEYDOWN)
        heard.push_back("KEYDOWN " + std::to_string(code));
    else if (id == HXEV_KEYUP)
        heard.push_back("KEYUP " + std::to_string(code));
    return false;
}
