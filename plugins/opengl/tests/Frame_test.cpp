// The frame pipeline drawn for real: items queued through the render
// protocol, read back from the device.
#include "GLTestSupport.h"

using namespace gltest;
using zephTypes::DColorA;

TEST(Frame, ClearsToTheBackgroundAndDrawsAnOpaqueSquare)
{
    Renderer renderer;
    ASSERT_TRUE(renderer->IsOpen());
    rtgl::FrameView view = View(400, 300);
    view.background = 0xFF334466u;
    auto square = Square(-1.0f, -1.0f, 1.0f, 1.0f, 4.0f, DColorA(1.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(RenderFrame(renderer.get(), view, {{square.get()}}));
    auto picture = Grab(renderer.get(), "frame_opaque_square");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 200, 150), 255, 0, 0));
    EXPECT_TRUE(Near(At(*picture, 5, 5), 0x33, 0x44, 0x66));
    EXPECT_EQ(renderer->GetTriangleCount(), 2);
}
