// Painting the floor map's control and zoom slider onto a Cairo image
// surface, from a description of what is to be seen: no window or scene is
// needed, so that the windows copy the result to the screen and the tests
// read its pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/features/HxFeatures.h"
#include "plugins/features/floormap/FloorMapMath.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace hxfeatures::floormap {

struct MapMarker {
    Point at;          // bitmap pixel
    float az = 0.0f;   // the avatar's azimuth (radians)
    std::string name;  // underscores are drawn as blanks
    bool own = false;  // yellow with the brighter cone, else white
};

struct MapPicture {
    // The map (an ARGB32 image surface), or null: "No map loaded".
    cairo_surface_t* map = nullptr;
    float zoom = 1.0f;
    // The map already stretched to `zoom` (ScaleMap), or null: stretching
    // a large plan costs far more than a frame should, so the windows keep
    // it from one frame to the next.
    cairo_surface_t* scaled = nullptr;
    // The own avatar's bitmap pixel, kept in view.
    Point own;
    // Drawn in this order; the own marker belongs last.
    std::vector<MapMarker> markers;
};

// Another session member's avatar as the visualisation handler lists it.
struct OtherAvatar {
    MapMarker marker;
    float y = 0.0f; // world height
    bool loaded = true;
};

// The loaded avatars on the own floor (height within 2.54 of `own_y`)
// join the picture's markers in white.
HXFEATURES_EXPORT void AddOtherMarkers(MapPicture& picture, float own_y, const std::vector<OtherAvatar>& others);

inline constexpr uint8_t kBackground[3] = {80, 116, 142};

// The control's picture, the size of the (ARGB32 or RGB24) image surface.
HXFEATURES_EXPORT void PaintMapControl(cairo_surface_t* target, const MapPicture& picture);

// The map stretched to the zoom (smoothly), its size rounded; null for no
// map or a size beyond what an image surface holds.
HXFEATURES_EXPORT cairo_surface_t* ScaleMap(cairo_surface_t* map, float zoom);

// The slider's picture (background, frame and thumb) at the context's
// origin, w x h.
HXFEATURES_EXPORT void PaintSlider(cairo_t* cr, int32_t w, int32_t h, int32_t value, int32_t maximum, bool enabled);

// The map bitmap's pixels as an image surface (rows top-down, a pixel in
// memory blue, green, red, alpha); null for an empty one.
HXFEATURES_EXPORT cairo_surface_t* MapSurfaceFromPixels(const uint32_t* pixels, int32_t w, int32_t h);

} // namespace hxfeatures::floormap
