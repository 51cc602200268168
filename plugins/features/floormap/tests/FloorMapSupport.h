// What the floor map's tests share: image surfaces read by pixel and kept
// as PNG files, folders with plans made by ImageMagick, a handler that
// writes down the texts the user is sent, and windows of class
// "Orvane.HostWnd" made on the test's own X connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "framework/user/HxUserInputHandler.h"

typedef struct _cairo_surface cairo_surface_t;

namespace floormaptest {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// An RGB24 image surface.
class Surface {
public:
    Surface(int width, int height);
    ~Surface();
    Surface(Surface&& other) noexcept : surface_(other.surface_) { other.surface_ = nullptr; }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    cairo_surface_t* get() const { return surface_; }
    int Width() const;
    int Height() const;
    void Fill(Rgb colour);
    void Rectangle(int x, int y, int w, int h, Rgb colour);
    // Kept as <screenshots>/<name>.png.
    void Save(const std::string& name) const;

private:
    cairo_surface_t* surface_;
};

Rgb Pixel(cairo_surface_t* surface, int x, int y);

struct TempFolder {
    TempFolder();
    ~TempFolder();
    std::filesystem::path path;
};

// ImageMagick's convert with the arguments, writing `out`.
bool Convert(const std::string& arguments, const std::filesystem::path& out);

ZEPH_CLASS_DESC(TextRecorder)
class TextRecorder : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(TextRecorder)
    bool OnInput(int32_t id, const void* data) override;
    std::vector<std::string> heard;
};

// A mapped window of the test's own X connection with the title and class
// "Orvane.HostWnd", at (x, y) of the screen or of `parent`.
class HostWindow {
public:
    HostWindow(int x, int y, int width, int height, uint32_t parent = 0);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    uint32_t Id() const { return id_; }
    void Destroy();

private:
    uint32_t id_ = 0;
};

// A child window of `parent` with the title, made on the test's connection.
uint32_t MakeTitledChild(uint32_t parent, const char* title);
// The titles of the window's children.
std::vector<std::string> ChildTitles(uint32_t window);
// The window's picture (what the screen shows there), kept as a PNG.
Surface Grab(uint32_t window, const std::string& name);

} // namespace floormaptest
