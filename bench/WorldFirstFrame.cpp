// world_first_frame: benchmark scene S2 with tags (bench/WorldScene.h)
// loaded through the scene service (HxScene::LoadScene: read, converted,
// attached) and drawn once by the OpenGL device in an 800 x 600 window, as
// gl_benchmarks draws S2: the time from the process's start to the first
// presented frame, in the conditions of ../shared/perf. Goal: within the
// 0.6 s of S2 built in memory.
//
//   world_first_frame --prepare     writes the tagged S2 file (not timed)
//   world_first_frame [FILE.pam]    prints first_frame_s (run on a display);
//                                   the first frame is written to FILE

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/PerfScenes.h"
#include "bench/WorldScene.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/DProperty.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/testing/TempDir.h"
#include "framework/scene/HxScene.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"
#include "platform/Heap.h"
#include "platform/MessageBox.h"

using zephTypes::Vector3;

namespace {

constexpr double kPi = 3.141592653589793;

// The toolkit's space is left-handed: z mirrored, as gl_benchmarks does.
Vector3 Mirror(const Vector3& v) { return Vector3(v.x, v.y, -v.z); }

// Returns 0 only once a frame has been presented, 1 on any earlier failure. Call it between
// zeph_Init and zeph_Deinit: its strong pointers are released on return, while the core is still
// up.
int Measure(const std::string& file, const std::string& picture)
{
    if (!zeph_LoadPlugIn("RT_GL") || !zeph_LoadPlugIn("zephIO") || !BenchApplication::Start()) {
        std::fprintf(stderr, "world_first_frame: RT_GL.plug or zephIO.plug not found\n");
        return 1;
    }
    StrongPtr<HxScene> scene = new HxScene;
    scene->AddObject(StrongPtr<HxColDet>(new HxColDet));
    scene->AddObject(StrongPtr<HxTriggers>(new HxTriggers));
    XoGroup* tree = scene->LoadScene(file.c_str());
    // TaggedS2 names the model's root S2 and stores the box on it as a property. Each lookup
    // passes null on, so the one test below catches a failed load, a missing root, a missing
    // property and a text with fewer than six numbers.
    XoEntity* s2 = tree ? tree->FindChildByName("S2") : nullptr;
    DProperty* box = s2 ? s2->GetPropertyByName("bench_box") : nullptr;
    Vector3 min(0, 0, 0), max(0, 0, 0);
    if (!box || std::sscanf(box->ToString().c_str(), "%f %f %f %f %f %f", &min.x, &min.y, &min.z, &max.x, &max.y,
                            &max.z) != 6) {
        std::fprintf(stderr, "world_first_frame: %s did not load\n", file.c_str());
        return 1;
    }
    // The file's boxes are in the generator's space: mirrored as a whole.
    s2->ScaleTo(Vector3(1, 1, -1));
    XoGroup* world = scene->GetWorld();
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetDiffuse(zephTypes::DColor(0.8f, 0.8f, 0.8f));
    material->SetAmbient(zephTypes::DColor(0.2f, 0.2f, 0.2f));
    world->CreateRenderState()->Push(material.get());
    auto* sun = new XoLight("sun", world);
    sun->SetType(LIGHT_DIRECTIONAL);
    // Mirrored like the boxes, to (-0.3, -1, 0.5), so the light strikes the same faces as in the
    // generator's space.
    sun->SetDirection(Mirror(Vector3(-0.3f, -1.0f, -0.5f)));
    sun->IncludeObject(world);

    // The orbit's first frame.
    const Vector3 centre = Mirror((min + max) * 0.5f);
    // Half the diagonal, the radius of a sphere around the box; mirroring z leaves it unchanged,
    // so min and max serve as read.
    const float r = ((max - min) * 0.5f).Length();
    // A sphere of radius r just fits a 45 degree cone at r / sin(22.5 degrees); 5% more leaves a
    // margin. For r = 10 that is 26.13 * 1.05, about 27.44.
    const float distance = static_cast<float>(r / std::sin(22.5 * kPi / 180.0) * 1.05);
    auto* camera = new XoCamera("camera", world);
    const double vertical = 45.0 * kPi / 180.0;
    // The 45 degrees are vertical; widened by 4:3 they give a horizontal angle of about 57.8
    // degrees. The ratio is that of the 800 x 600 window set in main, so change both together.
    camera->SetFOV(static_cast<float>(2.0 * std::atan(std::tan(vertical / 2.0) * 4.0 / 3.0) * 180.0 / kPi));
    // The two planes close tightly round the sphere: with r = 10 and distance 27.44, far is about
    // 38.2 and near about 17.2.
    camera->SetFarDist((distance + r) * 1.02f);
    camera->SetNearDist(std::max(distance - 1.02f * r, 0.01f * distance));
    const double up = 30.0 * kPi / 180.0;
    // A unit vector, about (0, 0.5, 0.866), so scaling it by distance puts the eye that far from
    // the centre.
    const Vector3 offset(0, static_cast<float>(std::sin(up)), static_cast<float>(std::cos(up)));
    const Vector3 eye = centre + Mirror(offset) * distance;
    camera->MoveTo(eye);
    camera->SetDirection(centre - eye);

    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    spectator->SetCamera(camera);
    spectator->GetViewport().SetBackgroundColor(zephTypes::Color32(0xFF33334Cu));
    spectator->RegisterWithService();
    int result = 1;
    {
        zeph::platform::MessageBoxCapture boxes;
        if (spectator->Enable()) {
            zeph_DoFrame();
            if (XoRenderTarget* target = spectator->GetVideoDevice(); target && target->IsOpen()) {
                // The grab comes before Present, and the picture is written before the clock is
                // read, so a run given a file name reports a time that includes both.
                if (auto grab = picture.empty() ? nullptr : target->GrabBitmapFull()) {
                    std::ofstream out(picture, std::ios::binary);
                    out << "P7\nWIDTH " << grab->GetWidth() << "\nHEIGHT " << grab->GetHeight()
                        << "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
                    for (int32_t y = 0; y < grab->GetHeight(); ++y)
                        for (int32_t x = 0; x < grab->GetWidth(); ++x) {
                            const zephTypes::Color32 c = grab->GetPixel(x, y);
                            const char rgb[3] = {static_cast<char>(c.R()), static_cast<char>(c.G()),
                                                 static_cast<char>(c.B())};
                            out.write(rgb, 3);
                        }
                }
                target->Present();
                std::printf("first_frame_s %.3f\n", zeph_bench::SecondsSinceStart());
                result = 0;
            }
        }
    }
    if (result)
        std::fprintf(stderr, "world_first_frame: nothing was drawn\n");
    // Reached on failure too, since the spectator was registered before Enable was tried.
    spectator->Disable();
    spectator->UnregisterWithService();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const bool prepare = argc > 1 && std::strcmp(argv[1], "--prepare") == 0;
    zeph::platform::KeepHeap(); // as the viewer keeps it
    const zeph::testing::TempDir dir("zeph-worldbench");
    if (dir.path().empty())
        return 1;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // zeph_Settings names it and zeph_Init starts the core.
    std::ofstream(dir / "zeph.ini") << "[XoOpenGLRenderer]\nWidth=800\nHeight=600\n";
    zeph_Settings((dir / "zeph.ini").c_str());
    zeph_Init();
    int result = 0;
    if (prepare) {
        result = zeph_bench::TaggedS2().empty() ? 1 : 0;
    } else {
        // The same path TaggedS2 writes. It is only tested here, since making the model now would
        // count in the time from the process's start.
        const std::string file = zeph_bench::SceneDir() + "/s2_tagged.tre";
        if (!std::filesystem::exists(file)) {
            std::fprintf(stderr, "world_first_frame: run it with --prepare first\n");
            result = 1;
        } else {
            result = Measure(file, argc > 1 ? argv[1] : "");
        }
    }
    zeph_Deinit();
    return result;
}
