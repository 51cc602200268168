// Stand-ins for the engine tests: a timer the test drives by hand (the shared
// test timer), a render target, a spectator, a collision service and an
// engine that reports its environment step, all writing what happens to one
// event log.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/DefEngineManager.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/XoSpectator.h"
#include "core/testing/TestTimer.h"

namespace engine_test {

// What the stand-ins did, in order (any thread).
void Log(const std::string& event);
std::vector<std::string> TakeEvents();

} // namespace engine_test

// The timer the test drives by hand is the shared test timer.
using EngTestTimer = TestTimer;

ZEPH_CLASS_DESC(EngTestTarget)

class EngTestTarget : public XoRenderTarget {
    ZEPH_DECLARE_CLASS(EngTestTarget)

    bool Present() override;

    // Only presenting is watched here; the surface stays closed.
    bool Open() override { return false; }
    bool Close() override { return true; }
    bool IsOpen() override { return false; }
    std::unique_ptr<zephTypes::DBitmap> GrabBitmap(int32_t, int32_t, int32_t, int32_t) override { return nullptr; }
    bool ShowBitmap(const zephTypes::DBitmap&, int32_t, int32_t) override { return false; }
    bool BeginRender(DRenderContext*) override { return false; }
    bool DrawVertexData(XoVertexData*, const RenderInfo_t&, XoRenderState*) override { return false; }
    bool Reserved1(int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool FlushRender(DRenderContext*) override { return false; }
    bool EndRender(DRenderContext*) override { return false; }
    int32_t Reserved2(int32_t, int32_t) override { return 0; }
    bool Reserved3(int32_t) override { return true; }
    bool GetResolution(int32_t& width, int32_t& height) override
    {
        width = height = 0;
        return false;
    }
    void InvalidateCamera(DRenderContext*) override {}
};

ZEPH_CLASS_DESC(EngTestSpectator)

class EngTestSpectator : public XoSpectator {
    ZEPH_DECLARE_CLASS(EngTestSpectator)

    // Runs inside Process, after the event is logged.
    std::function<void()> on_process;

    void Process() override;
    bool IsActive() const override { return true; }
};

ZEPH_CLASS_DESC(EngTestCollision)

class EngTestCollision : public XoCollisionManager {
    ZEPH_DECLARE_CLASS(EngTestCollision)

    void Process() override { engine_test::Log("collision"); }
    void Add(XoEntity*, int32_t, int32_t) override {}
    void Remove(XoEntity*) override {}
};

ZEPH_CLASS_DESC(EngTestEngine)

// The default engine, telling which environments it brings up to date.
class EngTestEngine : public DefEngineManager {
    ZEPH_DECLARE_CLASS(EngTestEngine)

protected:
    void UpdateEnvironment(XoEnvironment* environment) override;
};

// Names for environments: the engine only keeps their addresses.
struct EngTestEnvironment {
    std::string name;
    XoEnvironment* get() { return reinterpret_cast<XoEnvironment*>(this); }
};
