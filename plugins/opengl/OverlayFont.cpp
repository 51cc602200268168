/*
 * Renders 256 glyphs into one bitmap and turns it into a texture and a run of display lists, so
 * that text can be drawn with one list per character. Build runs the whole path: it releases the
 * old state, has RenderAtlas find a face and draw it, then makes the texture and the lists. The
 * lists and TextWidth use the same advances, so drawn and measured widths agree.
 */
#include "plugins/opengl/OverlayFont.h"

#include <GL/glew.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>

#include "core/render/XoTexture.h"
#include "plugins/opengl/GLLog.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace rtgl {

namespace {

// The file and face index of the best match for a bold "Arial".
bool FindFace(std::string& file, int& index)
{
    // The process's shared configuration: loaded once, kept by fontconfig.
    if (!FcInit())
        return false;
    // Null makes the fontconfig calls below use the current shared configuration.
    FcConfig* config = nullptr;
    bool found = false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial:bold"));
    if (pattern) {
        // Both substitutions have to come before the match: they apply the configured rules and
        // fill in what the pattern leaves open.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                // Copied now, because path points into match, which is destroyed below.
                file = reinterpret_cast<const char*>(path);
                index = 0;
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                found = true;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return found;
}

} // namespace

OverlayFont::OverlayFont() = default;

OverlayFont::~OverlayFont() = default;

XoTexture* OverlayFont::GetTexture() const { return texture_.get(); }

std::unique_ptr<DBitmap> OverlayFont::RenderAtlas(int32_t advances[256])
{
    // A code whose glyph does not load keeps this advance of 7 pixels and an empty cell.
    std::fill(advances, advances + 256, kCell / 2);
    std::string file;
    int index = 0;
    if (!FindFace(file, index))
        return nullptr;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) {
        FT_Done_FreeType(library);
        return nullptr;
    }
    // A cell height of 14 pixels: ascent and descent together.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    // FreeType sizes are in 1/64 pixel: 14 << 6 is 896.
    request.height = kCell << 6;
    FT_Request_Size(face, &request);
    const int32_t ascent = static_cast<int32_t>(face->size->metrics.ascender >> 6);

    auto atlas = std::make_unique<DBitmap>();
    if (!atlas->Create(kAtlas, kAtlas, Color32(0x00000000u))) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return nullptr;
    }
    for (int32_t code = 0; code < 256; ++code) {
        // Latin-1 codes equal their Unicode values, so no table is needed. A code the face lacks
        // gives glyph 0, its missing-character sign.
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        // Also in 1/64 pixel, with one pixel added: 448 gives 7 + 1 = 8.
        advances[code] = static_cast<int32_t>(slot->advance.x >> 6) + 1;
        // Sixteen cells a row: code 65 is in column 1, row 4, so its cell starts at 14, 56.
        const int32_t cell_x = (code % 16) * kCell;
        const int32_t cell_y = (code / 16) * kCell;
        const FT_Bitmap& bm = slot->bitmap;
        for (int32_t row = 0; row < static_cast<int32_t>(bm.rows); ++row) {
            // bitmap_top counts up from the baseline: with an ascent of 11 and a top of 9 the
            // glyph starts at row 2. Pixels outside the cell are cut, or they would show up in a
            // neighbour's.
            const int32_t y = ascent - slot->bitmap_top + row;
            if (y < 0 || y >= kCell)
                continue;
            for (int32_t col = 0; col < static_cast<int32_t>(bm.width); ++col) {
                const int32_t x = slot->bitmap_left + col;
                if (x < 0 || x >= kCell)
                    continue;
                const uint8_t v = bm.buffer[row * bm.pitch + col];
                // White on black; the alpha is taken from the red byte.
                atlas->SetPixel(cell_x + x, cell_y + y, Color32(v, v, v, v));
            }
        }
    }
    atlas->SetAlpha(true);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return atlas;
}

bool OverlayFont::Build(const GLLog& log)
{
    // Lets Build be called again; if no atlas can be made, the font is left without texture and
    // lists.
    Release();
    auto atlas = RenderAtlas(advances_);
    if (!atlas) {
        log.Debug("GL: no font for the statistics overlay.");
        return false;
    }
    texture_ = new XoTexture("rtgl's font");
    texture_->SetData(std::move(atlas));
    texture_->SetFiltered(false);
    texture_->SetACG(texture_->GetAlphaQuality(), 0, false);
    texture_->RegisterWithService();

    list_base_ = glGenLists(256);
    const float step = static_cast<float>(kCell) / kAtlas;
    for (int32_t code = 0; code < 256; ++code) {
        const float u0 = (code % 16) * step;
        const float v0 = (code / 16) * step;
        // List number is base plus code, so a string's bytes can be passed to glCallLists once the
        // list base is set.
        glNewList(list_base_ + static_cast<GLuint>(code), GL_COMPILE);
        glBegin(GL_QUADS);
        glTexCoord2f(u0, v0);
        glVertex2i(0, 0);
        glTexCoord2f(u0, v0 + step);
        glVertex2i(0, kCell);
        glTexCoord2f(u0 + step, v0 + step);
        glVertex2i(kCell, kCell);
        glTexCoord2f(u0 + step, v0);
        glVertex2i(kCell, 0);
        glEnd();
        // The shift stays in the current matrix and places the next character, so whoever draws
        // text has to restore the matrix afterwards.
        glTranslatef(static_cast<float>(advances_[code]), 0.0f, 0.0f);
        glEndList();
    }
    return true;
}

void OverlayFont::Release()
{
    // 0 is never a valid list, so it marks that there is nothing to delete.
    if (list_base_) {
        glDeleteLists(list_base_, 256);
        list_base_ = 0;
    }
    if (texture_) {
        texture_->UnregisterWithService();
        texture_ = nullptr;
    }
}

int32_t OverlayFont::TextWidth(const char* text) const
{
    int32_t width = 0;
    // Null and empty text both give 0. The cast keeps codes above 127 from becoming negative
    // indices.
    for (const char* p = text; p && *p; ++p)
        width += advances_[static_cast<unsigned char>(*p)];
    return width;
}

} // namespace rtgl
