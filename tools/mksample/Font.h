// The HUD's bitmap font "ShadowFont128": a 128 x 128 picture with alpha of
// 100 glyphs, character codes 32 to 131 (Windows-1252 above 127), in a grid
// of 10 x 10 cells of 12 pixels (0.09375 of the side) filled down the
// columns first (code c in column (c - 32) / 10, row (c - 32) % 10): white
// glyphs of Liberation Sans with a dark shadow one pixel down and right,
// transparent around them, drawn with Pango and Cairo. The message HUD and
// the 3D texts load it by name through the texture path.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/types/DBitmap.h"

namespace mksample {

inline constexpr const char* kFontFile = "ShadowFont128.tga";
inline constexpr int kFontSide = 128;
inline constexpr int kFontCell = 12;

// The font's picture; null when Cairo cannot make a surface.
std::unique_ptr<zephTypes::DBitmap> MakeShadowFont();

// Writes it as a Targa file with alpha into the folder.
bool WriteFont(const std::filesystem::path& folder, std::string& error);

} // namespace mksample
