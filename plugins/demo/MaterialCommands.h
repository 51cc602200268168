// The material commands of the demo camera ("SETMATERIAL ..."): pages change
// the colours, transparency and texture maps of any named object, and may
// have a new base texture fitted to the proportions of the one it replaces
// by surrounding it with a blank colour.
#pragma once

#include <string>

#include "core/render/XoTexture.h"
#include "core/types/Color.h"
#include "plugins/demo/HxDemo.h"

class XoGroup;

namespace hxdemo {

struct HXDEMO_EXPORT MaterialSettings {
    bool scale_texture = false;
    zephTypes::DColor blank_colour{1.0f, 1.0f, 1.0f};

    // The text after "SETMATERIAL "; objects are looked up below the world.
    void Command(std::string argument, XoGroup* world);
};

// The new texture grown, with the blank colour around it, to the aspect of
// the old texture's power-of-two size. The answer is the new texture (left
// locked once, so that its fitted pixels stay in the cache), the old one
// when the new cannot be read, or null when the old cannot.
HXDEMO_EXPORT XoTexture* FitTextureAspect(XoTexture* old_texture, XoTexture* new_texture,
                                          const zephTypes::DColor& blank);

} // namespace hxdemo
