// The font of the statistics overlay: the 256 character codes (Latin-1) of a
// bold sans-serif face drawn white into 14 x 14 cells of a 256 x 256 atlas,
// kept as a texture named "rtgl's font" with one display list per code that
// draws the code's cell and moves on by its advance. FreeType renders the
// glyphs; fontconfig picks the face ("Arial", which Liberation Sans stands
// in for).
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/StrongPtr.h"
#include "core/types/DBitmap.h"

class XoTexture;
class rtGL_TextureCacheClass;

namespace rtgl {

class GLLog;

class OverlayFont {
public:
    static constexpr int32_t kCell = 14;
    static constexpr int32_t kAtlas = 256;
    static constexpr int32_t kLineHeight = 14;

    OverlayFont();
    ~OverlayFont();

    // The atlas as a 32-bit bitmap whose alpha is the glyph coverage, and
    // the advance of every code; null when no face can be found.
    static std::unique_ptr<zephTypes::DBitmap> RenderAtlas(int32_t advances[256]);

    // Atlas, texture and display lists; needs the device's context current.
    bool Build(const GLLog& log);
    // Deletes the display lists and lets go of the texture.
    void Release();

    XoTexture* GetTexture() const;
    uint32_t GetListBase() const { return list_base_; }
    int32_t GetAdvance(unsigned char code) const { return advances_[code]; }
    // Pixels a line of text takes.
    int32_t TextWidth(const char* text) const;

private:
    StrongPtr<XoTexture> texture_;
    uint32_t list_base_ = 0;
    int32_t advances_[256] = {};
};

} // namespace rtgl
