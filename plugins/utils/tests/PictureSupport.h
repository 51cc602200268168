// The pictures of the utilities plug-in's classes: the OpenGL device
// (RT_GL.plug) and the image plug-in (zephIO.plug) loaded by name, as a
// program of the toolkit loads them, on Xvfb with Mesa's software renderer
// at 800 x 600; a spectator draws a camera's tree (and any drawables) every
// engine frame, its last frame is read back and kept as a PNG file in
// build/screenshots for a person to look at. Register the environment after
// the core's (utilstest::AddEnvironment) from a static initialiser.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/types/DBitmap.h"

namespace utilstest {

inline constexpr int32_t kPictureWidth = 800;
inline constexpr int32_t kPictureHeight = 600;
inline constexpr zephTypes::Color32 kBackground{0xFF203040u};

bool AddPictureEnvironment();

// A camera 10 units before the origin of an empty world, looking along +z,
// drawn by a spectator on the device; the pictures are named with the
// prefix. Drawables and the camera are let go of with the stage.
class PictureStage {
public:
    explicit PictureStage(std::string prefix);
    ~PictureStage();
    PictureStage(const PictureStage&) = delete;
    PictureStage& operator=(const PictureStage&) = delete;

    // The spectator looks through another camera (null: the stage's own).
    void Look(XoCamera* camera);
    void Draw(XoProcess* process);
    // The last frame, rows top-down; kept as <prefix><name>.png unless the
    // name is empty.
    std::unique_ptr<zephTypes::DBitmap> Picture(const std::string& name) const;

    StrongPtr<XoGroup> world = new XoGroup("world");
    XoCamera* camera = new XoCamera("camera", world);
    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;

private:
    std::string prefix_;
};

::testing::AssertionResult Near(zephTypes::Color32 c, int r, int g, int b, int tolerance = 8);
::testing::AssertionResult IsBackground(zephTypes::Color32 c);
// The same test without a message, for loops over whole pictures.
bool OnBackground(zephTypes::Color32 c);

} // namespace utilstest
