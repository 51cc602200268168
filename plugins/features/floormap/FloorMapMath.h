// The floor map's arithmetic, apart from windows and scene: the calibration
// file, world <-> bitmap pixels, the zoom and pan of the map control, the
// slider's thumb and value, and window ids written in texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/features/HxFeatures.h"

namespace hxfeatures::floormap {

// World x and z (times 1000) at the bitmap's edges; all 0 without a file.
struct Calibration {
    float a = 0.0f; // x at the left edge
    float c = 0.0f; // with d, the z extent
    float b = 0.0f; // with a, the x extent
    float d = 0.0f; // z at the bottom edge
};

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

// Four lines, a, c, b, d; a line that is no number counts 0; lines end with
// CR, LF, CR LF or LF CR and are read up to 255 characters.
HXFEATURES_EXPORT Calibration ParseCalibration(std::string_view text);
// The file's calibration; all 0 for a missing or unreadable file.
HXFEATURES_EXPORT Calibration ReadCalibration(const std::string& path);

// World (x, z) to bitmap pixel, for a bitmap of w x h.
HXFEATURES_EXPORT Point WorldToMapPixel(const Calibration& cal, int32_t w, int32_t h, float x, float z);
// Bitmap pixel to world (x, z); the fractions are 0 for an empty bitmap.
HXFEATURES_EXPORT Point MapPixelToWorld(const Calibration& cal, int32_t w, int32_t h, float px, float py);

inline constexpr int32_t kSliderMaximum = 100;
inline constexpr int32_t kSliderThumbWidth = 20;
inline constexpr int32_t kSliderHeight = 8;

// The zoom at which the bitmap covers the control (1 without either).
HXFEATURES_EXPORT float FitZoom(int32_t control_w, int32_t control_h, int32_t bitmap_w, int32_t bitmap_h);
// The zoom for a slider value: from the fit zoom at 0 to 4 at the maximum.
HXFEATURES_EXPORT float SliderZoom(float fit, int32_t value, int32_t maximum);

// Where bitmap pixel (0, 0) lands on the control so that the own position
// `own` stays in view without a margin beyond the bitmap.
HXFEATURES_EXPORT Point MapOrigin(int32_t control_w, int32_t control_h, float zoom, int32_t bitmap_w,
                                  int32_t bitmap_h, Point own);

// The thumb's left edge, and the value for a mouse x (0 when the slider is
// too narrow for its thumb).
HXFEATURES_EXPORT int32_t SliderThumbLeft(int32_t width, int32_t height, int32_t value, int32_t maximum);
HXFEATURES_EXPORT int32_t SliderValueAt(int32_t x, int32_t width, int32_t height, int32_t maximum);
// The slider after a wheel turn (120 a notch, toward zero), clamped.
HXFEATURES_EXPORT int32_t SliderAfterWheel(int32_t value, int32_t delta, int32_t maximum);

// An X window id written as an unsigned 32-bit decimal (blanks around it
// allowed); nothing for anything else.
HXFEATURES_EXPORT std::optional<uint32_t> ParseWindowId(std::string_view text);

} // namespace hxfeatures::floormap
