// A box before a camera, drawn by a spectator on the render device the core's
// settings choose, for tests of whole engine frames. Header only.
#pragma once

#include <gtest/gtest.h>

#include "core/object/StrongPtr.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/types/Color.h"
#include "platform/MessageBox.h"

namespace zeph::testing {

// A box of edge 1 at the origin, the camera 10 units before it, the
// background 0xFF203040; the spectator registered and enabled, and let go
// with the object.
struct BoxStage {
    StrongPtr<XoGroup> world = new XoGroup("world");
    XoCamera* camera = new XoCamera("camera", world);
    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;

    BoxStage()
    {
        camera->MoveTo(0, 0, -10);
        auto* box = new XoDrawable("box", world);
        box->SetShape(new XoBox(zephTypes::Vector3(1, 1, 1)));
        spectator->SetCamera(camera);
        spectator->GetViewport().SetBackgroundColor(zephTypes::Color32(0xFF203040u));
        EXPECT_TRUE(spectator->RegisterWithService());
        zeph::platform::MessageBoxCapture boxes; // the software renderer's warning
        EXPECT_TRUE(spectator->Enable());
    }
    ~BoxStage()
    {
        spectator->Disable();
        spectator->UnregisterWithService();
    }
    BoxStage(const BoxStage&) = delete;
    BoxStage& operator=(const BoxStage&) = delete;

    XoRenderTarget* Device() const { return spectator->GetVideoDevice(); }
};

} // namespace zeph::testing
