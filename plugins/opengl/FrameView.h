// The link between the render protocol's records and the pipeline: a render
// context's viewport and camera turned into the pipeline's view record, and
// the viewport's background picture shown over the surface.
#pragma once

#include "plugins/opengl/RenderPipeline.h"

class DRenderContext;
class XoOpenGLRenderer;
class XoTexture;

namespace rtgl {

// False when the context has no viewport.
bool MakeFrameView(DRenderContext& context, FrameView& view);
// Shows the picture's bitmap over the whole surface (a copy is resampled).
void ShowBackground(XoOpenGLRenderer& renderer, XoTexture* picture);

} // namespace rtgl
