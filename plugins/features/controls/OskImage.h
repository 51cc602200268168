// What the on-screen controls share: an image loaded as a texture and
// colour-keyed on its top-left pixel when it has no alpha, the quad that
// shows it in pixels from the bottom left of the view (screen-space 2D,
// standard alpha blending), and the faces drawn over a user's view.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/types/Color.h"

class HxUser;
class XoGroup;

namespace hxfeatures {

// The texture of the file through the texture service, at least 4 x 4
// pixels; an image without alpha (alpha quality 0) is keyed: every pixel of
// the top-left pixel's colour becomes clear, every other opaque, and the
// alpha quality becomes 1. Null when the file gives no such image.
StrongPtr<XoTexture> LoadKeyedImage(const char* file);

// Removes the face's children and puts one quad of the texture's size
// under it, its corners at (0, 0) and (w, h) in pixels, in the colour.
// False (and no quad) when the texture has no bitmap.
bool BuildImageQuad(XoGroup* face, XoTexture* texture, const zephTypes::DColorA& colour, int32_t& width,
                    int32_t& height);

// Faces drawn over a user's view, in the drawables of its spectator's
// viewport. It follows the user's life: a handler keeps its user link after
// it is taken off the user, and that user may be gone when the handler goes.
class ViewOverlay {
public:
    // Adds the face as an overlay (last pass); nothing without a spectator.
    void Add(HxUser* user, XoGroup* face);
    // Takes the face off the viewport; nothing once the user is gone.
    void Remove(XoGroup* face);

private:
    SafePtr<HxUser> user_;
};

} // namespace hxfeatures
