// What a GLX surface asks of its frame-buffer configuration (no X headers:
// code above the layer includes this one).
#pragma once

#include <cstdint>

namespace zeph::platform {

struct GlxRequest {
    uint8_t colorBits = 24;
    uint8_t alphaBits = 0;
    uint8_t depthBits = 24;
    uint8_t stencilBits = 0;
    int32_t multisamples = -1; // -1: left to the driver
    bool stereo = false;
};

} // namespace zeph::platform
