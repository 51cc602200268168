// The global function interface: C linkage of the single-form functions,
// what the unguarded and guarded functions do without their service, the
// network functions reaching a network service, zeph_Main and zeph_Quit,
// and the cached service pointers let go at zeph_Deinit.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ServicesTestSupport.h"
#include "core/kernel/DefDeviceManager.h"
#include "core/kernel/DefEngineManager.h"
#include "core/kernel/DefUpdateManager.h"
#include "core/kernel/XoApplication.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/ZephApplication.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephDevices.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephNetwork.h"
#include "core/kernel/ZephResources.h"
#include "core/kernel/ZephServiceFunctions.h"
#include "core/kernel/ZephUpdates.h"
#include "core/testing/WaitUntil.h"
#include "platform/DebugOutput.h"

using Calls = std::vector<std::string>;

ZEPH_CLASS_DESC(GfTestNetwork)

// Writes every call it gets.
class GfTestNetwork : public XoNetworkManager {
    ZEPH_DECLARE_CLASS(GfTestNetwork)

    static Calls calls;

    // 77, like the 5 below, differs from the 0 that zeph_RequestNetworkID returns without a
    // service, so a test can tell that the answer really came from this class.
    uint32_t RequestNetworkID() override { return Note("RequestNetworkID", 77); }
    uint32_t AddNetworkObject(XoStreamed*) override { return Note("AddNetworkObject", 5); }
    XoStreamed* FindNetworkObject(uint32_t id) override
    {
        Note("FindNetworkObject " + std::to_string(id), 0);
        return nullptr;
    }
    void RemoveNetworkObject(XoStreamed*) override { Note("RemoveNetworkObject", 0); }
    void SendNetworkMessage(uint32_t id, int32_t msg, int32_t value) override
    {
        Note("SendNetworkMessage " + std::to_string(id) + " " + std::to_string(msg) + " " + std::to_string(value), 0);
    }
    void SendNetworkData(uint32_t id, int32_t msg, const void*, int32_t length) override
    {
        // Writes down the length but not the bytes, so a test using this class can't notice a
        // change in the data itself.
        Note("SendNetworkData " + std::to_string(id) + " " + std::to_string(msg) + " " + std::to_string(length), 0);
    }
    void SendNetworkStream(XoStreamed*, uint32_t flags) override { Note("SendNetworkStream " + std::to_string(flags), 0); }
    void SendNetworkChunk(XoStreamed*, uint32_t chunk) override { Note("SendNetworkChunk " + std::to_string(chunk), 0); }

private:
    // Notes the call and hands back the answer in one expression, which keeps the overrides to one
    // line. Those without a result pass 0 and drop it.
    static uint32_t Note(const std::string& call, uint32_t answer)
    {
        // The list is static because the service is created from its class description and the
        // test never holds the object. It also outlives the core, so a test has to clear it first.
        calls.push_back(call);
        return answer;
    }
};
ZEPH_IMPLEMENT_CLASS(GfTestNetwork, XoNetworkManager, "Test network", "zeph Test")
Calls GfTestNetwork::calls;

ZEPH_CLASS_DESC(GfTestApplication)

class GfTestApplication : public XoApplication {
    ZEPH_DECLARE_CLASS(GfTestApplication)

    static Calls calls;

    int32_t Main(int32_t argc, char** argv) override
    {
        // argv is read only when argc is above 1, so a null argv with argc 0 is fine. The entry
        // then ends in a blank: "Main 0 ".
        calls.push_back("Main " + std::to_string(argc) + " " + (argc > 1 ? argv[1] : ""));
        // A value that differs from the -1 zeph_Main gives for an unknown class, so it shows that
        // the result of Main is passed through.
        return 42;
    }
    void Quit(int32_t code) override { calls.push_back("Quit " + std::to_string(code)); }
};
ZEPH_IMPLEMENT_CLASS(GfTestApplication, XoApplication, "Test application", "zeph Test")
Calls GfTestApplication::calls;

ZEPH_CLASS_DESC(GfTestDevice)
class GfTestDevice : public XoDevice {
    // Adds no behaviour. The class exists for its own id and instance count, by which a test can
    // obtain the device and see whether it still lives.
    ZEPH_DECLARE_CLASS(GfTestDevice)
};
ZEPH_IMPLEMENT_CLASS(GfTestDevice, XoDevice, "Global test device", "zeph Test")

ZEPH_CLASS_DESC(GfTestTicker)
class GfTestTicker : public XoAggregated {
    ZEPH_DECLARE_CLASS(GfTestTicker)

    int32_t ticks = 0;
    int32_t messages = 0;
    // Counts calls and ignores the argument. The ticker reaches Tick through an update and
    // OnMessage through a message, so the two counters show which of the two was delivered.
    void Tick(int32_t) { ++ticks; }
    void OnMessage(int32_t, void*) override { ++messages; }
};
ZEPH_IMPLEMENT_CLASS(GfTestTicker, XoAggregated, "Global test ticker", "zeph Test")

namespace {

using GlobalFunctionsTest = svc_test::CoreFixture;

TEST_F(GlobalFunctionsTest, SingleFormFunctionsHaveCLinkage)
{
    // dlsym searches for the plain name. A function compiled with C++ linkage is exported under a
    // mangled name and would not be found, so a hit proves C linkage. A new single-form function
    // belongs in this list.
    const char* const names[] = {
        "zeph_Main", "zeph_Quit", "zeph_Loop", "zeph_StopLoop", "zeph_Pause", "zeph_Continue", "zeph_IsLooping",
        "zeph_IsPaused", "zeph_DoFrame", "zeph_Lock", "zeph_Unlock", "zeph_DoRenderContext",
        "zeph_RegisterSpectator", "zeph_UnregisterSpectator", "zeph_AddEnvironment", "zeph_RemoveEnvironment",
        "zeph_GetDefaultEnvironment", "zeph_FindEnvironment", "zeph_GetFrameID", "zeph_IncrementFrameID",
        "zeph_ShareDevice", "zeph_ReleaseDevice", "zeph_AddUpdate", "zeph_RemoveUpdate", "zeph_ChangeUpdateTime",
        "zeph_AddMsg", "zeph_RemoveMsg", "zeph_ShowPropertyPage", "zeph_CreateRenderState", "zeph_FindRenderState",
        "zeph_GetDefaultRenderState", "zeph_CreateTexture", "zeph_FindTexture", "zeph_FlushSceneCache",
        "zeph_FlushEntireSceneCache", "zeph_LoadScene", "zeph_LoadSceneFile", "zeph_SetScenePath", "zeph_LoadWave",
        "zeph_LoadWaveFile", "zeph_FindWave", "zeph_Alloc", "zeph_Free", "zeph_RequestNetworkID",
        "zeph_AddNetworkObject", "zeph_FindNetworkObject", "zeph_RemoveNetworkObject", "zeph_SendNetworkMessage",
        "zeph_SendNetworkData", "zeph_SendNetworkStream", "zeph_SendNetworkChunk", "zeph_Init", "zeph_Deinit",
        "zeph_Settings", "zeph_GetServiceByName", "zeph_FindServiceByName", "zeph_RegisterClass",
        "zeph_UnregisterClass", "zeph_FindClassDesc", "zeph_FindClassDescByName", "zeph_FindClassDescByNameIC",
        "zeph_CreateClass", "zeph_CreateClassByName", "zeph_CreateClassByNameIC", "zeph_GetClassDescCount",
        "zeph_GetClassDescNo", "zeph_GetClassName", "zeph_GetClassID", "zeph_Info", "zeph_Warning", "zeph_Error",
        "zeph_Printf", "zeph_Notify", "zeph_LoadPlugIn", "zeph_LoadAllPlugIns", "zeph_GetPlugInCount",
        "zeph_GetPlugInLib", "zeph_CheckVersionInfo", "zeph_CheckVersionInfos", "zeph_GetVersionInfoNo",
    };
    for (const char* name : names)
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    // The functions with several forms are C++ overloads.
    for (const char* name : {"zeph_ObtainDevice", "zeph_ObtainDeviceByName", "zeph_LoadTexture", "zeph_Debug",
                             "zeph_GetService", "zeph_FindService"})
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

TEST_F(GlobalFunctionsTest, WithoutTheirService)
{
    // The line an unguarded function writes when it can't get its service. Guarded functions test
    // for the service first and stay silent.
    const std::string line = "ServicePtr<>::Acquire()\n";
    const struct {
        const char* name;
        // Functions without a result have nothing to compare, so their lambdas return true, and
        // only the debug output tells whether they behaved.
        std::function<bool()> call; // true when it answered "nothing"
        bool writes_line;
    } cases[] = {
        {"zeph_Alloc", [] { return zeph_Alloc(16) == nullptr; }, true},
        {"zeph_Free", [] { zeph_Free(nullptr); return true; }, true},
        {"zeph_RequestNetworkID", [] { return zeph_RequestNetworkID() == 0; }, true},
        {"zeph_SendNetworkMessage", [] { zeph_SendNetworkMessage(1, 2, 3); return true; }, true},
        {"zeph_ShowPropertyPage (guarded)", [] { return !zeph_ShowPropertyPage(nullptr, true); }, false},
        {"zeph_FindWave (guarded, find)", [] { return zeph_FindWave("a") == nullptr; }, false},
        {"zeph_ShareDevice (guarded, find)", [] { return !zeph_ShareDevice(nullptr); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each row, so the text compared below belongs to one call alone. Since
        // the comparison is exact, a line written twice would fail as well.
        zeph::platform::DebugCapture debug;
        EXPECT_TRUE(c.call());
        EXPECT_EQ(debug.Text(), c.writes_line ? line : "");
    }
    // Checked after the loop, because zeph_ShareDevice in the last row is the call that could have
    // started the device service.
    EXPECT_EQ(zeph_FindService(&XoDeviceManager::_CD), nullptr) << "finding never creates the device service";
}

TEST_F(GlobalFunctionsTest, NetworkFunctionsReachTheNetworkService)
{
    // Makes a network service available: the global functions ask for the base class, and this
    // registered class derives from it. Without it they would answer 0 or null, as in the test
    // above.
    zeph_RegisterClass(&GfTestNetwork::_CD);
    // The list is static and keeps the entries of an earlier run in the same process, for example
    // when the tests are repeated.
    GfTestNetwork::calls.clear();
    StrongPtr<GfTestTicker> object = new GfTestTicker;
    const char data[4] = {};
    EXPECT_EQ(zeph_RequestNetworkID(), 77u);
    EXPECT_EQ(zeph_AddNetworkObject(object), 5u);
    EXPECT_EQ(zeph_FindNetworkObject(9), nullptr);
    zeph_RemoveNetworkObject(object);
    zeph_SendNetworkMessage(1, 2, 3);
    zeph_SendNetworkData(4, 5, data, 4);
    zeph_SendNetworkStream(object, 6);
    zeph_SendNetworkChunk(object, 7);
    // Compares the whole list, so order, number of calls and arguments all count.
    // SendNetworkData(4, 5, data, 4) has to arrive as "4 5 4": id, message and length.
    EXPECT_EQ(GfTestNetwork::calls,
              (Calls{"RequestNetworkID", "AddNetworkObject", "FindNetworkObject 9", "RemoveNetworkObject",
                     "SendNetworkMessage 1 2 3", "SendNetworkData 4 5 4", "SendNetworkStream 6", "SendNetworkChunk 7"}));
}

TEST_F(GlobalFunctionsTest, MainAndQuit)
{
    zeph_RegisterClass(&GfTestApplication::_CD);
    GfTestApplication::calls.clear();
    // An unknown class name gives -1 and runs nothing, which is why the list at the end has no
    // entry for this call.
    EXPECT_EQ(zeph_Main("NoSuchApplication", 0, nullptr), -1);
    EXPECT_EQ(zeph_Main("GfTestApplication", 0, nullptr), 42);
    // Arrays and not pointers to literals, since argv is made of char* and a string literal can't
    // be converted to that in C++.
    char arg0[] = "viewer", arg1[] = "project";
    char* argv[] = {arg0, arg1};
    // The name is found regardless of upper and lower case. Both arguments are passed on, and Main
    // writes down argv[1], giving "Main 2 project".
    EXPECT_EQ(zeph_Main("gftestapplication", 2, argv), 42);
    zeph_Quit(5);  // the application zeph_Main ran
    zeph_Quit(6);  // none kept any more: the running application service
    EXPECT_EQ(GfTestApplication::calls, (Calls{"Main 0 ", "Main 2 project", "Quit 5", "Quit 6"}));
}

TEST_F(GlobalFunctionsTest, TheDefaultApplicationRunsTheFrameLoop)
{
    // The first use of the engine functions comes from one thread.
    EXPECT_FALSE(zeph_IsLooping());
    // Neither the expected 0 nor the -1 of an unknown class, so a result that was never assigned
    // can't pass for success.
    int32_t result = -2;
    // zeph_Main returns only when the frame loop has ended, so it needs a thread of its own while
    // the test watches the loop and stops it.
    std::thread main_thread([&] { result = zeph_Main("DefaultApplication", 0, nullptr); });
    // The loop has to be running before zeph_Quit is called, otherwise the request could come
    // before there is a loop to stop. The wait is an EXPECT, so the test goes on to quit and join
    // even when it times out.
    EXPECT_TRUE(zeph::testing::WaitUntil([] { return zeph_IsLooping(); })) << "the frame loop never started";
    zeph_Quit(0);
    // Must come before result is read: the other thread writes it through a reference, and joining
    // is what orders the write before the read.
    main_thread.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(zeph_IsLooping());
}

TEST_F(GlobalFunctionsTest, DeinitLetsGoOfTheCachedServices)
{
    zeph_RegisterClass(&GfTestApplication::_CD);
    zeph_RegisterClass(&GfTestDevice::_CD);
    StrongPtr<GfTestTicker> ticker = new GfTestTicker;
    // The cast turns a pointer to a member of GfTestTicker into the general callback type, so the
    // object registered with it must really be a GfTestTicker.
    zeph_AddUpdate(ticker, static_cast<UpdateCallback>(&GfTestTicker::Tick), 0, 0);
    zeph_AddMsg(ticker, 3, nullptr, 0, 1);
    ASSERT_NE(zeph_ObtainDevice(GfTestDevice::_ID, true), nullptr);
    // One frame must deliver both the update and the message, and each exactly once. The calls up
    // to here have also brought the engine, update and device services to life.
    EXPECT_GE(zeph_DoFrame(), 1);
    EXPECT_EQ(ticker->ticks, 1);
    EXPECT_EQ(ticker->messages, 1);
    // Run for its side effect: the application object is kept after Main returns, which accounts
    // for its one instance in the loop below.
    EXPECT_EQ(zeph_Main("GfTestApplication", 0, nullptr), 42);
    // Checks the starting point. Without seeing one instance of each class here, the zeros after
    // zeph_Deinit could simply mean that the objects were never created.
    for (ClassDesc* cd : {static_cast<ClassDesc*>(&DefEngineManager::_CD), static_cast<ClassDesc*>(&DefUpdateManager::_CD),
                          static_cast<ClassDesc*>(&DefDeviceManager::_CD), static_cast<ClassDesc*>(&GfTestApplication::_CD),
                          static_cast<ClassDesc*>(&GfTestDevice::_CD)})
        EXPECT_EQ(cd->GetInstances(), 1) << cd->GetNameText();

    // The global functions keep pointers to the services they used. If one of these were not let
    // go here, its service would live on and its instance count would stay at 1.
    zeph_Deinit();
    for (ClassDesc* cd : {static_cast<ClassDesc*>(&DefEngineManager::_CD), static_cast<ClassDesc*>(&DefUpdateManager::_CD),
                          static_cast<ClassDesc*>(&DefDeviceManager::_CD), static_cast<ClassDesc*>(&GfTestApplication::_CD),
                          static_cast<ClassDesc*>(&GfTestDevice::_CD)})
        EXPECT_EQ(cd->GetInstances(), 0) << cd->GetNameText() << " outlived zeph_Deinit";
    // The ticker itself survives through the StrongPtr, but the update and message registered for
    // it must leave no aggregator attached.
    EXPECT_EQ(ticker->GetAggregatorCount(), 0);
}

} // namespace
