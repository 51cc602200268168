// HxButtonTrial.plug: a stand-in for a feature of the application that puts
// an on-screen button up, for trying buttons from outside with
// tools/hxscript. A project names it in its variable "Modules", so the user
// creates the handler by name, which loads this plug-in:
//
//   hxscript --gl --set Modules=HxButtonTrial.HxButtonTrial button.hxscript
//
// Once the user has a scene the handler shows one button in the top left
// corner: the tests' atlas (green, red when pressed, grey when disabled),
// the tool tip "Paint the background red" and the click message
// "BGCOLOR 255 0 0". It writes every text command it hears to the front
// ends, with its origin ("TRIAL heard ..."), and shows each "BGCOLOR" it
// hears as a line of the message HUD (font: font.bmp beside this file, made
// by ImageMagick from Liberation Sans, its ink turned into alpha).
#include <cstring>
#include <memory>
#include <string>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"
#include "framework/HxMessages.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/user/HxUser.h"
#include "plugins/utils/hud/XoMessageHud.h"

namespace {

constexpr uint32_t kOverlayPass = 0x8000;
const std::string kFolder = ZEPH_TRIAL_DATA_DIR;

class CR_ButtonTrial final : public Copyright {
public:
    uint32_t GetID() const override { return 0x42545249u; }
    zephTypes::String GetOwner() const override { return "waymark framework team"; }
    zephTypes::String GetEmail() const override { return ""; }
    zephTypes::String GetCompany() const override { return "zeph tests"; }
    zephTypes::String GetURL() const override { return ""; }
};
const CR_ButtonTrial copyright;

// The message HUD's font under the name it looks for, white ink whose
// alpha is the file's brightness.
void MakeFont()
{
    XoTexture* file = zeph_LoadTexture((kFolder + "/font.bmp").c_str());
    if (!file || !file->Lock())
        return;
    auto ink = std::make_unique<zephTypes::DBitmap>(*file->GetData());
    file->Unlock();
    for (int32_t y = 0; y < ink->GetHeight(); ++y)
        for (int32_t x = 0; x < ink->GetWidth(); ++x)
            ink->SetPixel(x, y, zephTypes::Color32(ink->GetPixel(x, y).R(), 255, 255, 255));
    ink->SetAlpha(true);
    if (XoTexture* font = zeph_CreateTexture("lucidash"))
        font->SetData(std::move(ink));
}

} // namespace

ZEPH_CLASS_DESC(HxButtonTrial)
class HxButtonTrial : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxButtonTrial)

    ~HxButtonTrial() override
    {
        if (button_) {
            button_->StopAutoStateCheck();
            button_->SetUser(nullptr);
        }
    }

    void Generate() override
    {
        HxUser* user = GetUser();
        if (button_ || !user || !user->GetScene())
            return;
        button_ = new Hx2DInterFace;
        button_->LoadTexture((kFolder + "/../data/buttons.bmp").c_str(), 2, 2, 0, 1, 3);
        button_->SetAutoPos(80, 80, Xo2DFace::REL_LEFT, Xo2DFace::REL_TOP);
        button_->SetClickMessage("BGCOLOR 255 0 0");
        button_->toolTipText = "Paint the background red";
        button_->SetUser(user);
        button_->StartAutoStateCheck();

        MakeFont();
        hud_ = new XoMessageHud;
        hud_->Init();
        user->GetSpectator()->GetViewport().AddDrawable(hud_.get(), kOverlayPass);
    }

    bool OnInput(int32_t id, const void* data) override
    {
        if (id != HXMSG_TEXT || !data || !GetUser())
            return false;
        const char* text = static_cast<const char*>(data);
        const std::string heard =
            std::string("TRIAL heard \"") + text + "\" as " + HxOriginName(GetUser()->GetOrigin());
        NotifyFrontEnd(heard.c_str());
        if (hud_ && std::strncmp(text, "BGCOLOR", 7) == 0)
            hud_->AddLine((std::string("Background ") + (text + 7)).c_str());
        return false;
    }

private:
    StrongPtr<Hx2DInterFace> button_;
    StrongPtr<XoMessageHud> hud_;
};
ZEPH_CLASS_DESC(HxButtonTrialLib)
class HxButtonTrialLib final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(HxButtonTrialLib, 0)

    HxButtonTrialLib()
    {
        AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, nullptr);
        AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, nullptr);
    }
    zephTypes::String GetName() const override { return "HxButtonTrial"; }
    void AddClasses() override { AddClass(&HxButtonTrial::_CD); }

    static HxButtonTrialLib library;
};
HxButtonTrialLib HxButtonTrialLib::library;
ZEPH_IMPLEMENT_CLASS_EX(HxButtonTrial, HxUserInputHandler, "Button trial", "HxCore Test", true, &copyright, 2000,
                        &HxButtonTrialLib::library)
ZEPH_IMPLEMENT_CLASS_EX(HxButtonTrialLib, XoPlugInLib, "Button trial plug-in", "HxCore Test", false, &copyright,
                        2000, &HxButtonTrialLib::library)

ZEPH_PLUGIN_EXPORTS(HxButtonTrial, HxButtonTrialLib::library)
