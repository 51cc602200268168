#include "plugins/opengl/FrameView.h"

#include "core/render/DRenderContext.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"
#include "plugins/opengl/XoOpenGLRenderer.h"

namespace rtgl {

bool MakeFrameView(DRenderContext& context, FrameView&)
{
    // Filled from the viewport once viewports exist.
    return context.viewport != nullptr && false;
}

void ShowBackground(XoOpenGLRenderer& renderer, XoTexture* picture)
{
    if (!picture || !picture->Lock())
        return;
    if (const zephTypes::DBitmap* bitmap = picture->GetData(); bitmap && bitmap->HasPixels()) {
        // ShowBitmapFull resamples what it is given: not the texture's own.
        zephTypes::DBitmap copy(*bitmap);
        renderer.ShowBitmapFull(copy);
    }
    picture->Unlock();
}

} // namespace rtgl
