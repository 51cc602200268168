/*
 * Sets up the test program around the OpenGL device and supplies the steps its tests are built
 * from. A global environment starts the core, points the settings at a temporary folder and
 * registers the device's classes before the first test runs, which the creation of a renderer by
 * class name depends on. A test then makes a Renderer, describes a view and some geometry, queues
 * and draws them with RenderFrame, and reads the pixels back with Grab. Failures in the helpers
 * are reported through the test framework or returned as false or null, so the calling test has to
 * check the result before it goes on.
 */
#include "GLTestSupport.h"

#include "core/kernel/ZephClasses.h"
#include "core/object/SmartRegistry.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "platform/MessageBox.h"
#include "plugins/opengl/RT_GL.h"

using zephTypes::DBitmap;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace gltest {
namespace {

// A function's static is built on the first call, so the folder exists whenever it is first asked
// for, and it stays the same one until the program exits.
bitmap_test::TempDir& SettingsDir()
{
    static bitmap_test::TempDir dir;
    return dir;
}

// The core, the device's classes and a settings file of our own.
class GLEnvironment : public zeph::testing::CoreEnvironment {
public:
    GLEnvironment() : zeph::testing::CoreEnvironment(Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        DSmartRegistry::SetDefaultKey(SettingsFile().c_str());
        zeph::testing::CaptureDebugLines();
        ASSERT_TRUE(RT_GL::library.RegisterClasses());
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-xvfb.sh";
    }
    void TearDown() override
    {
        // The reverse of SetUp: the classes are unregistered while the core is still running.
        RT_GL::library.UnregisterClasses();
        zeph::testing::CoreEnvironment::TearDown();
        DSmartRegistry::SetDefaultKey(nullptr);
    }
};

// Only the initialisation matters, as it registers the environment before the tests are run; the
// framework takes ownership and deletes the object.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment);

} // namespace

std::string SettingsFile() { return SettingsDir() / "zeph.ini"; }

Renderer::Renderer(std::initializer_list<std::pair<const char*, const char*>> settings, bool open)
{
    device_ = zeph_cast<XoOpenGLRenderer>(zeph_CreateClassByName("XoOpenGLRenderer"));
    // Returning here leaves device_ null, so operator-> and get() hand out null and the destructor
    // has nothing to stop.
    if (!device_) {
        ADD_FAILURE() << "no XoOpenGLRenderer";
        return;
    }
    for (const auto& [name, value] : settings)
        EXPECT_TRUE(device_->SetProperty(name, value)) << name;
    // Lives to the end of the constructor, so it covers both Start and Open.
    zeph::platform::MessageBoxCapture boxes; // the software renderer's warning
    EXPECT_TRUE(device_->Start());
    if (open) {
        EXPECT_TRUE(device_->Open());
    }
}

Renderer::~Renderer()
{
    if (device_)
        device_->Stop();
}

rtgl::FrameView View(int32_t width, int32_t height)
{
    rtgl::FrameView view;
    view.x0 = 0;
    view.y0 = 0;
    view.x1 = width;
    view.y1 = height;
    view.fov = 90.0f;
    view.nearDist = 0.5f;
    view.farDist = 100.0f;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The wider side keeps its default window bounds and the narrower one is scaled down, which
    // keeps pixels square. For 400 x 300 the aspect is 1.333 and the vertical bounds become -0.75
    // and 0.75; for 300 x 400 the horizontal ones do.
    if (aspect >= 1.0f) {
        view.window[2] = -1.0f / aspect;
        view.window[3] = 1.0f / aspect;
    } else {
        view.window[0] = -aspect;
        view.window[1] = aspect;
    }
    return view;
}

StrongPtr<XoVertexData> Square(float x0, float y0, float x1, float y1, float z, const DColorA& colour, bool colours)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(4);
    Vector3* v = vd->GetVectors();
    // Top left, top right, bottom right, bottom left.
    v[0] = Vector3(x0, y1, z);
    v[1] = Vector3(x1, y1, z);
    v[2] = Vector3(x1, y0, z);
    v[3] = Vector3(x0, y0, z);
    // Without colours no colour array is made and the colour argument has no effect.
    if (colours) {
        vd->CreateColors();
        vd->SetColors(colour);
    }
    float* uv = vd->CreateTextureSet(0, 2);
    // Two coordinates per corner in the order of the vertices above, with the second one growing
    // downward.
    const float coords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    std::copy(coords, coords + 8, uv);
    Vector3* n = vd->CreateNormals();
    // The normals point back along -z, so a light shining along +z meets the square head on.
    for (int i = 0; i < 4; ++i)
        n[i] = Vector3(0.0f, 0.0f, -1.0f);
    uint16_t* indices = vd->CreateIndices(6);
    // Counter-clockwise on the screen: the side the camera sees is the front.
    const uint16_t order[6] = {0, 3, 2, 0, 2, 1};
    std::copy(order, order + 6, indices);
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    return vd;
}

bool RenderFrame(XoOpenGLRenderer* renderer, const rtgl::FrameView& view, const std::vector<Item>& items)
{
    DRenderContext context;
    // A frame that did not begin gets no items and no flush; likewise EndRender is not reached
    // when the flush fails.
    if (!renderer->BeginFrame(view))
        return false;
    for (const Item& item : items) {
        RenderInfo_t info;
        info.world = item.world;
        renderer->DrawVertexData(item.data, info, item.state);
    }
    return renderer->FlushRender(&context) && renderer->EndRender(&context);
}

std::unique_ptr<DBitmap> Grab(XoOpenGLRenderer* renderer, const std::string& name)
{
    auto bitmap = renderer->GrabBitmapFull();
    // An empty name reads the picture back without writing a file, for grabs that serve only a
    // pixel check. A failed grab is passed on as null.
    if (bitmap && !name.empty())
        zeph::testing::SavePng(*bitmap, ZEPH_SCREENSHOT_DIR, name);
    return bitmap;
}

StrongPtr<XoRenderState> State(std::initializer_list<XoRenderProperty*> properties)
{
    StrongPtr<XoRenderState> state = new XoRenderState;
    for (XoRenderProperty* p : properties)
        state->Push(p);
    return state;
}

StrongPtr<XoAlphaProperty> Alpha(alphafactor_t src, alphafactor_t dest, float alpha)
{
    StrongPtr<XoAlphaProperty> a = new XoAlphaProperty;
    a->SetFactors(src, dest);
    a->SetAlpha(alpha);
    return a;
}

StrongPtr<XoRenderFlagsProperty> Flags(uint32_t flags)
{
    StrongPtr<XoRenderFlagsProperty> f = new XoRenderFlagsProperty;
    f->SetFlags(flags);
    return f;
}

} // namespace gltest
