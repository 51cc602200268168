// XoOpenGLMouse: the mouse over the OpenGL render window, as a hardware
// input device with eight digital channels (buttons, Ctrl, Shift, the
// double-click flag) and three analog ones (pointer position from the
// window's centre, and a wheel that nothing moves). It has no message source
// of its own: the paired renderer's window procedure writes its channels.
// The two devices pair through the device service when either starts.
#pragma once

#include <cstdint>

#include "core/kernel/XoDevice.h"

class XoOpenGLRenderer;

ZEPH_CLASS_DESC(XoOpenGLMouse)

class XoOpenGLMouse : public XoHardwareIO {
    ZEPH_DECLARE_CLASS(XoOpenGLMouse)

    // Channel numbers.
    enum : int32_t { kLeft = 0, kRight, kMiddle, kX1, kX2, kCtrl, kShift, kDblClick };
    enum : int32_t { kXPos = 0, kYPos, kScroll };

    XoOpenGLMouse() = default;

    int32_t GetDCount() override { return 8; }
    int32_t GetACount() override { return 3; }
    const char* GetADesc(int32_t channel) override;
    const char* GetDDesc(int32_t channel) override;
    bool GetD(int32_t channel) override;
    int32_t GetARaw(int32_t channel) override;
    double GetA(int32_t channel) override;
    // Only the double-click flag can be written (the application clears it).
    void SetD(int32_t channel, bool value) override;
    bool CanDRead(int32_t channel) override { return channel >= 0 && channel <= 7; }
    bool CanDWrite(int32_t channel) override { return channel == kDblClick; }
    bool CanARead(int32_t channel) override { return channel >= 0 && channel <= 2; }
    int32_t GetAMin(int32_t channel) override;
    int32_t GetAMax(int32_t channel) override;

    XoOpenGLRenderer* GetRenderer() const { return renderer_; }
    // Forgets a deleted renderer.
    void OnDelete(XoAggregated* object) override;

    // Pairing: both sides point at each other through a mutual aggregator
    // link, so either one's deletion clears the other's pointer. Null
    // unpairs.
    static void Pair(XoOpenGLRenderer* renderer, XoOpenGLMouse* mouse);
    static void Unpair(XoOpenGLRenderer* renderer, XoOpenGLMouse* mouse);

    // Written by the renderer's window procedure.
    void _SetButton(int32_t channel, bool down);
    // The pointer at client pixel (x, y) of a W x H window.
    void _SetPosition(int32_t x, int32_t y, int32_t width, int32_t height);

protected:
    bool StartDevice() override;
    bool StopDevice() override;
    void DoAddProperties() override;

private:
    uint8_t digital_[8] = {};
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t scroll_ = 0;
    int32_t x_min_ = 0;
    int32_t x_max_ = 1;
    int32_t y_min_ = 0;
    int32_t y_max_ = 1;
    XoOpenGLRenderer* renderer_ = nullptr;
};
