// Handles of live objects: one handle per object for its life, nothing for a
// deleted object or a number never handed out, and a fresh handle for a new
// object at a dead one's address.
#include <gtest/gtest.h>

#include <new>

#include "core/object/ObjectHandles.h"
#include "core/object/SafePtr.h"
#include "core/object/XoAggregated.h"

namespace {

TEST(ObjectHandles, OneHandlePerLiveObject)
{
    auto* a = new XoAggregated;
    auto* b = new XoAggregated;
    const uint32_t ha = zeph_GetObjectHandle(a);
    const uint32_t hb = zeph_GetObjectHandle(b);
    EXPECT_NE(ha, ZEPH_NO_HANDLE);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(zeph_GetObjectHandle(a), ha);
    EXPECT_EQ(zeph_GetObjectByHandle(ha), a);
    EXPECT_EQ(zeph_GetObjectByHandle(hb), b);
    EXPECT_LE(ha, 0x7FFFFFFFu) << "handles read the same as signed decimals";

    // Null has no handle; 0 and numbers never handed out name nothing.
    EXPECT_EQ(zeph_GetObjectHandle(nullptr), ZEPH_NO_HANDLE);
    for (uint32_t made_up : {0u, hb + 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(zeph_GetObjectByHandle(made_up), nullptr) << made_up;

    // The registry is a weak link: it holds no reference and leaves the
    // object's other aggregators alone.
    SafePtr<XoAggregated> weak(a);
    a->Delete();
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(zeph_GetObjectByHandle(ha), nullptr);
    EXPECT_EQ(zeph_GetObjectByHandle(hb), b);
    b->Delete();
    EXPECT_EQ(zeph_GetObjectByHandle(hb), nullptr);
}

TEST(ObjectHandles, AnObjectAtADeadOnesAddressGetsANewHandle)
{
    // The same storage for both objects, whatever the allocator does.
    alignas(XoAggregated) unsigned char storage[sizeof(XoAggregated)];
    auto* first = new (storage) XoAggregated;
    const uint32_t old_handle = zeph_GetObjectHandle(first);
    first->~XoAggregated();

    auto* second = new (storage) XoAggregated;
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    EXPECT_EQ(zeph_GetObjectByHandle(old_handle), nullptr);
    const uint32_t new_handle = zeph_GetObjectHandle(second);
    EXPECT_NE(new_handle, old_handle);
    EXPECT_EQ(zeph_GetObjectByHandle(new_handle), second);
    EXPECT_EQ(zeph_GetObjectByHandle(old_handle), nullptr) << "a stale number never reaches the new object";
    second->~XoAggregated();
    EXPECT_EQ(zeph_GetObjectByHandle(new_handle), nullptr);
}

TEST(ObjectHandles, ACopyIsAnotherObject)
{
    XoAggregated original;
    const uint32_t handle = zeph_GetObjectHandle(&original);
    {
        XoAggregated copy(original);
        EXPECT_EQ(copy.GetAggregatorCount(), 0);
        EXPECT_NE(zeph_GetObjectHandle(&copy), handle);
    }
    EXPECT_EQ(zeph_GetObjectByHandle(handle), &original);
}

} // namespace
