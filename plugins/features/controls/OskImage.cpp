/*
 * Turns an image file into a face drawn in pixels over a user's view. LoadKeyedImage supplies the
 * texture, BuildImageQuad hangs a textured quad under a group supplied by the caller, and
 * ViewOverlay enters that group in the viewport's drawables. The group may join the viewport
 * before or after its quad is built, and a rebuild replaces the quad under the same group.
 */
#include "plugins/features/controls/OskImage.h"

#include "core/kernel/ZephResources.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoProcess.h"
#include "framework/user/HxUser.h"

using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace hxfeatures {
namespace {

// The key is read before the loop because pixel (0, 0) is itself rewritten. Only an exact match is
// cleared: with a key of 255, 0, 255, a pixel of 254, 0, 255 stays visible. If the bitmap already
// has an alpha channel, the other pixels keep their values.
void ColourKey(DBitmap& bitmap)
{
    const Color32 key = bitmap.GetPixel(0, 0);
    const bool had_alpha = bitmap.HasAlpha();
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const Color32 c = bitmap.GetPixel(x, y);
            if (c.R() == key.R() && c.G() == key.G() && c.B() == key.B())
                bitmap.SetPixel(x, y, Color32(0, c.R(), c.G(), c.B()));
            else if (!had_alpha)
                bitmap.SetPixel(x, y, Color32(255, c.R(), c.G(), c.B()));
        }
    bitmap.SetAlpha(true);
}

} // namespace

StrongPtr<XoTexture> LoadKeyedImage(const char* file)
{
    StrongPtr<XoTexture> texture = zeph_LoadTexture(file);
    if (!texture)
        return nullptr;
    // A failed lock is tried once more; without pixels the image is refused.
    const bool locked = texture->Lock() || texture->Lock();
    DBitmap* bitmap = locked ? texture->GetData() : nullptr;
    if (!bitmap || bitmap->GetWidth() < 4 || bitmap->GetHeight() < 4) {
        // Only a lock that succeeded is given back.
        if (locked)
            texture->Unlock();
        return nullptr;
    }
    if (texture->GetAlphaQuality() == 0) {
        ColourKey(*bitmap);
        texture->SetACG(1, texture->GetColorQuality(), texture->IsGrayscale());
    }
    texture->Unlock();
    return texture;
}

bool BuildImageQuad(XoGroup* face, XoTexture* texture, const DColorA& colour, int32_t& width, int32_t& height)
{
    if (!face || !texture)
        return false;
    // Children are removed from the end until none is left, so a second call does not stack quads.
    while (face->GetChildCount() > 0)
        face->GetChildNo(face->GetChildCount() - 1)->RemoveFromWorld(0);
    int32_t w = 0, h = 0;
    if (texture->Lock()) {
        if (const DBitmap* bitmap = texture->GetData()) {
            w = bitmap->GetWidth();
            h = bitmap->GetHeight();
        }
        texture->Unlock();
    }
    if (w <= 0 || h <= 0)
        return false;
    // Written only once the size is known to be valid; after a failure the caller's values are
    // unchanged.
    width = w;
    height = h;

    StrongPtr<XoVertexData> quad = new XoVertexData;
    quad->SetGeomType(VD_GEOM_QUADS);
    quad->SetVertexCount(4);
    Vector3* corner = quad->GetVectors();
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    corner[0] = Vector3(0.0f, 0.0f, 0.0f);
    corner[1] = Vector3(fw, 0.0f, 0.0f);
    corner[2] = Vector3(fw, fh, 0.0f);
    corner[3] = Vector3(0.0f, fh, 0.0f);
    float* uv = quad->CreateTextureSet(0, 2);
    // Corners start at the bottom left and run anticlockwise. The bottom corners get v = 1 and the
    // top ones v = 0, which keeps the image upright while y grows upwards.
    const float coordinates[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        uv[i] = coordinates[i];
    quad->CreateColors();
    quad->SetColors(colour);

    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlag(RF_SCREEN_2D);
    flags->SetFlag(RF_NO_BUFFER_OBJECT);
    StrongPtr<XoAlphaProperty> blend = new XoAlphaProperty;
    blend->Set_Standard();
    StrongPtr<XoTextureProperty> maps = new XoTextureProperty;
    maps->SetMap(0, texture);
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(flags.get());
    state->Push(blend.get());
    state->Push(maps.get());

    auto* geometry = new XoGeometry(face->GetName(), face);
    geometry->Add(quad.get());
    geometry->SetRenderState(state);
    return true;
}

void ViewOverlay::Add(HxUser* user, XoGroup* face)
{
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    if (!spectator || !face)
        return;
    // Remembered only when the face was really added; Remove uses this user to find the viewport
    // again.
    user_ = user;
    spectator->GetViewport().AddDrawable(face, XoProcess::PASS_LAST);
}

void ViewOverlay::Remove(XoGroup* face)
{
    HxUser* user = user_.get();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    if (spectator && face)
        spectator->GetViewport().RemoveDrawable(face);
}

} // namespace hxfeatures
