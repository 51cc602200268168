/*
 * Turns a render context's viewport and camera into the pipeline's view record, and draws a
 * viewport's background picture through the renderer. The record's projection and view matrices
 * come from the viewport, while the camera supplies the clip distances, field of view, position
 * and direction.
 */
#include "plugins/opengl/FrameView.h"

#include "core/render/DRenderContext.h"
#include "core/render/DViewport.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/types/DBitmap.h"
#include "plugins/opengl/XoOpenGLRenderer.h"

namespace rtgl {

bool MakeFrameView(DRenderContext& context, FrameView& view)
{
    DViewport* viewport = context.viewport;
    if (!viewport)
        return false;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!viewport->GetDeviceRect(x0, y0, x1, y1)) {
        const zephTypes::DRect<int32_t>& r = viewport->GetDeviceRect();
        x0 = r.minx;
        x1 = r.maxx;
        y0 = r.miny;
        y1 = r.maxy;
    }
    view.x0 = x0;
    view.y0 = y0;
    view.x1 = x1;
    view.y1 = y1;
    view.background = viewport->GetBackgroundColor();
    view.backgroundPicture = viewport->GetBackgroundPicture();

    // A camera set on the context wins over the viewport's own. With neither, the near and far
    // distances stay 0.1 and 1000 with perspective on, and fov, cameraPosition and cameraDirection
    // are not written, so they keep what the caller's record held.
    XoCamera* camera = context.camera ? context.camera : viewport->GetCamera();
    view.nearDist = 0.1f;
    view.farDist = 1000.0f;
    view.perspective = true;
    if (camera) {
        view.nearDist = static_cast<float>(camera->GetNearDist());
        view.farDist = static_cast<float>(camera->GetFarDist());
        view.perspective = camera->IsPerspective();
        view.fov = static_cast<float>(camera->GetFOV());
        view.cameraPosition = camera->GetWorldPosition();
        view.cameraDirection = camera->GetWorldDirection();
    }
    // The window is stored as min x, max x, min y, max y, unlike the corner order of x0, y0, x1,
    // y1 above.
    const zephTypes::DRect<float>& window = viewport->GetCameraRect();
    view.window[0] = window.minx;
    view.window[1] = window.maxx;
    view.window[2] = window.miny;
    view.window[3] = window.maxy;
    TransformToGL(&viewport->GetCameraToViewTransform(), view.projection);
    TransformToGL(&viewport->GetWorldToCameraTransform(), view.view);
    return true;
}

void ShowBackground(XoOpenGLRenderer& renderer, XoTexture* picture)
{
    // A failed Lock returns without Unlock; after a successful one, a missing or empty bitmap
    // still reaches Unlock.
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
