// A first program with the toolkit: start the core, load the OpenGL device
// and the image plug-in, build a small tree and save it, load it back, draw
// it once through a spectator, save the picture as a JPEG file, print the
// error log and stop. Run it where a display is (or under xvfb-run).
#include <cstdio>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/kernel/XoErrorManager.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoBitmapIO.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

int main()
{
    // Persistent settings come from this file (else from the file that the
    // environment variable ZEPHINI names, else from ./zeph.ini).
    zeph_Settings("example.ini");
    zeph_Init();
    int result = 1;
    // Plug-ins are looked for beside libzephCore.so.
    if (zeph_LoadPlugIn("RT_GL") && zeph_LoadPlugIn("zephIO")) {
        // A green square 5 m ahead: x right, y up, z forward. A triangle
        // faces the camera when its corners run counter-clockwise as the
        // camera sees them; the back of a triangle is not drawn.
        StrongPtr<XoVertexData> square = new XoVertexData;
        square->SetVertexCount(4);
        Vector3* corner = square->GetVectors();
        corner[0] = Vector3(-1, 1, 5);  // top left
        corner[1] = Vector3(1, 1, 5);   // top right
        corner[2] = Vector3(1, -1, 5);  // bottom right
        corner[3] = Vector3(-1, -1, 5); // bottom left
        const uint16_t triangles[6] = {0, 3, 2, 0, 2, 1};
        uint16_t* index = square->CreateIndices(6);
        for (int i = 0; i < 6; ++i)
            index[i] = triangles[i];
        square->SetGeomType(VD_GEOM_TRIANGLES);
        square->CreateColors();
        square->SetColors(DColorA(0, 1, 0, 1));

        // Saved with its sub-objects, own data and referenced objects (0x27).
        StrongPtr<XoGroup> saved = new XoGroup("saved");
        (new XoGeometry("square", saved))->Add(square);
        const bool written = saved->SaveTree("example.tre", 0x27);

        // Loaded back under the root of the world, beside a camera at the
        // origin that looks along +z.
        StrongPtr<XoGroup> world = new XoGroup("world");
        const bool read = written && zeph_LoadSceneFile(world, "example.tre", 1.0f, false);
        auto* camera = new XoCamera("camera", world);
        world->UpdateTreeWorldSpace();

        // A spectator draws the camera's view through the OpenGL device at
        // every engine frame; the device opens with the first frame.
        StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
        spectator->SetCamera(camera);
        spectator->RegisterWithService();
        if (read && spectator->Enable()) {
            zeph_DoFrame();
            XoRenderTarget* device = spectator->GetVideoDevice();
            // The frame as a bitmap, saved by the image plug-in's exporter.
            StrongPtr<XoTexture> picture = new XoTexture;
            StrongPtr<XoBitmapExport> jpeg = zeph_cast<XoBitmapExport>(zeph_CreateClassByName("XoJpegExport"));
            if (device && device->IsOpen() && picture->SetData(device->GrabBitmapFull()) && jpeg &&
                jpeg->Export("example.jpg", picture))
                result = 0;
            spectator->Disable();
        }
        spectator->UnregisterWithService();
    }

    // Every warning and error since the start, oldest first.
    for (int32_t i = 0; i < zeph::zeph_GetErrorsCount(); ++i)
        std::printf("log: %s\n", zeph::zeph_GetErrorNo(i)->text);
    std::printf(result == 0 ? "example.jpg written\n" : "no picture\n");
    zeph_Deinit();
    return result;
}
