// The choice of a GLX frame-buffer configuration, shared by the OpenGL
// device (its own windows, pbuffers and the surface on a given window) and
// the host's render window, which must be made with a visual that the
// device's surface can then use.
#pragma once

#include <X11/Xlib.h>

#include <GL/glx.h>

#include "platform/x11/GlxRequest.h"

#include <cstdint>
#include <vector>

namespace zeph::platform {


// Red, green and blue sizes for a colour depth.
void GlxColorSizes(uint8_t bits, int& r, int& g, int& b);
int GlxConfigAttrib(Display* display, GLXFBConfig config, int attribute);

// The configuration that offers the request: among the driver's matches
// the first with exactly the asked colour, alpha, depth and stencil, else
// the closest. `visual` (not 0) keeps only configurations of that visual.
// Null when none offers it.
GLXFBConfig ChooseGlxConfig(Display* display, const GlxRequest& request, bool pbuffer, bool multisample,
                            VisualID visual);
// The plain RGBA window format closest to the request (no stereo, no
// multisampling), double-buffered where the visual has one.
GLXFBConfig ClassicGlxConfig(Display* display, const GlxRequest& request, VisualID visual);
// What a window made for the request uses: the request, without
// multisampling when that fails, else the plain format.
GLXFBConfig ChooseGlxWindowConfig(Display* display, const GlxRequest& request, bool multisample);

} // namespace zeph::platform
