/*
 * Builds the tagged model from the generated S2 scene and saves it as a tree file, which later
 * runs reuse, and starts the small application the benchmarks need. Saving goes through the core's
 * classes, so the core must be initialised before either is called.
 */
#include "bench/WorldScene.h"

#include <cstdio>
#include <filesystem>

#include "bench/PerfScenes.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"

ZEPH_IMPLEMENT_CLASS(BenchApplication, HxApplication, "Benchmark application", "bench")

bool BenchApplication::Start()
{
    zeph_RegisterClass(&_CD);
    return zeph_GetService(&_CD) != nullptr;
}

namespace zeph_bench {

std::string TaggedS2()
{
    // Runs once per process; a failure's empty string is kept as well, so a later call does not
    // try again.
    static const std::string file = [] {
        const std::string path = SceneDir() + "/s2_tagged.tre";
        // An existing file is taken as it is: delete it after changing the tags below, or the old
        // model stays in use.
        if (std::filesystem::exists(path))
            return path;
        const std::string source = SceneDir() + "/s2_boxes.scnb";
        SceneFile scene;
        if (!EnsureScene(source) || !LoadScene(source, scene))
            return std::string();
        StrongPtr<XoGroup> root = new XoGroup("S2");
        char box[160];
        std::snprintf(box, sizeof box, "bench_box=%g %g %g %g %g %g", scene.min.x, scene.min.y, scene.min.z,
                      scene.max.x, scene.max.y, scene.max.z);
        root->SetProperty(box, nullptr);
        int i = 0;
        for (const SceneObject& object : scene.objects) {
            const std::string name = "box" + std::to_string(i);
            auto* geometry = new XoGeometry(name.c_str(), root);
            geometry->Add(CentredMesh(object, false));
            geometry->MoveTo((object.min + object.max) * 0.5f);
            // Box 30 becomes a dummy, box 40 a trigger and box 50 an obstruction. The source,
            // box5, falls under default and stays untagged.
            switch (i % 30) {
            case 0:
                // A dummy: the source's copy takes its place.
                geometry->SetProperty("HxInst=box5", nullptr);
                break;
            case 10:
                geometry->SetProperty("HxTrigger inbox visible box5", nullptr);
                break;
            case 20:
                geometry->SetProperty("HxIsObstruction", nullptr);
                break;
            default:
                break;
            }
            ++i;
        }
        return root->SaveTree(path.c_str(), 0) ? path : std::string();
    }();
    return file;
}

} // namespace zeph_bench
