// The mouse of the render window: X events posted to the window and pumped
// through the renderer's window procedure into the mouse's channels.
#include "GLTestSupport.h"

#include "core/kernel/ZephClasses.h"
#include "platform/MessageBox.h"

using namespace gltest;
using rtgl::WindowMessage;

namespace {

// Fixture for the mouse tests. The constructor swaps the renderer's own mouse for one made here,
// so each test reads the object its events reach. The helpers post an event and pump at once,
// which lets a test check channels straight after the call.
struct MouseTest : ::testing::Test {
    MouseTest() : renderer({{"Width", "400"}, {"Height", "300"}})
    {
        // The mouse is made by class name through the class registry, and the cast gives the
        // concrete type that Pair and Unpair take. The old mouse is unpaired before the new one is
        // paired, and Start comes last, once the mouse has its renderer.
        mouse = zeph_cast<XoOpenGLMouse>(zeph_CreateClassByName("XoOpenGLMouse"));
        XoOpenGLMouse::Unpair(renderer.get(), renderer->GetMouse());
        XoOpenGLMouse::Pair(renderer.get(), mouse.get());
        EXPECT_TRUE(mouse->Start());
    }
    ~MouseTest() override
    {
        // A failed creation or cast leaves the pointer null, hence the check. Stop runs here while
        // the renderer is still alive.
        if (mouse)
            mouse->Stop();
    }
    // Posts the event and runs the pump until the window's queue is empty.
    void Pump()
    {
        // The number of rounds is fixed and the queue is not inspected, so a test that posts many
        // events before a single Pump depends on sixteen calls being enough.
        for (int i = 0; i < 16; ++i)
            renderer->PumpMessages(0);
    }
    void Move(int32_t x, int32_t y, uint32_t state = 0)
    {
        // Not pressed, with button 0, is plain movement; only the position and the state mask
        // matter.
        renderer->GetWindow()->PostPointerEvent(false, 0, 0, x, y, state);
        Pump();
    }
    void Press(int32_t button, uint32_t time, int32_t x = 10, int32_t y = 10)
    {
        renderer->GetWindow()->PostPointerEvent(true, button, time, x, y, 0);
        Pump();
    }
    void Release(int32_t button, uint32_t time, int32_t x = 10, int32_t y = 10)
    {
        // X reports the state as it was just before the event, so a release still carries the mask
        // of its own button, while Press passes 0. Buttons are numbered 1 left, 2 right and 4
        // middle here, not in X's own order.
        const uint32_t state = button == 1 ? WindowMessage::kLeft : button == 2 ? WindowMessage::kRight
                                                                                : WindowMessage::kMiddle;
        renderer->GetWindow()->PostPointerEvent(false, button, time, x, y, state);
        Pump();
    }
    // Declared before the mouse, so it is destroyed after it.
    Renderer renderer;
    StrongPtr<XoOpenGLMouse> mouse;
};

} // namespace

TEST_F(MouseTest, ChannelsAndTheirNames)
{
    EXPECT_EQ(mouse->GetDCount(), 8);
    EXPECT_EQ(mouse->GetACount(), 3);
    const char* digital[] = {"Left", "Right", "Middle", "X1", "X2", "Ctrl", "Shift", "DblClick"};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(mouse->GetDDesc(i), digital[i]);
        EXPECT_TRUE(mouse->CanDRead(i));
        EXPECT_EQ(mouse->CanDWrite(i), i == 7);
    }
    EXPECT_STREQ(mouse->GetADesc(0), "X-Pos");
    EXPECT_STREQ(mouse->GetADesc(1), "Y-Pos");
    EXPECT_STREQ(mouse->GetADesc(2), "Scroll");
    // Index 8 is one past the last digital channel: its name is null and its value reads false.
    EXPECT_EQ(mouse->GetDDesc(8), nullptr);
    EXPECT_FALSE(mouse->GetD(8));
    // The search ignores case, as the channel is called "DblClick".
    EXPECT_EQ(mouse->FindD("dblclick"), 7);
    // Only the double-click flag can be written.
    mouse->SetD(0, true);
    EXPECT_FALSE(mouse->GetD(0));
    EXPECT_EQ(mouse->GetAMin(2), -1);
    EXPECT_EQ(mouse->GetAMax(2), 1);
    EXPECT_EQ(mouse->GetPropertyByName("VideoDev")->GetPointer() != nullptr, true);
}

TEST_F(MouseTest, PositionsAreCentredAndScaled)
{
    // In a 400x300 window the raw values are x - 200 and 149 - y, with y pointing up. Scaling is
    // (raw - min) / (max - min): x = 200 gives raw 0 and (0 + 200) / 399, y = 150 gives raw -1 and
    // (-1 + 150) / 299.
    const struct {
        int32_t x, y;
        int32_t rx, ry;
        double ax, ay;
    } cases[] = {
        {0, 0, -200, 149, 0.0, 1.0},
        {399, 299, 199, -150, 1.0, 0.0},
        {200, 150, 0, -1, 200.0 / 399.0, 149.0 / 299.0},
    };
    for (const auto& c : cases) {
        Move(c.x, c.y);
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(mouse->GetARaw(0), c.rx);
        EXPECT_EQ(mouse->GetARaw(1), c.ry);
        EXPECT_DOUBLE_EQ(mouse->GetA(0), c.ax);
        EXPECT_DOUBLE_EQ(mouse->GetA(1), c.ay);
    }
    EXPECT_EQ(mouse->GetAMin(0), -200);
    EXPECT_EQ(mouse->GetAMax(0), 199);
    EXPECT_EQ(mouse->GetAMin(1), -150);
    EXPECT_EQ(mouse->GetAMax(1), 149);
    // Nothing moves the wheel's channel.
    EXPECT_EQ(mouse->GetARaw(2), 0);
    // Raw 0 in the range -1 to 1 scales to the middle.
    EXPECT_DOUBLE_EQ(mouse->GetA(2), 0.5);
}

TEST_F(MouseTest, ButtonsAndModifierKeys)
{
    Press(1, 1000);
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kLeft));
    Release(1, 1100);
    EXPECT_FALSE(mouse->GetD(XoOpenGLMouse::kLeft));
    Press(2, 3000);
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kRight));
    Release(2, 3100);
    Press(4, 5000);
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kMiddle));
    Release(4, 5100);
    EXPECT_FALSE(mouse->GetD(XoOpenGLMouse::kMiddle));

    // The first argument is pressed or released; the second picks Shift when true and Ctrl when
    // false.
    renderer->GetWindow()->PostKeyEvent(true, true);
    Pump();
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kShift));
    renderer->GetWindow()->PostKeyEvent(true, false);
    Pump();
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kCtrl));
    renderer->GetWindow()->PostKeyEvent(false, true);
    renderer->GetWindow()->PostKeyEvent(false, false);
    Pump();
    EXPECT_FALSE(mouse->GetD(XoOpenGLMouse::kShift));
    EXPECT_FALSE(mouse->GetD(XoOpenGLMouse::kCtrl));
    // The key state of pointer messages sets them too.
    Move(5, 5, WindowMessage::kShift | WindowMessage::kControl);
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kShift));
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kCtrl));
}

TEST_F(MouseTest, DoubleClicksComeFromTiming)
{
    Press(1, 10000);
    Release(1, 10080);
    EXPECT_FALSE(mouse->GetD(XoOpenGLMouse::kDblClick));
    // 300 after the first press, on the same spot, still counts as double. The flag is set by the
    // second press, next to the ordinary button channel.
    Press(1, 10300);
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kDblClick));
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kLeft));
    Release(1, 10350);
    EXPECT_TRUE(mouse->GetD(XoOpenGLMouse::kDblClick)) << "cleared only by writing it";
    mouse->SetD(XoOpenGLMouse::kDblClick, false);
    EXPECT_FALSE(mouse->GetD(XoOpenGLMouse::kDblClick));

    // Each row after the first three breaks nothing, while those break one condition each: time,
    // button or distance. Together with the 300 gap above, the rows place the time limit between
    // 300 and 700 and the distance limit between 2 and 20 pixels.
    const struct {
        const char* name;
        int32_t button2;
        uint32_t gap;
        int32_t dx;
        bool dbl;
    } cases[] = {
        {"too slow", 1, 700, 0, false},
        {"other button", 2, 100, 0, false},
        {"moved away", 1, 100, 20, false},
        {"quick and still", 1, 100, 2, true},
    };
    uint32_t t = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag stays set until written, so it is cleared here to keep one row's result out of
        // the next.
        mouse->SetD(XoOpenGLMouse::kDblClick, false);
        Press(1, t, 50, 50);
        Release(1, t + 10, 50, 50);
        Press(c.button2, t + c.gap, 50 + c.dx, 50);
        Release(c.button2, t + c.gap + 10, 50 + c.dx, 50);
        EXPECT_EQ(mouse->GetD(XoOpenGLMouse::kDblClick), c.dbl);
        // The step is far longer than the double-click time, so a row's last press, at most 700
        // after t, cannot pair with the next row's first.
        t += 5000;
    }
    // Three quick presses make one double click, then a plain press.
    EXPECT_TRUE(rtgl::ClickTimer().IsDoubleClick(1, 0, 0, 0) == false);
    // The second press uses up the pair: the third comes only 100 later, yet starts afresh instead
    // of making another double click with the second. A press at time 0 on a new timer is not
    // taken for a repeat either.
    rtgl::ClickTimer timer;
    EXPECT_FALSE(timer.IsDoubleClick(1, 0, 0, 0));
    EXPECT_TRUE(timer.IsDoubleClick(1, 100, 0, 0));
    EXPECT_FALSE(timer.IsDoubleClick(1, 200, 0, 0));
}

TEST_F(MouseTest, ADisabledMouseHearsNothing)
{
    mouse->Disable();
    Press(1, 1000);
    EXPECT_FALSE(mouse->GetD(XoOpenGLMouse::kLeft));
    // Enabled again so that the fixture's Stop finds the mouse as Start left it.
    mouse->Enable();
}
