/*
 * Carries out a SETMATERIAL command by taking words off the front of its argument. The two
 * settings come first and need no object; any other argument starts with an object name, followed
 * by a map keyword or, when none matches, a colour form. A map command loads its texture and sets
 * it on the object's texture property. Only a base map can be fitted first, and the fitting's
 * answer decides what is set: the new texture, the old one again, or nothing.
 */
#include "plugins/demo/MaterialCommands.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoGroup.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/DemoBitmap.h"
#include "plugins/demo/ObjectCommands.h"
#include "plugins/demo/PaintingObject.h"
#include "plugins/io/TextureLock.h"

namespace hxdemo {

using zephTypes::DColor;

namespace {

// The largest side of a fitted texture, as the image readers and the
// screenshots allow.
constexpr int32_t kMaxFittedSide = 16384;

// The message goes in behind the prefix with the room that is left, so a long file name is cut and
// cannot overrun the buffer.
void FitError(const char* format, auto... values)
{
    char text[512] = "SETMATERIAL: ";
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, format, values...);
    zeph_Error(text);
}

// Sizes below 2 give 2 as well; 256 stays 256.
int32_t PowerOfTwoAtLeast(int32_t n)
{
    int32_t p = 2;
    while (p < n)
        p *= 2;
    return p;
}

// The map keywords after the base map and their stages; they take the
// first word of the argument.
constexpr struct {
    std::string_view keyword;
    texmap_t stage;
} kMaps[] = {{"DARKMAP ", 1}, {"DETAILMAP ", 2}, {"GLOSSMAP ", 3}, {"GLOWMAP ", 4},
             {"BUMPMAP ", 5}, {"DECALMAP ", 6}};

void ColourForm(XoRenderState* state, std::string argument)
{
    auto* material = static_cast<XoMaterialProperty*>(state->FindRenderProperty(&XoMaterialProperty::_CD));
    if (!material)
        return;
    if (TakePrefix(argument, "DIFFUSE "))
        material->SetDiffuse(NextColour(argument));
    else if (TakePrefix(argument, "COLOR "))
        material->SetColor(NextColour(argument));
    else if (TakePrefix(argument, "AMBIENT "))
        material->SetAmbient(NextColour(argument));
    else if (TakePrefix(argument, "SPECULAR "))
        material->SetSpecular(NextColour(argument));
    else if (TakePrefix(argument, "EMISSIVE "))
        material->SetEmissive(NextColour(argument));
    else if (TakePrefix(argument, "ALPHA "))
        material->SetAlpha(NextNumber(argument));
}

StrongPtr<XoTexture> NewTexture(const std::string& file)
{
    StrongPtr<XoTexture> texture = new XoTexture;
    texture->Load(file.c_str());
    return texture;
}

} // namespace

void MaterialSettings::Command(std::string argument, XoGroup* world)
{
    if (TakePrefix(argument, "SCALETEXTURE ")) {
        scale_texture = FlagOn(argument);
        return;
    }
    if (TakePrefix(argument, "BLANKCOLOR ")) {
        blank_colour = NextColour(argument);
        return;
    }
    const std::string name = NextWord(argument);
    XoEntity* object = FindObject(world, name);
    XoRenderState* state = object ? object->GetRenderState() : nullptr;
    if (!state)
        return;
    const bool base = TakePrefix(argument, "BASEMAP ");
    texmap_t stage = 0;
    if (!base) {
        for (const auto& map : kMaps)
            if (TakePrefix(argument, map.keyword)) {
                stage = map.stage;
                argument = NextWord(argument);
                break;
            }
        if (stage == 0) {
            ColourForm(state, argument);
            return;
        }
    }
    auto* maps = static_cast<XoTextureProperty*>(state->FindRenderProperty(&XoTextureProperty::_CD));
    if (!maps)
        return;
    // For the base map this is the whole rest of the argument, so its file name may contain
    // spaces.
    StrongPtr<XoTexture> texture = NewTexture(argument);
    TexStage_t* current = maps->GetMap(stage);
    if (!current)
        return;
    if (!base) {
        // These maps are only exchanged: a stage without a texture stays empty. An unfitted base
        // map has no such condition.
        if (current->GetTexture())
            maps->SetMap(stage, texture.get());
        return;
    }
    if (!scale_texture) {
        maps->SetMap(0, texture.get());
        return;
    }
    // Null leaves the map as it was; the old texture as the answer sets the one already there.
    if (XoTexture* fitted = FitTextureAspect(current->GetTexture(), texture.get(), blank_colour))
        maps->SetMap(0, fitted);
}

XoTexture* FitTextureAspect(XoTexture* old_texture, XoTexture* new_texture, const DColor& blank)
{
    // The old texture is only read: it is unlocked again on every way out.
    zephio::TextureLock old_lock(old_texture);
    const zephTypes::DBitmap* old_bitmap = old_lock ? old_texture->GetData() : nullptr;
    if (!old_bitmap)
        return nullptr;
    // Each side is rounded up on its own: an old texture of 300 x 200 counts as 512 x 256, a
    // target of 2.
    const float target = static_cast<float>(PowerOfTwoAtLeast(old_bitmap->GetWidth())) /
                         static_cast<float>(PowerOfTwoAtLeast(old_bitmap->GetHeight()));
    if (!new_texture || !new_texture->Lock())
        return old_texture;
    const zephTypes::DBitmap* picture = new_texture->GetData();
    if (!picture)
        return new_texture;
    const int32_t w = picture->GetWidth(), h = picture->GetHeight();
    int32_t fw = w, fh = h;
    float q = static_cast<float>(fw) / static_cast<float>(fh) / target;
    // q is the picture's aspect over the target. One side grows by a pixel at a time, and a step
    // too far is made up by the other side: with a target of 2, 3 x 1 gives q 1.5, then 3 x 2
    // gives 0.75, then 4 x 2 gives 1 and ends the loop.
    while (q > 1.0001f || q < 0.9999f) {
        if (q <= 1.0f)
            ++fw;
        else
            ++fh;
        // Past the largest side a texture may have, the growth is refused
        // before it takes the memory and the time a page cannot be given.
        if (fw > kMaxFittedSide || fh > kMaxFittedSide) {
            FitError("%s fitted would be larger than %d pixels a side", new_texture->GetFilename(), kMaxFittedSide);
            new_texture->Unlock();
            return nullptr;
        }
        q = static_cast<float>(fw) / static_cast<float>(fh) / target;
        if (q <= 1e-7f || q > 9999999.0f) {
            fw = fh = 128;
            break;
        }
    }
    if (fw == w && fh == h)
        return new_texture;
    // Made before the picture leaves the texture: a failure keeps it whole.
    auto fitted = std::make_unique<zephTypes::DBitmap>();
    if (!fitted->Create(fw, fh, zephTypes::Color32(blank))) {
        FitError("no memory for a fitted texture of %d x %d pixels", fw, fh);
        new_texture->Unlock();
        return nullptr;
    }
    // The reading lock is given back before the pixels are taken out; the Lock after SetData is
    // the one the caller is left with.
    new_texture->Unlock();
    std::unique_ptr<zephTypes::DBitmap> original = new_texture->DetachData();
    // Half the growth goes before the picture and an odd pixel behind it: 5 added columns put it
    // at column 2 with 3 after it.
    if (original)
        CopyBitmapInto(*fitted, *original, (fw - w) / 2, (fh - h) / 2);
    original.reset();
    new_texture->SetData(std::move(fitted));
    new_texture->SetProperty("XPixels", fw);
    new_texture->SetProperty("YPixels", fh);
    new_texture->Lock();
    return new_texture;
}

} // namespace hxdemo
