/*
 * Chooses a GLX frame-buffer configuration for a request. A choice runs in two stages: an
 * attribute list lets the driver filter, then PickConfig ranks the matches by their distance from
 * the request. ChooseGlxWindowConfig relaxes the list step by step until something matches.
 * Nothing is kept between calls, and a null result means that no configuration fitted.
 */
#include "platform/x11/GlxVisual.h"

#include <cstdlib>

namespace zeph::platform {
namespace {

// Builds the list for glXChooseFBConfig. Sizes in it are minimums, while double buffering and
// stereo must match exactly, so a stereo request can leave no match at all.
std::vector<int> Attributes(const GlxRequest& request, bool pbuffer, bool samples)
{
    int r = 0, g = 0, b = 0;
    GlxColorSizes(request.colorBits, r, g, b);
    std::vector<int> a{GLX_RENDER_TYPE, GLX_RGBA_BIT,
                       GLX_DRAWABLE_TYPE, pbuffer ? GLX_PBUFFER_BIT : GLX_WINDOW_BIT,
                       GLX_RED_SIZE, r, GLX_GREEN_SIZE, g, GLX_BLUE_SIZE, b,
                       GLX_ALPHA_SIZE, request.alphaBits,
                       GLX_DEPTH_SIZE, request.depthBits,
                       GLX_STENCIL_SIZE, request.stencilBits,
                       GLX_DOUBLEBUFFER, True};
    if (!pbuffer)
        a.insert(a.end(), {GLX_X_RENDERABLE, True, GLX_STEREO, request.stereo ? True : False});
    if (samples)
        a.insert(a.end(), {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, request.multisamples});
    // GLX reads the list up to this terminator; without it the driver would run past the vector's
    // end.
    a.push_back(None);
    return a;
}

// The driver sorts "at least" matches best first; among them the first that
// has exactly the asked colour, alpha, depth and stencil wins, else the one
// closest to them, so a request for no alpha does not get an alpha channel it
// did not ask for.
GLXFBConfig PickConfig(Display* display, const std::vector<int>& attributes, const GlxRequest& request,
                       VisualID visual)
{
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes.data(), &count);
    if (!configs)
        return nullptr;
    int r = 0, g = 0, b = 0;
    GlxColorSizes(request.colorBits, r, g, b);
    GLXFBConfig best = nullptr;
    int best_cost = 0;
    for (int i = 0; i < count; ++i) {
        GLXFBConfig c = configs[i];
        // A visual of 0 turns the filter off. With a filter, configurations that have no X visual
        // are skipped too.
        if (visual) {
            XVisualInfo* vi = glXGetVisualFromFBConfig(display, c);
            const bool same = vi && vi->visualid == visual;
            if (vi)
                XFree(vi);
            if (!same)
                continue;
        }
        // For 24 colour, 0 alpha, 24 depth and 0 stencil bits, an 8/8/8 configuration with 8
        // alpha, 24 depth and 8 stencil costs 16; the same without alpha costs 8 and wins. Colour
        // counts as a sum, not per channel.
        const int cost = std::abs(GlxConfigAttrib(display, c, GLX_RED_SIZE) + GlxConfigAttrib(display, c, GLX_GREEN_SIZE) +
                                  GlxConfigAttrib(display, c, GLX_BLUE_SIZE) - (r + g + b)) +
                         std::abs(GlxConfigAttrib(display, c, GLX_ALPHA_SIZE) - request.alphaBits) +
                         std::abs(GlxConfigAttrib(display, c, GLX_DEPTH_SIZE) - request.depthBits) +
                         std::abs(GlxConfigAttrib(display, c, GLX_STENCIL_SIZE) - request.stencilBits);
        // The strict comparison leaves ties with the earlier entry, which keeps the driver's own
        // preference.
        if (!best || cost < best_cost) {
            best = c;
            best_cost = cost;
            if (cost == 0)
                break;
        }
    }
    // Frees only the array; the chosen handle belongs to GLX and stays valid.
    XFree(configs);
    return best;
}

} // namespace

// A depth of 32 gives 8 bits each, and 16 gives 5 each. As these are minimums, a 5/6/5 format
// still matches 16, at a colour cost of 1.
void GlxColorSizes(uint8_t bits, int& r, int& g, int& b)
{
    if (bits >= 24)
        r = g = b = 8;
    else if (bits >= 15)
        r = g = b = 5;
    else if (bits >= 8)
        r = 3, g = 3, b = 2;
    else
        r = g = b = 1;
}

int GlxConfigAttrib(Display* display, GLXFBConfig config, int attribute)
{
    // The call's status is not passed on; the value starts at 0 for the case where GLX writes
    // nothing.
    int value = 0;
    glXGetFBConfigAttrib(display, config, attribute, &value);
    return value;
}

GLXFBConfig ChooseGlxConfig(Display* display, const GlxRequest& request, bool pbuffer, bool multisample,
                            VisualID visual)
{
    // A multisamples value of 0 or -1 leaves the sample attributes out, so the driver's defaults
    // apply.
    const bool samples = !pbuffer && multisample && request.multisamples > 0;
    return PickConfig(display, Attributes(request, pbuffer, samples), request, visual);
}

GLXFBConfig ClassicGlxConfig(Display* display, const GlxRequest& request, VisualID visual)
{
    int r = 0, g = 0, b = 0;
    GlxColorSizes(request.colorBits, r, g, b);
    // The second pass omits the double-buffer attribute, which then accepts either kind. Alpha,
    // depth and stencil are not demanded in either pass, but PickConfig still ranks by them.
    for (const bool double_buffer : {true, false}) {
        std::vector<int> plain{GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                               GLX_RED_SIZE, r, GLX_GREEN_SIZE, g, GLX_BLUE_SIZE, b};
        if (double_buffer)
            plain.insert(plain.end(), {GLX_DOUBLEBUFFER, True});
        plain.push_back(None);
        if (GLXFBConfig config = PickConfig(display, plain, request, visual))
            return config;
    }
    return nullptr;
}

GLXFBConfig ChooseGlxWindowConfig(Display* display, const GlxRequest& request, bool multisample)
{
    GLXFBConfig config = ChooseGlxConfig(display, request, false, multisample, 0);
    // Multisampling is given up first, keeping depth, stencil and stereo as asked; only then does
    // the plain format drop those demands.
    if (!config && multisample)
        config = ChooseGlxConfig(display, request, false, false, 0);
    if (!config)
        config = ClassicGlxConfig(display, request, 0);
    return config;
}

} // namespace zeph::platform
