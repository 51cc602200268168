/*
 * Builds colour buttons whose click message sets the background, and attaches them to the user
 * only while the view is not the scene's own perspective view. Generate creates them unattached
 * and clears shown_; OnFrame compares the wanted state with shown_ and passes the user, or null,
 * to each button. shown_ must therefore change together with the SetUser calls.
 */
#include "plugins/features/controls/HxBGColorPicker.h"

#include <cstdio>

#include "core/scene/XoCamera.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"

HXFEATURES_IMPLEMENT_CLASS(HxBGColorPicker, HxUserInputHandler, "Skylume Background Color Picker", "HxFeatures",
                           CR_Kest)

using zephTypes::DColorA;

namespace {

// Top to bottom.
constexpr float kColours[9][3] = {
    {0.0f, 0.0f, 0.0f}, {1.0f, 0.8f, 0.8f}, {0.8f, 1.0f, 0.8f}, {0.8f, 0.8f, 1.0f},
    {0.8f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.8f}, {1.0f, 0.8f, 1.0f}, {1.0f, 1.0f, 1.0f},
    {179.0f / 255.0f, 209.0f / 255.0f, 219.0f / 255.0f},
};

} // namespace

HxBGColorPicker::~HxBGColorPicker()
{
    // Others may still hold a button through GetButtons, so releasing the vector alone could leave
    // it attached to the user.
    for (StrongPtr<Hx2DInterFace>& button : buttons_)
        button->SetUser(nullptr);
}

void HxBGColorPicker::Generate()
{
    for (StrongPtr<Hx2DInterFace>& button : buttons_)
        button->SetUser(nullptr);
    buttons_.clear();
    shown_ = false;
    for (int32_t i = 0; i < 9; ++i) {
        const float* c = kColours[i];
        StrongPtr<Hx2DInterFace> button = zeph_create<Hx2DInterFace>(&Hx2DInterFace::_CD);
        if (!button)
            continue;
        button->StartAutoStateCheck();
        const DColorA colour(c[0], c[1], c[2], 1.0f);
        button->SetColors(colour, colour, colour, colour);
        button->SetUser(nullptr);
        button->SetAutoSize(15, 15);
        // The offsets count from the top right corner in steps of 16: row 0 sits at -8, row 8 at
        // -136. A button that could not be created leaves a gap, since the place follows i.
        button->SetAutoPos(-8, -8 - 16 * i, Xo2DFace::REL_RIGHT, Xo2DFace::REL_TOP);
        char command[96];
        snprintf(command, sizeof command, "BGCOLOR %f %f %f", static_cast<double>(c[0]), static_cast<double>(c[1]),
                 static_cast<double>(c[2]));
        button->SetClickMessage(command);
        button->toolTipText = "Change Background Color";
        buttons_.push_back(button);
    }
}

void HxBGColorPicker::OnFrame(float)
{
    HxUser* user = GetUser();
    XoCamera* camera = user ? user->GetCamera() : nullptr;
    if (!camera)
        return;
    HxScene* scene = GetScene();
    const bool show = !scene || camera->GetRoot() != scene->GetWorld() || !camera->IsPerspective();
    if (show == shown_)
        return;
    for (StrongPtr<Hx2DInterFace>& button : buttons_)
        button->SetUser(show ? user : nullptr);
    shown_ = show;
}
