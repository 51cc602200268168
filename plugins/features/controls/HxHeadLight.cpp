/*
 * Adds a point light that follows the user's camera and tones down the scene's fill light while
 * the handler exists. Generate makes the light and records the fill light's colours before
 * changing them, OnFrame moves the light, and the destructor removes it and gives the colours
 * back. saved_ tells the destructor whether there are colours to return.
 */
#include "plugins/features/controls/HxHeadLight.h"

#include <cstring>

#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"

HXFEATURES_IMPLEMENT_CLASS(HxHeadLight, HxUserInputHandler, "Skylume Head Light", "HxFeatures", CR_Kest)

using zephTypes::DColor;

HxHeadLight::~HxHeadLight()
{
    if (headLight_)
        headLight_->RemoveFromWorld(0);
    if (XoLight* fill = fillLight_.get(); fill && saved_) {
        fill->SetColor(savedDiffuse_);
        fill->SetSpecularColor(savedSpecular_);
    }
    fillLight_ = nullptr;
    headLight_ = nullptr;
}

void HxHeadLight::Generate()
{
    if (headLight_) {
        headLight_->RemoveFromWorld(0);
        headLight_ = nullptr;
    }
    HxScene* scene = GetScene();
    XoGroup* world = scene ? scene->GetWorld() : nullptr;
    // Without a world no light is made, and OnFrame and the text commands then have no effect.
    if (!world)
        return;
    headLight_ = new XoLight("HeadLight Light", world);
    headLight_->IncludeObject(world);
    headLight_->SetType(LIGHT_POINT);
    headLight_->SetRangeInv(30.0f);
    headLight_->SetColor(DColor(1.0f, 1.0f, 0.75f));
    headLight_->SetSpecularColor(DColor(0.0f, 0.0f, 0.0f));

    auto* fill = zeph_cast<XoLight>(world->FindChildByNameIC("DefaultFillLight"));
    if (!fill)
        return;
    // Saved once: a second Generate finds the fill light softened already.
    if (!saved_ || fillLight_.get() != fill) {
        savedDiffuse_ = fill->GetColor();
        savedSpecular_ = fill->GetSpecularColor();
        saved_ = true;
    }
    fill->SetColor(DColor(0.7f, 0.7f, 0.75f));
    fill->SetSpecularColor(DColor(0.7f, 0.7f, 0.75f));
    fillLight_ = fill;
}

void HxHeadLight::OnFrame(float)
{
    HxUser* user = GetUser();
    XoCamera* camera = user ? user->GetCamera() : nullptr;
    if (!headLight_ || !camera)
        return;
    // MakeTwin comes first: it puts the light back at the camera, so the step of one unit does not
    // add up from frame to frame.
    headLight_->MakeTwin(camera);
    headLight_->MoveBack(1.0f);
}

bool HxHeadLight::OnInput(int32_t id, const void* data)
{
    const char* text = static_cast<const char*>(data);
    if (id != HXMSG_TEXT || !text || strncmp(text, "HEADLIGHT ", 10) != 0)
        return false;
    if (headLight_) {
        if (strcmp(text + 10, "ON") == 0)
            headLight_->Enable();
        else if (strcmp(text + 10, "OFF") == 0)
            headLight_->Disable();
    }
    // The command is consumed even when there is no light or the word is neither ON nor OFF.
    return true;
}
