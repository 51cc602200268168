// Shared pieces of the OpenGL device's tests. They run on a real GLX context
// of Mesa's software renderer under a private Xvfb (with-xvfb.sh), with the
// device's classes linked in and registered, the settings file in a
// temporary folder, and every error-log text and debug line collected.
// Pictures are read back from the device and kept as PNG files under
// build/screenshots for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/Pictures.h"
#include "core/types/DBitmap.h"
#include "core/types/DTransform.h"
#include "plugins/opengl/XoOpenGLMouse.h"
#include "plugins/opengl/XoOpenGLRenderer.h"

namespace gltest {

using zeph::testing::ClearLogs;
using zeph::testing::DebugHas;
using zeph::testing::DebugLines;
using zeph::testing::Log;
using zeph::testing::LogHas;
// The settings file of the test program.
std::string SettingsFile();

// A renderer made through its class descriptor, with settings applied by
// name before it starts; stopped and released with the object.
class Renderer {
public:
    explicit Renderer(std::initializer_list<std::pair<const char*, const char*>> settings = {}, bool open = true);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    XoOpenGLRenderer* operator->() const { return device_.get(); }
    XoOpenGLRenderer* get() const { return device_.get(); }

private:
    StrongPtr<XoOpenGLRenderer> device_;
};

// A perspective view of a width x height surface from the origin along +z,
// with a 90 degree field of view across the wider side.
rtgl::FrameView View(int32_t width, int32_t height);

// A square of two triangles in the plane z, corners (x0, y0) and (x1, y1),
// one colour for every vertex (texture set 0 maps the square's top left to
// (0, 0)); front side towards the camera at the origin.
StrongPtr<XoVertexData> Square(float x0, float y0, float x1, float y1, float z, const zephTypes::DColorA& colour,
                               bool colours = true);

// One frame: BeginFrame, every item, flush and end (not presented).
struct Item {
    XoVertexData* data = nullptr;
    XoRenderState* state = nullptr;
    const zephTypes::DTransform* world = nullptr;
};
bool RenderFrame(XoOpenGLRenderer* renderer, const rtgl::FrameView& view, const std::vector<Item>& items);

// The picture of the last frame (rows top-down), saved as
// build/screenshots/<name>.png.
std::unique_ptr<zephTypes::DBitmap> Grab(XoOpenGLRenderer* renderer, const std::string& name);
// Pixels and colours of a grab (core/testing).
using zeph::testing::At;
using zeph::testing::Near;

// A render state holding the properties (one reference each).
StrongPtr<XoRenderState> State(std::initializer_list<XoRenderProperty*> properties);
StrongPtr<XoAlphaProperty> Alpha(alphafactor_t src, alphafactor_t dest, float alpha = 1.0f);
StrongPtr<XoRenderFlagsProperty> Flags(uint32_t flags);

} // namespace gltest
