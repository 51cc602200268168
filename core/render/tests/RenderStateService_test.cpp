// The render-state service: the default state, named states and their
// lookup, leaving the list, RemoveRenderStates, the stop of the service,
// and a registered state read from a stream whose name the service holds.
#include <string>

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephResources.h"
#include "core/render/DefRenderStateManager.h"

namespace {

XoRenderStateManager* Service()
{
    return zeph_cast<XoRenderStateManager>(zeph_GetService(&XoRenderStateManager::_CD));
}

TEST(RenderStateService, TheDefaultImplementationHoldsTheDefaultState)
{
    XoRenderStateManager* service = Service();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetCD(), &DefRenderStateManager::_CD);
    EXPECT_STREQ(DefRenderStateManager::_CD.GetDesc().c_str(), "RenderState manager");
    EXPECT_STREQ(DefRenderStateManager::_CD.GetProductName(), "zeph DefMgr");

    XoRenderState* def = zeph_GetDefaultRenderState();
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->GetOwnName(), "DefaultRenderState");
    EXPECT_TRUE(def->IsEmpty());
    EXPECT_EQ(zeph_FindRenderState("defaultrenderstate"), def);
    EXPECT_EQ(zeph_FindRenderState("DefaultRenderStat"), nullptr);
    EXPECT_EQ(zeph_FindRenderState(nullptr), nullptr);
}

TEST(RenderStateService, NamedStatesAreCreatedOnceAndLeaveTheListWhenDeleted)
{
    XoRenderStateManager* service = Service();
    ASSERT_NE(service, nullptr);
    const int32_t before = service->GetRenderStateCount();

    bool existed = true;
    StrongPtr<XoRenderState> glass = zeph_CreateRenderState("Glass", &existed);
    ASSERT_NE(glass.get(), nullptr);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(glass->IsRegistered());
    EXPECT_EQ(glass->GetRefCount(), 1); // no reference for the caller
    EXPECT_EQ(service->GetRenderStateCount(), before + 1);
    EXPECT_EQ(service->GetRenderStateNo(before), glass.get());
    EXPECT_EQ(service->GetRenderStateNo(before + 1), nullptr);
    EXPECT_EQ(service->GetRenderStateNo(-1), nullptr);

    EXPECT_EQ(zeph_CreateRenderState("GLASS", &existed), glass.get());
    EXPECT_TRUE(existed);
    EXPECT_EQ(zeph_CreateRenderState("glass", nullptr), glass.get());
    EXPECT_EQ(zeph_FindRenderState("gLaSs"), glass.get());

    // A clone has the name but is not listed; registering adds it once.
    StrongPtr<XoRenderState> clone = glass->Clone();
    EXPECT_EQ(service->GetRenderStateCount(), before + 1);
    EXPECT_TRUE(clone->RegisterWithService());
    service->RegisterRenderState(clone);
    EXPECT_EQ(service->GetRenderStateCount(), before + 2);
    EXPECT_EQ(zeph_FindRenderState("Glass"), glass.get()); // the first listed

    glass = nullptr;
    EXPECT_EQ(service->GetRenderStateCount(), before + 1);
    EXPECT_EQ(zeph_FindRenderState("Glass"), clone.get());
    EXPECT_TRUE(clone->UnregisterWithService());
    EXPECT_EQ(service->GetRenderStateCount(), before);
    EXPECT_EQ(zeph_FindRenderState("Glass"), nullptr);
}

TEST(RenderStateService, RemoveRenderStatesLeavesOnlyTheDefault)
{
    XoRenderStateManager* service = Service();
    ASSERT_NE(service, nullptr);
    StrongPtr<XoRenderState> held = zeph_CreateRenderState("Held", nullptr);
    zeph_CreateRenderState("Unheld", nullptr); // nobody holds it
    StrongPtr<XoRenderState> unnamed = zeph_CreateRenderState("", nullptr);
    EXPECT_EQ(unnamed->GetOwnName(), nullptr);
    EXPECT_EQ(zeph_FindRenderState(""), unnamed.get());
    EXPECT_GE(service->GetRenderStateCount(), 4);

    service->RemoveRenderStates();
    EXPECT_EQ(service->GetRenderStateCount(), 1);
    EXPECT_EQ(service->GetRenderStateNo(0), zeph_GetDefaultRenderState());
    EXPECT_FALSE(held->IsRegistered());
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(zeph_FindRenderState("Unheld"), nullptr);
}

TEST(RenderStateService, StopUnregistersEveryStateAndTheServiceStartsAgain)
{
    XoRenderStateManager* service = Service();
    ASSERT_NE(service, nullptr);
    StrongPtr<XoRenderState> held = zeph_CreateRenderState("Survivor", nullptr);
    StrongPtr<XoRenderState> old_default = zeph_GetDefaultRenderState();
    ASSERT_TRUE(service->Stop(false));
    EXPECT_FALSE(held->IsRegistered());
    EXPECT_EQ(service->GetDefaultRenderState(), nullptr);
    EXPECT_EQ(service->GetRenderStateCount(), 0);
    // Released after the stop: the service is not started for it.
    held = nullptr;
    old_default = nullptr;
    EXPECT_FALSE(service->IsStarted());

    XoRenderState* def = zeph_GetDefaultRenderState();
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(service->IsStarted());
    EXPECT_EQ(zeph_FindRenderState("Survivor"), nullptr);
    EXPECT_EQ(zeph_FindRenderState("DefaultRenderState"), def);
}

// A registered state read from a stream while the service holds another of
// that name: the stream hands out the held one, the read one leaves.
TEST(RenderStateService, AStateReadUnderAHeldNameResolvesToTheHeldState)
{
    XoRenderStateManager* service = Service();
    ASSERT_NE(service, nullptr);
    StrongPtr<XoRenderState> held = zeph_CreateRenderState("Marble", nullptr);
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    held->Push(alpha);
    const int32_t count = service->GetRenderStateCount();

    const std::vector<uint8_t> bytes = rendertest::Write(held);
    StrongPtr<XoStreamed> read = rendertest::Read(bytes);
    EXPECT_EQ(read.get(), held.get());
    EXPECT_EQ(held->GetCount(), 1);
    EXPECT_EQ(service->GetRenderStateCount(), count);
    EXPECT_EQ(zeph_FindRenderState("Marble"), held.get());

    // Without a holder of that name the state read registers itself.
    const std::vector<uint8_t> copy = bytes;
    held->UnregisterWithService();
    StrongPtr<XoStreamed> fresh = rendertest::Read(copy);
    auto* state = zeph_cast<XoRenderState>(fresh);
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state, held.get());
    EXPECT_TRUE(state->IsRegistered());
    EXPECT_EQ(zeph_FindRenderState("marble"), state);
    EXPECT_EQ(state->GetCount(), 1);
}

} // namespace
