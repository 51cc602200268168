// On-screen buttons of the demo camera: an image in a corner of the user's
// view, divided into a grid of cells, each cell running its function (text
// commands split at ";") when a left click ends on it. Pages and scripts
// build them with "ONSCREENBUTTON name NEW", then "FILENAME ", "COLUMN ",
// "ROW ", "FUNCTION ", "POSITION " and "UPDATE". A function runs with the
// origin of the command that set it, so a page's button runs with the
// page's rights, whoever clicks it.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "core/types/Color.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "framework/user/HxOrigin.h"
#include "framework/user/HxUser.h"
#include "plugins/demo/HxDemo.h"
#include "plugins/demo/RecordArray.h"

class DViewport;

namespace hxdemo {

class HXDEMO_EXPORT OnScreenButton {
public:
    enum Anchor : int32_t { LeftTop = 0, LeftBottom = 1, RightTop = 2, RightBottom = 3 };

    explicit OnScreenButton(HxUser* user = nullptr) : user(user) {}
    OnScreenButton(const OnScreenButton&) = delete;
    OnScreenButton& operator=(const OnScreenButton&) = delete;
    // Takes the face out of the view and the pick zone off the user.
    ~OnScreenButton();

    // The sub-command after the button's name.
    void Command(std::string argument);
    // Runs the function of the cell under the normalised point (x, y); true
    // when a cell was hit.
    bool HitTest(float x, float y);

    // Texture, colour key, face and quad; laid out and shown on success.
    bool Update();
    void SetVisible(bool on);
    void Layout();

    // Weak: a button outliving its user touches nothing of it.
    SafePtr<HxUser> user;
    std::string name;
    int32_t anchor = LeftBottom;
    std::string image_file = "OSB_image.tga";
    TextArray functions;
    // The origin of the command that set each function.
    std::vector<HxOrigin> function_origins;
    zephTypes::DColorA colour{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t cells = 1;
    bool visible = false;
    int32_t image_width = 0;
    int32_t image_height = 0;
    float scale = -1.0f;
    StrongPtr<XoTexture> texture;
    StrongPtr<XoGroup> face;
    int32_t laid_out_width = -1;
    int32_t laid_out_height = -1;
    StrongPtr<Hx2DPickZone> pick_zone;
    int32_t laid_out_anchor = LeftBottom;

private:
    DViewport* Viewport() const;
    void BuildQuad();
    void SetFunction(uint32_t index, const std::string& text);
};

} // namespace hxdemo
