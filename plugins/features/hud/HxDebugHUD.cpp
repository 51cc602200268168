#include "plugins/features/hud/HxDebugHUD.h"

#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoProcess.h"
#include "framework/user/HxUser.h"
#include "plugins/features/hud/HxHUDFrontEnd.h"

HXFEATURES_IMPLEMENT_CLASS(HxDebugHUD, HxUserInputHandler, "Skylume Debug HUD", "HxFeatures", CR_Kest)

HxDebugHUD::~HxDebugHUD() { ReleaseFrontEnd(); }

void HxDebugHUD::ReleaseFrontEnd()
{
    if (!front_end_)
        return;
    // The front-end service holds the other reference: without this the
    // front end (and its lines on the screen) would outlive the handler.
    // The viewport keeps the HUD only as a safe pointer.
    front_end_->UnregisterWithService();
    front_end_ = nullptr;
}

void HxDebugHUD::Generate()
{
    ReleaseFrontEnd();
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    if (!spectator)
        return;
    front_end_ = zeph_create<HxHUDFrontEnd>(&HxHUDFrontEnd::_CD);
    if (front_end_ && front_end_->GetMessageHud()) {
        spectator->GetViewport().AddDrawable(front_end_->GetMessageHud(), XoProcess::PASS_LAST);
        // The handler comes after the project's main model was loaded: the
        // first HUD also shows what went wrong there.
        if (!shown_earlier_errors_)
            front_end_->ShowEarlierErrors();
        shown_earlier_errors_ = true;
    }
}
