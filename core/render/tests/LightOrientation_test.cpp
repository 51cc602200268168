// The lights' processor lighting against OpenGL's own fixed-function
// lighting, set up as the OpenGL device sets up its lights: a directional
// light at the position (-D, 0), a point light at (P, 1) with its
// attenuation. Mesa draws one lit point without a display (EGL surfaceless,
// llvmpipe); its colour, read back, must be the colour the light gives the
// same vertex on the processor.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#if ZEPH_HAVE_EGL
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#endif

#include <cmath>

#include "RenderTestSupport.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoVertexData.h"

namespace {

using zephTypes::DColor;
using zephTypes::Vector3;

#if ZEPH_HAVE_EGL

// An 8 x 8 pixel buffer with a compatibility-profile context current.
class GLContext {
public:
    GLContext()
    {
        auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        display_ = get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                               : EGL_NO_DISPLAY;
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr))
            return;
        initialised_ = true;
        if (!eglBindAPI(EGL_OPENGL_API))
            return;
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLConfig config;
        EGLint count = 0;
        if (!eglChooseConfig(display_, config_attributes, &config, 1, &count) || count < 1)
            return;
        const EGLint surface_attributes[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
        surface_ = eglCreatePbufferSurface(display_, config, surface_attributes);
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
        ready_ = surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT &&
                 eglMakeCurrent(display_, surface_, surface_, context_);
    }
    ~GLContext()
    {
        if (!initialised_)
            return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(display_, surface_);
        eglTerminate(display_);
    }
    bool Ready() const { return ready_; }

    static constexpr EGLint kSize = 8;

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool initialised_ = false;
    bool ready_ = false;
};

// The vertex's place: the middle of pixel (4, 4) under glOrtho(-4, 4, ...).
const Vector3 kVertex(0.5f, 0.5f, 0.0f);
const DColor kDiffuse(0.8f, 0.6f, 0.4f);

// GL lights the vertex with the light as the device sets it up; the pixel
// read back, in 0..1.
DColor DrawWithGL(const XoLight& light, const Vector3& normal)
{
    glViewport(0, 0, GLContext::kSize, GLContext::kSize);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4, 4, -4, 4, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const GLfloat black[] = {0, 0, 0, 1};
    glEnable(GL_LIGHTING);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glEnable(GL_LIGHT0);
    const DColor& c = light.GetColor();
    const GLfloat diffuse[] = {c.r, c.g, c.b, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    const zephTypes::DTransform& world = light.GetWorldTransform();
    if (light.GetType() == LIGHT_DIRECTIONAL) {
        const Vector3 d = world.GetDirection();
        const GLfloat position[] = {-d.x, -d.y, -d.z, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
        glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
        glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
    } else {
        const Vector3 p = world.GetPosition();
        const GLfloat position[] = {p.x, p.y, p.z, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        float a0, a1, a2;
        light.GetAttenuation(a0, a1, a2);
        glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, a0);
        glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, a1);
        glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, a2);
    }
    const GLfloat material[] = {kDiffuse.r, kDiffuse.g, kDiffuse.b, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);

    glPointSize(1);
    glBegin(GL_POINTS);
    glNormal3f(normal.x, normal.y, normal.z);
    glVertex3f(kVertex.x, kVertex.y, kVertex.z);
    glEnd();
    glFinish();
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return DColor(pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f);
}

// The same vertex lit on the processor, starting from black.
DColor LightOnProcessor(XoLight& light, const Vector3& normal)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(1);
    vd->GetVectors()[0] = kVertex;
    vd->CreateNormals()[0] = normal;
    StrongPtr<XoMaterialProperty> m = new XoMaterialProperty;
    m->SetDiffuse(kDiffuse);
    light.IlluminateVertexData(m, vd, nullptr);
    const zephTypes::DColorA* c = vd->GetColors();
    return c ? DColor(std::fmin(c->r, 1.0f), std::fmin(c->g, 1.0f), std::fmin(c->b, 1.0f)) : DColor(0, 0, 0);
}

TEST(LightOrientation, ProcessorLightingMatchesOpenGL)
{
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's driver keeps blocks it never frees and is unloaded before the
    // leak check could name them; they are none of ours.
    __lsan::ScopedDisabler mesa_blocks;
#endif
    GLContext gl;
    if (!gl.Ready())
        GTEST_SKIP() << "no OpenGL context without a display (Mesa's EGL: libegl-mesa0, libgl1-mesa-dri)";
    const Vector3 up(0, 1, 0);
    const struct {
        const char* what;
        lighttype_t type;
        Vector3 position, direction; // direction: where the light travels
        float a1;
        Vector3 normal;
    } cases[] = {
        {"sun straight down on a floor", LIGHT_DIRECTIONAL, {}, {0, -1, 0}, 0, up},
        {"sun straight down on a ceiling", LIGHT_DIRECTIONAL, {}, {0, -1, 0}, 0, {0, -1, 0}},
        {"sun going up", LIGHT_DIRECTIONAL, {}, {0, 1, 0}, 0, up},
        {"sun at 60 degrees", LIGHT_DIRECTIONAL, {}, {0.8660254f, -0.5f, 0}, 0, up},
        {"sun along +z on a wall facing -z", LIGHT_DIRECTIONAL, {}, {0, 0, 1}, 0, {0, 0, -1}},
        {"lamp above", LIGHT_POINT, {0.5f, 4.5f, 0}, {}, 0, up},
        {"lamp to the side", LIGHT_POINT, {3.5f, 1.5f, 0}, {}, 0, up},
        {"lamp below a floor", LIGHT_POINT, {0.5f, -3.5f, 0}, {}, 0, up},
        {"lamp attenuated", LIGHT_POINT, {0.5f, 4.5f, 0}, {}, 0.25f, up},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<XoLight> light = new XoLight;
        light->SetType(c.type);
        light->MoveTo(c.position);
        if (c.type == LIGHT_DIRECTIONAL)
            light->SetDirection(c.direction);
        light->SetAttenuation(1, c.a1, 0);
        const DColor expected = LightOnProcessor(*light, c.normal);
        const DColor drawn = DrawWithGL(*light, c.normal);
        // One step of 8 bits and a little for GL's own rounding.
        EXPECT_NEAR(drawn.r, expected.r, 1.5f / 255) << "green " << drawn.g << " vs " << expected.g;
        EXPECT_NEAR(drawn.g, expected.g, 1.5f / 255);
        EXPECT_NEAR(drawn.b, expected.b, 1.5f / 255);
    }
}

#else

TEST(LightOrientation, ProcessorLightingMatchesOpenGL) { GTEST_SKIP() << "built without EGL and OpenGL"; }

#endif

} // namespace
