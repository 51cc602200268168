// The scene's safe pointers: keys for objects that commands carry, null for a
// deleted object's key for ever, even when a new object takes its address.
#include <gtest/gtest.h>

#include <new>

#include "core/object/ObjectHandles.h"
#include "core/object/StrongPtr.h"
#include "core/testing/CoreTestEnvironment.h"
#include "framework/safeptr/HxSafePointers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// As a scene makes it: through the class descriptor.
StrongPtr<HxSafePointers> MakeTable()
{
    return zeph_create<HxSafePointers>(&HxSafePointers::_CD);
}

TEST(HxSafePointers, TheClassAsTheSceneCreatesIt)
{
    StrongPtr<HxSafePointers> table = MakeTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(HxSafePointers::_CD.GetID(), zeph::ClassId("HxSafePointers"));
    EXPECT_EQ(HxSafePointers::_CD.GetInheritedCD(), &XoAggregated::_CD);
    EXPECT_STREQ(HxSafePointers::_CD.GetDesc().c_str(), "Skylume Safe Pointers as int");
    EXPECT_STREQ(HxSafePointers::_CD.GetProductName(), "HxCore");
    EXPECT_EQ(HxSafePointers::_CD.GetPlugInLib(), &HxCore::library);
}

TEST(HxSafePointers, AnObjectStoredTwiceHasOneKey)
{
    StrongPtr<HxSafePointers> table = MakeTable();
    auto* object = new XoAggregated;
    const int32_t key = table->StorePointer(object);
    EXPECT_GT(key, 0);
    EXPECT_EQ(table->StorePointer(object), key);
    EXPECT_EQ(table->GetCount(), 1);
    EXPECT_EQ(table->GetPointer(key), object);
    object->Delete();
}

TEST(HxSafePointers, ADeletedObjectsKeyGivesNullAndTheNextStoreDropsItsEntry)
{
    StrongPtr<HxSafePointers> table = MakeTable();
    auto* gone = new XoAggregated;
    auto* kept = new XoAggregated;
    const int32_t gone_key = table->StorePointer(gone);
    const int32_t kept_key = table->StorePointer(kept);
    gone->Delete();
    EXPECT_EQ(table->GetPointer(gone_key), nullptr);
    EXPECT_EQ(table->GetCount(), 2) << "the dead entry waits for the next store";

    auto* fresh = new XoAggregated;
    const int32_t fresh_key = table->StorePointer(fresh);
    EXPECT_EQ(table->GetCount(), 2);
    EXPECT_EQ(table->GetPointer(gone_key), nullptr);
    EXPECT_EQ(table->GetPointer(kept_key), kept);
    EXPECT_EQ(table->GetPointer(fresh_key), fresh);
    kept->Delete();
    fresh->Delete();
}

TEST(HxSafePointers, KeysNeverHandedOutGiveNull)
{
    StrongPtr<HxSafePointers> table = MakeTable();
    StrongPtr<HxSafePointers> other = MakeTable();
    auto* here = new XoAggregated;
    auto* elsewhere = new XoAggregated;
    const int32_t key = table->StorePointer(here);
    const int32_t other_key = other->StorePointer(elsewhere);
    // A live object's handle that was stored in another table, or only asked
    // of the registry, is not a key of this one.
    const auto handle_only = static_cast<int32_t>(zeph_GetObjectHandle(elsewhere));
    for (int32_t made_up : {0, -1, key + 1000, other_key, handle_only, INT32_MAX, INT32_MIN})
        EXPECT_EQ(table->GetPointer(made_up), nullptr) << made_up;
    EXPECT_EQ(table->StorePointer(nullptr), 0);
    EXPECT_EQ(table->GetCount(), 1);
    here->Delete();
    elsewhere->Delete();
}

TEST(HxSafePointers, AnObjectAtADeletedOnesAddressGetsANewKey)
{
    StrongPtr<HxSafePointers> table = MakeTable();
    // One storage for both objects of the same size, whatever the allocator
    // (or the sanitizer's quarantine) would do.
    alignas(XoAggregated) unsigned char storage[sizeof(XoAggregated)];
    auto* first = new (storage) XoAggregated;
    const int32_t old_key = table->StorePointer(first);
    first->~XoAggregated();

    auto* second = new (storage) XoAggregated;
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    EXPECT_EQ(table->GetPointer(old_key), nullptr);
    const int32_t new_key = table->StorePointer(second);
    EXPECT_NE(new_key, old_key);
    EXPECT_EQ(table->GetPointer(new_key), second);
    EXPECT_EQ(table->GetPointer(old_key), nullptr) << "a stale command never reaches the new object";
    EXPECT_EQ(table->GetCount(), 1);
    second->~XoAggregated();
}

TEST(HxSafePointers, ATableGoneBeforeItsObjectsLeavesNoLinkBehind)
{
    auto* object = new XoAggregated;
    {
        StrongPtr<HxSafePointers> table = MakeTable();
        table->StorePointer(object);
    }
    // The sanitizer build sees a dangling entry here.
    object->Delete();
}

} // namespace
