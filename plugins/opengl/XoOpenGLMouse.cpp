/*
 * Holds the state of a mouse as digital and analog channels and links the device to a renderer.
 * The renderer side writes through _SetButton and _SetPosition, and readers poll the getters,
 * which return the last values written. StartDevice resets buttons, position and wheel and then
 * looks for a renderer without a mouse; StopDevice undoes the link. Pair and Unpair keep both
 * pointers and the reference in step.
 */
#include "plugins/opengl/XoOpenGLMouse.h"

#include "core/kernel/XoDeviceManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "plugins/opengl/RT_GL.h"
#include "plugins/opengl/XoOpenGLRenderer.h"

RTGL_IMPLEMENT_CLASS(XoOpenGLMouse, XoHardwareIO, "OpenGL Mouse Device", true)

namespace {

// The order must follow the channel enum, as the channel number is the index.
constexpr const char* kDigitalNames[8] = {"Left", "Right", "Middle", "X1", "X2", "Ctrl", "Shift", "DblClick"};
constexpr const char* kAnalogNames[3] = {"X-Pos", "Y-Pos", "Scroll"};

} // namespace

// With either side null nothing changes.
void XoOpenGLMouse::Pair(XoOpenGLRenderer* renderer, XoOpenGLMouse* mouse)
{
    if (!renderer || !mouse)
        return;
    mouse->renderer_ = renderer;
    renderer->_SetMouse(mouse);
    renderer->MakeRef(mouse);
}

// Each pointer is cleared only if it still names the other side, so a link to a different partner
// survives.
void XoOpenGLMouse::Unpair(XoOpenGLRenderer* renderer, XoOpenGLMouse* mouse)
{
    if (renderer && mouse)
        renderer->BreakRef(mouse);
    if (mouse && mouse->renderer_ == renderer)
        mouse->renderer_ = nullptr;
    if (renderer && renderer->GetMouse() == mouse)
        renderer->_SetMouse(nullptr);
}

// The cast brings both pointers to the same base class before they are compared.
void XoOpenGLMouse::OnDelete(XoAggregated* object)
{
    if (object && object == static_cast<XoAggregated*>(renderer_))
        renderer_ = nullptr;
    XoHardwareIO::OnDelete(object);
}

void XoOpenGLMouse::DoAddProperties()
{
    XoHardwareIO::DoAddProperties();
    AddPropertyRO("VideoDev")->_Set(static_cast<XoOpenGLRenderer* const&>(renderer_));
}

const char* XoOpenGLMouse::GetADesc(int32_t channel)
{
    return channel >= 0 && channel < 3 ? kAnalogNames[channel] : nullptr;
}

const char* XoOpenGLMouse::GetDDesc(int32_t channel)
{
    return channel >= 0 && channel < 8 ? kDigitalNames[channel] : nullptr;
}

bool XoOpenGLMouse::GetD(int32_t channel) { return channel >= 0 && channel < 8 && digital_[channel] != 0; }

int32_t XoOpenGLMouse::GetARaw(int32_t channel)
{
    switch (channel) {
    case kXPos:
        return x_;
    case kYPos:
        return y_;
    case kScroll:
        return scroll_;
    default:
        return 0;
    }
}

// Maps the position to 0 to 1 across its range: in a window 800 wide x runs from -400 to 399, so x
// = 0 gives 400 / 799, about 0.5. The wheel's -1 to 1 becomes 0 to 1, so 0 reads as 0.5.
double XoOpenGLMouse::GetA(int32_t channel)
{
    switch (channel) {
    case kXPos:
        return x_max_ != x_min_ ? static_cast<double>(x_ - x_min_) / (x_max_ - x_min_) : 0.0;
    case kYPos:
        return y_max_ != y_min_ ? static_cast<double>(y_ - y_min_) / (y_max_ - y_min_) : 0.0;
    case kScroll:
        return (scroll_ + 1) * 0.5;
    default:
        return 0.0;
    }
}

int32_t XoOpenGLMouse::GetAMin(int32_t channel)
{
    return channel == kXPos ? x_min_ : channel == kYPos ? y_min_ : channel == kScroll ? -1 : 0;
}

int32_t XoOpenGLMouse::GetAMax(int32_t channel)
{
    return channel == kXPos ? x_max_ : channel == kYPos ? y_max_ : channel == kScroll ? 1 : 0;
}

void XoOpenGLMouse::SetD(int32_t channel, bool value)
{
    if (channel == kDblClick)
        digital_[kDblClick] = value ? 1 : 0;
}

void XoOpenGLMouse::_SetButton(int32_t channel, bool down)
{
    if (channel >= 0 && channel < 8)
        digital_[channel] = down ? 1 : 0;
}

// Moves the origin to the centre and turns y upwards. In an 800 x 600 window pixel (0, 0) becomes
// (-400, 299) and pixel (799, 599) becomes (399, -300), the ends of the ranges set below.
void XoOpenGLMouse::_SetPosition(int32_t x, int32_t y, int32_t width, int32_t height)
{
    x_ = x - width / 2;
    y_ = height / 2 - y - 1;
    x_min_ = -(width / 2);
    x_max_ = width / 2 - 1;
    y_min_ = -(height / 2);
    y_max_ = height / 2 - 1;
}

bool XoOpenGLMouse::StartDevice()
{
    for (uint8_t& d : digital_)
        d = 0;
    x_ = y_ = 0;
    x_max_ = y_max_ = 1;
    scroll_ = 0;
    // The renderer may have made the link already; pairing again would add a second reference.
    if (renderer_)
        return true;
    if (auto* devices = zeph_cast<XoDeviceManager>(zeph_GetService(&XoDeviceManager::_CD))) {
        for (int32_t i = 0; i < devices->GetDeviceCount(); ++i) {
            auto* renderer = zeph_cast<XoOpenGLRenderer>(devices->GetDevice(i));
            if (renderer && !renderer->GetMouse()) {
                Pair(renderer, this);
                return true;
            }
        }
    }
    zeph_Warning("No XoOpenGLRenderer found", this);
    return false;
}

bool XoOpenGLMouse::StopDevice()
{
    // The renderer is passed by value, so Unpair can still reach it after clearing this device's
    // own pointer.
    Unpair(renderer_, this);
    return true;
}
