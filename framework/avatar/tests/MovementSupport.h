// What the walking movement's tests share: an output handler that runs a
// movement on a fly camera of its own, the way the solo viewer's fly mode
// does (no avatar), and records the texts and buttons that reach it through
// the user's chain; a joystick device of the class the avatar asks for, with
// channels the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "framework/HxMessages.h"
#include "framework/avatar/DNormalMovement.h"
#include "framework/user/HxUser.h"
#include "framework/user/HxUserInputHandler.h"

namespace movetest {

class Walker : public HxUserOutputHandler {
public:
    // The camera and its ear under the group, at the origin, looking along +z.
    explicit Walker(XoGroup* world)
        : camera_(new XoCamera("fly camera", world)), microphone_(new XoMicrophone("fly ear", world))
    {
        movement.SetEntities(camera_, camera_);
    }

    void OnFrame(float seconds) override { movement.OnFrame(seconds); }
    bool OnInput(int32_t id, const void* data) override
    {
        if (id == HXMSG_TEXT && data)
            texts.emplace_back(static_cast<const char*>(data));
        else if (id == HXEV_BUTTONDOWN)
            texts.push_back("button down " + std::to_string(HxEventCode(data)));
        else if (id == HXEV_BUTTONUP)
            texts.push_back("button up " + std::to_string(HxEventCode(data)));
        return movement.OnInput(id, data);
    }
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return microphone_; }
    using HxUserOutputHandler::Activate;

    // Joins the user's chain, takes the view and links the movement.
    void Join(HxUser* user)
    {
        user->AddInputHandler(this);
        movement.SetUser(user);
        Activate();
    }
    std::vector<std::string> TakeTexts()
    {
        std::vector<std::string> taken;
        taken.swap(texts);
        return taken;
    }

    DNormalMovement movement;
    std::vector<std::string> texts;

private:
    XoCamera* camera_;
    XoMicrophone* microphone_;
};

} // namespace movetest

ZEPH_CLASS_DESC(XoUserJoystickHWIO)

// The joystick the avatar looks for by class name: three buttons and seven
// axes, each a value the test sets (axes at rest in the middle).
class XoUserJoystickHWIO : public XoHardwareIO {
    ZEPH_DECLARE_CLASS(XoUserJoystickHWIO)

    static inline bool buttons[3] = {};
    static inline double axes[7] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    static void Rest()
    {
        for (bool& b : buttons)
            b = false;
        for (double& a : axes)
            a = 0.5;
    }
    // Makes the class known, so that the device service can make it.
    static void Register();

    int32_t GetDCount() override { return 3; }
    int32_t GetACount() override { return 7; }
    bool GetD(int32_t channel) override { return channel >= 0 && channel < 3 && buttons[channel]; }
    double GetA(int32_t channel) override { return channel >= 0 && channel < 7 ? axes[channel] : 0.5; }
};
