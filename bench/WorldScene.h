// Benchmark scene S2 (../shared/perf, 10,000 boxes) as a model with
// authoring tags, written with SaveTree: every tenth box is tagged, in turn
// a dummy instancing one source box, a trigger box and an obstruction. The
// root carries the scene's box ("bench_box=minx miny minz maxx maxy maxz")
// for programs that place a camera. Used by the world benchmarks and
// world_first_frame, with an application of their own.
#pragma once

#include <string>

#include "framework/app/HxApplication.h"
#include "framework/user/HxUser.h"

namespace zeph_bench {

// The tagged model's file, written on first use; empty when S2 cannot be
// made.
std::string TaggedS2();

} // namespace zeph_bench

ZEPH_CLASS_DESC(BenchApplication)

// The least application: no user, a scene made by the benchmark.
class BenchApplication : public HxApplication {
    ZEPH_DECLARE_CLASS(BenchApplication)

    bool ReadSettings() override { return true; }
    bool Init() override { return true; }
    float DoFrame() override { return 0.0f; }
    bool Deinit() override { return true; }
    StrongPtr<HxUser> CreateUser() override { return nullptr; }
    HxScene* GetScene() override { return nullptr; }

    // Registers the class and starts the application service with it.
    static bool Start();
};
