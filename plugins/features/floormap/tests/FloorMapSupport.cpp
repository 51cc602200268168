/*
 * Gives the tests things to paint on and look at: Cairo image surfaces, temporary folders,
 * converted bitmaps and plain X windows. The window helpers share one X connection, opened on
 * first use and kept for the whole process, and they sync after creating or destroying a window so
 * that other connections see the change. Grab joins both halves: it copies a window's pixels into
 * a Surface, saves it and returns it.
 */
#include "plugins/features/floormap/tests/FloorMapSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <stdlib.h>

#include "framework/HxMessages.h"

namespace floormaptest {
namespace {

Display* TestDisplay()
{
    // A null result is kept as well, so a run without a display does not try again.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

Surface::Surface(int width, int height) : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)) {}

Surface::~Surface()
{
    // Null in a Surface that was moved from; the new owner destroys the image.
    if (surface_)
        cairo_surface_destroy(surface_);
}

int Surface::Width() const { return cairo_image_surface_get_width(surface_); }
int Surface::Height() const { return cairo_image_surface_get_height(surface_); }

void Surface::Fill(Rgb colour) { Rectangle(0, 0, Width(), Height(), colour); }

void Surface::Rectangle(int x, int y, int w, int h, Rgb colour)
{
    cairo_t* cr = cairo_create(surface_);
    // Cairo takes each channel as 0 to 1, so 51 becomes 0.2.
    cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
}

void Surface::Save(const std::string& name) const
{
    std::error_code ignored;
    std::filesystem::create_directories(ZEPH_SCREENSHOT_DIR, ignored);
    cairo_surface_write_to_png(surface_, (std::filesystem::path(ZEPH_SCREENSHOT_DIR) / (name + ".png")).c_str());
}

Rgb Pixel(cairo_surface_t* surface, int x, int y)
{
    // Pending drawing must reach the image memory before it is read directly.
    cairo_surface_flush(surface);
    // Rows lie a stride apart, which may be more than four bytes times the width.
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
    // RGB24 keeps a pixel in one native 32-bit word with an unused top byte: 0x00C81E1E reads as
    // (200, 30, 30).
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

TempFolder::TempFolder()
{
    // mkdtemp writes the folder's real name over the six X, so it needs a writable buffer. If it
    // fails, path stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "floormap-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

bool Convert(const std::string& arguments, const std::filesystem::path& out)
{
    // The output format is the last argument's prefix ("BMP3:").
    const std::string command = "convert " + arguments + "'" + out.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(out);
}

ZEPH_IMPLEMENT_CLASS(TextRecorder, HxUserInputHandler, "Text recorder", "HxFeatures Test")

bool TextRecorder::OnInput(int32_t id, const void* data)
{
    // The text is copied, so the sender's buffer may go away after the call. Returning false
    // leaves the message unclaimed.
    if (id == HXMSG_TEXT && data)
        heard.emplace_back(static_cast<const char*>(data));
    return false;
}

HostWindow::HostWindow(int x, int y, int width, int height, uint32_t parent)
{
    Display* display = TestDisplay();
    // id_ stays 0 without a display, and Destroy then does nothing.
    if (!display)
        return;
    const ::Window under = parent ? parent : DefaultRootWindow(display);
    const ::Window window = XCreateSimpleWindow(display, under, x, y, static_cast<unsigned>(width),
                                                static_cast<unsigned>(height), 0, 0, 0x202020);
    XStoreName(display, window, "Orvane.HostWnd");
    XClassHint hint{const_cast<char*>("Orvane.HostWnd"), const_cast<char*>("Orvane.HostWnd")};
    XSetClassHint(display, window, &hint);
    XMapWindow(display, window);
    XSync(display, False);
    id_ = static_cast<uint32_t>(window);
}

HostWindow::~HostWindow() { Destroy(); }

void HostWindow::Destroy()
{
    // The id is cleared below, so an explicit Destroy followed by the destructor destroys the
    // window once.
    if (id_ == 0)
        return;
    XDestroyWindow(TestDisplay(), id_);
    XSync(TestDisplay(), False);
    id_ = 0;
}

uint32_t MakeTitledChild(uint32_t parent, const char* title)
{
    Display* display = TestDisplay();
    const ::Window window = XCreateSimpleWindow(display, parent, 0, 0, 10, 10, 0, 0, 0);
    XStoreName(display, window, title);
    XSync(display, False);
    return static_cast<uint32_t>(window);
}

std::vector<std::string> ChildTitles(uint32_t window)
{
    std::vector<std::string> titles;
    Display* display = TestDisplay();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!display || !XQueryTree(display, window, &root, &parent, &children, &count))
        return titles;
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        // A child without a title adds an empty string, which keeps one entry for each child.
        if (XFetchName(display, children[i], &name) && name) {
            titles.emplace_back(name);
            XFree(name);
        } else {
            titles.emplace_back();
        }
    }
    if (children)
        XFree(children);
    return titles;
}

Surface Grab(uint32_t window, const std::string& name)
{
    Display* display = TestDisplay();
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    Surface picture(attributes.width, attributes.height);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image) {
        // Cairo wants a flush before its memory is written from outside and a mark_dirty
        // afterwards.
        cairo_surface_flush(picture.get());
        unsigned char* data = cairo_image_surface_get_data(picture.get());
        const int stride = cairo_image_surface_get_stride(picture.get());
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        cairo_surface_mark_dirty(picture.get());
        XDestroyImage(image);
    }
    picture.Save(name);
    return picture;
}

} // namespace floormaptest
