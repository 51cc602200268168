// The service manager: finding, creating and preferring services, the
// registry it keeps, and stopping every service with the class manager last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ServicesTestSupport.h"
#include "core/kernel/DefClassManager.h"
#include "core/kernel/DefServiceManager.h"
#include "core/kernel/DefVersionManager.h"
#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoCOMService.h"
#include "core/kernel/XoApplication.h"
#include "core/kernel/XoClassManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/XoVersionManager.h"
#include "core/kernel/ZephApplication.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/stream/DefFileManager.h"
#include "platform/DebugOutput.h"

namespace {
// What the test services did, in order.
std::vector<std::string> g_events;
} // namespace

// A service interface of the tests with two implementations.
ZEPH_CLASS_DESC(XoSvcTestService)
class XoSvcTestService : public XoManager {
    ZEPH_DECLARE_CLASS(XoSvcTestService)
};
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSvcTestService, XoManager, "Test service", "zeph Test")

ZEPH_CLASS_DESC(DefSvcTestService)
class DefSvcTestService : public XoSvcTestService {
    ZEPH_DECLARE_CLASS(DefSvcTestService)
    // Inside the destructor GetCD answers this class: the name is kept.
    ~DefSvcTestService() override { g_events.push_back("delete " + name); }
    std::string name;

protected:
    bool DoStart() override
    {
        name = GetCD()->GetNameText();
        return XoManager::DoStart();
    }
    bool DoStop(bool force) override
    {
        // The class manager must still run while any other service stops.
        const bool classes = zeph_FindService(&XoClassManager::_CD) != nullptr;
        g_events.push_back(std::string("stop ") + GetCD()->GetNameText() + (force ? " forced" : "") +
                           (classes ? "" : " after the class manager"));
        return XoManager::DoStop(force);
    }
};
ZEPH_IMPLEMENT_CLASS(DefSvcTestService, XoSvcTestService, "Test service", "zeph Test")

ZEPH_CLASS_DESC(AltSvcTestService)
class AltSvcTestService : public DefSvcTestService {
    ZEPH_DECLARE_CLASS(AltSvcTestService)
};
ZEPH_IMPLEMENT_CLASS(AltSvcTestService, DefSvcTestService, "Alternative test service", "zeph Test")

// A service that refuses every unforced stop.
ZEPH_CLASS_DESC(SvcTestStubborn)
class SvcTestStubborn : public XoManager {
    ZEPH_DECLARE_CLASS(SvcTestStubborn)

protected:
    bool DoStop(bool force) override
    {
        g_events.push_back(force ? "stubborn stops by force" : "stubborn refuses");
        return force;
    }
};
ZEPH_IMPLEMENT_CLASS(SvcTestStubborn, XoManager, "Stubborn service", "zeph Test")

// A class that is no service.
ZEPH_CLASS_DESC(SvcTestNotAService)
class SvcTestNotAService : public XoLogged {
    ZEPH_DECLARE_CLASS(SvcTestNotAService)
};
ZEPH_IMPLEMENT_CLASS(SvcTestNotAService, XoLogged, "Not a service", "zeph Test")

// An application that answers at once.
ZEPH_CLASS_DESC(SvcTestApplication)
class SvcTestApplication : public XoApplication {
    ZEPH_DECLARE_CLASS(SvcTestApplication)

    int32_t Main(int32_t argc, char** argv) override
    {
        g_events.push_back("main " + std::to_string(argc) + " " + argv[0]);
        return 42;
    }
    void Quit(int32_t code) override { g_events.push_back("quit " + std::to_string(code)); }
};
ZEPH_IMPLEMENT_CLASS(SvcTestApplication, XoApplication, "Test application", "zeph Test")

namespace {

class ServicesTest : public svc_test::CoreFixture {
protected:
    void SetUp() override
    {
        svc_test::CoreFixture::SetUp();
        g_events.clear();
    }
    // Test classes join the running class manager (its stop forgets them).
    static void RegisterTestClasses()
    {
        zeph_RegisterClass(&DefSvcTestService::_CD);
        zeph_RegisterClass(&AltSvcTestService::_CD);
        zeph_RegisterClass(&SvcTestStubborn::_CD);
        zeph_RegisterClass(&SvcTestNotAService::_CD);
        zeph_RegisterClass(&SvcTestApplication::_CD);
    }
};

TEST_F(ServicesTest, FindCreatesNothingAndTheFirstRequestBuildsTheCore)
{
    EXPECT_EQ(zeph_FindService(&XoVersionManager::_CD), nullptr);
    EXPECT_EQ(zeph_FindServiceByName("XoVersionManager"), nullptr);
    EXPECT_EQ(zeph::FindServiceManager(), nullptr);

    XoManager* versions = zeph_GetService(&XoVersionManager::_CD);
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->GetCD(), &DefVersionManager::_CD);
    EXPECT_TRUE(versions->IsStarted());
    XoServiceManager* sm = zeph::FindServiceManager();
    ASSERT_NE(sm, nullptr);
    // Service manager, class manager and the version manager, in this order.
    ASSERT_EQ(sm->GetServiceCount(), 3);
    EXPECT_EQ(sm->GetServiceNo(0), sm);
    EXPECT_EQ(sm->GetServiceNo(1)->GetCD(), &DefClassManager::_CD);
    EXPECT_EQ(sm->GetServiceNo(2), versions);
    EXPECT_EQ(sm->GetServiceNo(3), nullptr);
    EXPECT_EQ(sm->GetServiceNo(-1), nullptr);
    EXPECT_STREQ(sm->GetName(), "Service manager");
    EXPECT_STREQ(sm->GetServiceNo(1)->GetName(), "Class manager");
    EXPECT_STREQ(versions->GetName(), "Version manager");
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(sm->GetServiceNo(i)->IsStarted()) << i;
}

TEST_F(ServicesTest, OneServicePerInterfaceUnderEveryIdOfItsClass)
{
    RegisterTestClasses();
    XoManager* s = zeph_GetService(&XoSvcTestService::_CD);
    ASSERT_NE(s, nullptr);
    // The most recently registered implementation comes first.
    EXPECT_EQ(s->GetCD(), &AltSvcTestService::_CD);
    EXPECT_STREQ(s->GetName(), "Alternative test service");
    EXPECT_EQ(zeph_GetService(&XoSvcTestService::_CD), s);
    EXPECT_EQ(zeph_GetService(XoSvcTestService::_ID), s);
    EXPECT_EQ(zeph_FindService(AltSvcTestService::_ID), s);
    EXPECT_EQ(zeph_FindService(DefSvcTestService::_ID), s);
    EXPECT_EQ(zeph_FindService(XoSvcTestService::_ID), s);
    EXPECT_EQ(zeph_FindService(XoManager::_ID), nullptr);
    EXPECT_EQ(zeph_GetServiceByName("xosvctestservice"), s);
    EXPECT_EQ(zeph_GetServiceByName("svctestservice"), s); // with the "Xo" prefix
    EXPECT_EQ(zeph_FindServiceByName("Test service"), s); // by its description

    // Found only while started; a get starts it again.
    StrongPtr<XoManager> held = s;
    ASSERT_TRUE(s->Stop(false));
    EXPECT_EQ(zeph_FindService(&XoSvcTestService::_CD), nullptr);
    EXPECT_EQ(zeph_GetService(&XoSvcTestService::_CD), s);
    EXPECT_TRUE(s->IsStarted());
}

TEST_F(ServicesTest, ClassManagerIsNeverCreatedTwice)
{
    XoManager* cm = zeph_GetService(&XoClassManager::_CD);
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->GetCD(), &DefClassManager::_CD);
    EXPECT_EQ(zeph_GetService(&DefClassManager::_CD), cm);
    EXPECT_EQ(zeph_GetServiceByName("ClassManager"), cm);
    EXPECT_EQ(zeph::FindServiceManager()->GetServiceCount(), 2);
}

TEST_F(ServicesTest, RequestsThatGiveNothing)
{
    RegisterTestClasses();
    EXPECT_EQ(zeph_GetService(&SvcTestNotAService::_CD), nullptr);        // not a service
    EXPECT_EQ(zeph_GetService(static_cast<ClassDesc*>(nullptr)), nullptr);
    EXPECT_EQ(zeph_GetService(&XoPhysicsManager::_CD), nullptr);          // interface only
    EXPECT_EQ(zeph_GetService(0x12ABu), nullptr);                         // unregistered id
    EXPECT_EQ(zeph_GetServiceByName("NoSuchService"), nullptr);
    // The base of all services is no service: asking again and again makes
    // nothing, by descriptor, id or name.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(zeph_GetService(&XoManager::_CD), nullptr);
        EXPECT_EQ(zeph_GetService(XoManager::_ID), nullptr);
        EXPECT_EQ(zeph_GetServiceByName("XoManager"), nullptr);
    }
    EXPECT_EQ(zeph::FindServiceManager()->GetServiceCount(), 2);
}

TEST_F(ServicesTest, SetClassManagerClassTakesOnlyConcreteClassManagers)
{
    XoServiceManager* sm = zeph::GetServiceManager();
    ASSERT_NE(sm, nullptr);
    EXPECT_FALSE(sm->SetClassManagerClass(&XoClassManager::_CD));
    EXPECT_FALSE(sm->SetClassManagerClass(&DefVersionManager::_CD));
    EXPECT_FALSE(sm->SetClassManagerClass(nullptr));
    EXPECT_TRUE(sm->SetClassManagerClass(&DefClassManager::_CD));
}

TEST_F(ServicesTest, PreferredServicesChoosesTheImplementation)
{
    WriteSettings("[DefServiceManager]\nPreferredServices=MyFileManager;DefSvcTestService\n");
    RegisterTestClasses();
    XoManager* s = zeph_GetService(&XoSvcTestService::_CD);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetCD(), &DefSvcTestService::_CD);
    // The service manager object outlives the test; a missing key would
    // leave the value as it is.
    EXPECT_TRUE(zeph::FindServiceManager()->SetProperty("PreferredServices", ""));
}

TEST_F(ServicesTest, ANewImplementationWithdrawsTheOldOne)
{
    RegisterTestClasses();
    XoManager* def = zeph_GetService(&DefSvcTestService::_CD);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetCD(), &DefSvcTestService::_CD);
    XoManager* alt = zeph_GetService(&AltSvcTestService::_CD);
    ASSERT_NE(alt, nullptr);
    EXPECT_NE(alt, def);
    // The old one was released; its deletion stopped it by force.
    const std::vector<std::string> expected{"stop DefSvcTestService forced", "delete DefSvcTestService"};
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(zeph_FindService(&XoSvcTestService::_CD), alt);
    EXPECT_EQ(zeph::FindServiceManager()->GetServiceCount(), 3);
}

TEST_F(ServicesTest, DeinitStopsEveryServiceWithTheClassManagerLast)
{
    RegisterTestClasses();
    XoManager* s = zeph_GetService(&XoSvcTestService::_CD);
    XoManager* stubborn = zeph_GetService(&SvcTestStubborn::_CD);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(stubborn, nullptr);
    const std::string name = s->GetCD()->GetNameText();
    StrongPtr<XoManager> cm = zeph_FindService(&XoClassManager::_CD);
    // One held from outside: it is stopped but survives the stop.
    StrongPtr<XoManager> versions = zeph_GetService(&XoVersionManager::_CD);

    zeph_Deinit();
    EXPECT_EQ(zeph::GetStartCount(), 0);
    EXPECT_EQ(zeph::FindServiceManager(), nullptr);

    auto count = [](const std::string& e) { return std::count(g_events.begin(), g_events.end(), e); };
    EXPECT_EQ(count("stop " + name), 1);
    EXPECT_EQ(count("delete " + name), 1);
    // Refused every unforced stop, then stopped by force in the end.
    EXPECT_GE(count("stubborn refuses"), 1);
    EXPECT_EQ(count("stubborn stops by force"), 1);
    EXPECT_EQ(g_events.back(), "stubborn stops by force");
    for (const std::string& e : g_events)
        EXPECT_EQ(e.find("after the class manager"), std::string::npos) << e;
    EXPECT_FALSE(cm->IsStarted());
    EXPECT_FALSE(versions->IsStarted());
    EXPECT_EQ(cm->GetRefCount(), 1);
    EXPECT_EQ(versions->GetRefCount(), 1);
}

TEST_F(ServicesTest, InitIsCounted)
{
    zeph_Init();
    XoManager* versions = zeph_GetService(&XoVersionManager::_CD);
    ASSERT_NE(versions, nullptr);
    zeph_Deinit();
    EXPECT_NE(zeph_FindService(&XoVersionManager::_CD), nullptr);
    zeph_Deinit();
    EXPECT_EQ(zeph_FindService(&XoVersionManager::_CD), nullptr);
    // An unmatched stop leaves the count at 0.
    zeph_Deinit();
    EXPECT_EQ(zeph::GetStartCount(), 0);
    // A later request starts everything again.
    zeph_Init();
    ASSERT_NE(zeph_GetService(&XoVersionManager::_CD), nullptr);
    EXPECT_EQ(zeph::FindServiceManager()->GetServiceCount(), 3);
}

TEST_F(ServicesTest, ServicePtrGetsStartsAndReacquires)
{
    zeph::platform::DebugCapture debug;
    FindServicePtr<XoVersionManager> found;
    EXPECT_FALSE(found.Acquire());
    EXPECT_EQ(zeph::FindServiceManager(), nullptr); // find mode creates nothing
    EXPECT_EQ(found.get(), nullptr);
    EXPECT_EQ(debug.Text(), "ServicePtr<>::Acquire()\n");

    ServicePtr<XoVersionManager> versions;
    XoVersionManager* vm = versions.get();
    ASSERT_NE(vm, nullptr);
    EXPECT_TRUE(vm->IsStarted());
    EXPECT_EQ(found.get(), vm);
    // A stopped service is started again on the next access.
    ASSERT_TRUE(vm->Stop(false));
    EXPECT_EQ(versions.get(), vm);
    EXPECT_TRUE(vm->IsStarted());
    EXPECT_EQ(debug.Text(), "ServicePtr<>::Acquire()\n");
    // Each pointer holds one reference (plus the service manager's list).
    EXPECT_EQ(vm->GetRefCount(), 3);
}

TEST_F(ServicesTest, CoreCachesAreReleasedByDeinit)
{
    ServicePtr<XoVersionManager> cache{zeph::kCoreCache};
    XoVersionManager* vm = cache.get();
    ASSERT_NE(vm, nullptr);
    zeph_Deinit();
    // The cache let go before the stop: the version manager was deleted.
    EXPECT_EQ(cache.Peek(), nullptr);
}

TEST_F(ServicesTest, COMServiceGoesOnlyByForce)
{
    auto* com = zeph_cast<XoCOMService>(zeph_GetService(&XoCOMService::_CD));
    ASSERT_NE(com, nullptr);
    EXPECT_TRUE(com->IsCOMStarted());
    EXPECT_STREQ(com->GetName(), "COM Service");
    EXPECT_TRUE(com->SetProperty("MainHWND", "4711"));
    DProperty* hwnd = com->GetPropertyByName("MainHWND");
    ASSERT_NE(hwnd, nullptr);
    StrongPtr<XoCOMService> held = com;
    EXPECT_FALSE(com->Stop(false));
    EXPECT_TRUE(com->IsStarted());
    zeph_Deinit();
    EXPECT_FALSE(com->IsStarted());
    EXPECT_FALSE(com->IsCOMStarted());
}

TEST_F(ServicesTest, FileManagerStartedReachesTheConsole)
{
    WriteSettings("[DefFileManager]\nVerboseLevel=2\n");
    StrongPtr<XoConsoleFrontEnd> console = new XoConsoleFrontEnd;
    ASSERT_TRUE(console->IsRegistered());
    testing::internal::CaptureStdout();
    XoManager* files = zeph_GetService(&XoFileManager::_CD);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetCD(), &DefFileManager::_CD);
    EXPECT_STREQ(files->GetName(), "File manager");
    EXPECT_EQ(zeph_FindService(DefFileManager::_ID), files);
    EXPECT_NE(out.find("Message: File manager started"), std::string::npos) << out;
    console->UnregisterWithService();
}

} // namespace

namespace {

TEST_F(ServicesTest, MainRunsTheNamedApplicationAndQuitEndsIt)
{
    RegisterTestClasses();
    char arg[] = "viewer";
    char* argv[] = {arg, nullptr};
    EXPECT_EQ(zeph_Main("NoSuchApplication", 1, argv), -1);
    EXPECT_EQ(zeph_Main("svctestapplication", 1, argv), 42);
    zeph_Quit(5);
    zeph_Quit(6); // found again: the application service still runs
    EXPECT_EQ(g_events, (std::vector<std::string>{"main 1 viewer", "quit 5", "quit 6"}));
}

} // namespace
