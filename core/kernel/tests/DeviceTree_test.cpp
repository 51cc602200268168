// The device tree and the device's own transitions: parent first on start,
// sub-devices first on stop and disable, the start and stop messages in
// order, refusals that leave the state as it was, the "Enabled" property,
// and the weak links when either side goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServicesTestSupport.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephClasses.h"

namespace {
// Everything the devices and the listener saw, in order.
std::vector<std::string> g_events;

std::vector<std::string> TakeEvents() { return std::exchange(g_events, {}); }
} // namespace

ZEPH_CLASS_DESC(TreeTestDevice)

// A device whose own start and stop log themselves and can be refused.
class TreeTestDevice : public XoDevice {
    ZEPH_DECLARE_CLASS(TreeTestDevice)

    bool refuse_start = false;
    bool refuse_stop = false;

protected:
    bool StartDevice() override
    {
        g_events.push_back(std::string("StartDevice ") + GetName());
        return refuse_start ? ErrorMsg("refused") : XoDevice::StartDevice();
    }
    bool StopDevice() override
    {
        g_events.push_back(std::string("StopDevice ") + GetName());
        return refuse_stop ? ErrorMsg("refused") : XoDevice::StopDevice();
    }
};
ZEPH_IMPLEMENT_CLASS(TreeTestDevice, XoDevice, "Tree device", "zeph Test")

ZEPH_CLASS_DESC(TreeTestListener)

class TreeTestListener : public XoAggregated {
    ZEPH_DECLARE_CLASS(TreeTestListener)

    void OnMessage(int32_t msg, void* data) override
    {
        const char* what = msg == MSG_DEVICE_STARTING   ? "starting"
                           : msg == MSG_DEVICE_STARTED  ? "started"
                           : msg == MSG_DEVICE_STOPPING ? "stopping"
                           : msg == MSG_DEVICE_STOPPED  ? "stopped"
                                                        : "other";
        g_events.push_back(std::string(what) + " " + static_cast<XoDevice*>(data)->GetName());
    }
};
ZEPH_IMPLEMENT_CLASS(TreeTestListener, XoAggregated, "Tree listener", "zeph Test")

namespace {

using Events = std::vector<std::string>;

class DeviceTreeTest : public svc_test::CoreFixture {
protected:
    void SetUp() override
    {
        svc_test::CoreFixture::SetUp();
        TakeEvents();
        listener_ = new TreeTestListener;
    }
    void TearDown() override
    {
        listener_ = nullptr;
        svc_test::CoreFixture::TearDown();
    }

    // Device `id` ("TreeTestDevice (id)" while started), heard by the listener.
    StrongPtr<TreeTestDevice> NewDevice(int32_t id)
    {
        StrongPtr<TreeTestDevice> d = new TreeTestDevice;
        d->SetDeviceID(id);
        d->AddSubscriber(listener_);
        return d;
    }

    StrongPtr<TreeTestListener> listener_;
};

TEST_F(DeviceTreeTest, ParentStartsFirstAndStopsLast)
{
    StrongPtr<TreeTestDevice> root = NewDevice(0), a = NewDevice(1), b = NewDevice(2);
    EXPECT_EQ(a->SetParent(root), root.get());
    EXPECT_EQ(b->SetParent(root), root.get());
    ASSERT_EQ(root->GetSubDeviceCount(), 2);
    EXPECT_EQ(root->GetSubDeviceNo(0), a.get());
    EXPECT_EQ(root->GetSubDeviceNo(1), b.get());
    EXPECT_EQ(root->GetSubDeviceNo(2), nullptr);
    EXPECT_EQ(root->GetSubDeviceNo(-1), nullptr);

    ASSERT_TRUE(a->Start());
    EXPECT_TRUE(root->IsStarted());
    EXPECT_FALSE(b->IsStarted()) << "a sibling is not started";
    EXPECT_EQ(TakeEvents(), (Events{"starting TreeTestDevice (0)", "StartDevice TreeTestDevice (0)",
                                    "started TreeTestDevice (0)", "starting TreeTestDevice (1)",
                                    "StartDevice TreeTestDevice (1)", "started TreeTestDevice (1)"}));

    // Stopping the parent stops its sub-devices first, in array order; a
    // stopped one only answers "Not started".
    ASSERT_TRUE(root->Stop());
    EXPECT_EQ(TakeEvents(), (Events{"stopping TreeTestDevice (1)", "StopDevice TreeTestDevice (1)",
                                    "stopped TreeTestDevice (1)", "stopping TreeTestDevice (0)",
                                    "StopDevice TreeTestDevice (0)", "stopped TreeTestDevice (0)"}));
    EXPECT_FALSE(a->IsStarted());
    EXPECT_STREQ(b->LastErrorMsg(), "Device.Stop: Not started");
    EXPECT_STREQ(root->GetName(), "TreeTestDevice") << "a stopped device carries the plain class name";
}

TEST_F(DeviceTreeTest, RefusalsLeaveTheStateAsItWas)
{
    StrongPtr<TreeTestDevice> root = NewDevice(0), a = NewDevice(1), b = NewDevice(2);
    a->SetParent(root);
    b->SetParent(root);

    // A parent that refuses to start fails the child's start.
    root->refuse_start = true;
    EXPECT_FALSE(a->Start());
    EXPECT_EQ(a->LastErrorCode(), static_cast<int32_t>(0xA0000001u));
    EXPECT_STREQ(a->LastErrorMsg(), "Device.Start: Unable to start TreeTestDevice (0)");
    EXPECT_FALSE(root->IsStarted());
    EXPECT_FALSE(a->IsStarted());
    EXPECT_EQ(TakeEvents(), (Events{"starting TreeTestDevice (0)", "StartDevice TreeTestDevice (0)"}))
        << "a refused start sends no started message";
    root->refuse_start = false;

    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());
    TakeEvents();

    // The second child refuses to stop: the first stays stopped, the parent
    // keeps running.
    b->refuse_stop = true;
    EXPECT_FALSE(root->Stop());
    EXPECT_STREQ(root->LastErrorMsg(), "Device.Stop: Child Device.Stop failed");
    EXPECT_TRUE(root->IsStarted());
    EXPECT_FALSE(a->IsStarted());
    EXPECT_TRUE(b->IsStarted());
    EXPECT_EQ(TakeEvents(), (Events{"stopping TreeTestDevice (1)", "StopDevice TreeTestDevice (1)",
                                    "stopped TreeTestDevice (1)", "stopping TreeTestDevice (2)",
                                    "StopDevice TreeTestDevice (2)"}));

    // Restart stops first and says so when that fails.
    EXPECT_FALSE(b->Restart());
    EXPECT_STREQ(b->LastErrorMsg(), "Device.Restart: Device.Stop failed");
    EXPECT_TRUE(b->IsStarted());

    // Disabling the parent disables the children first; a child that is
    // disabled but refuses to stop keeps its parent enabled.
    EXPECT_FALSE(root->Disable());
    EXPECT_STREQ(root->LastErrorMsg(), "Could not disable child device");
    EXPECT_TRUE(root->IsEnabled());
    EXPECT_FALSE(a->IsEnabled());
    EXPECT_FALSE(b->IsEnabled());
    EXPECT_TRUE(b->IsStarted());

    b->refuse_stop = false;
    EXPECT_TRUE(root->Disable());
    EXPECT_FALSE(root->IsEnabled());
    EXPECT_FALSE(b->IsEnabled());
    EXPECT_FALSE(root->IsStarted());
    EXPECT_FALSE(b->IsStarted());
    EXPECT_FALSE(root->Start());
    EXPECT_STREQ(root->LastErrorMsg(), "Cannot start: Device disabled");

    // Enabling a child enables its parent, not its siblings.
    EXPECT_TRUE(a->Enable());
    EXPECT_TRUE(root->IsEnabled());
    EXPECT_FALSE(b->IsEnabled());
    EXPECT_FALSE(a->IsStarted()) << "enabling never starts";
}

TEST_F(DeviceTreeTest, TheEnabledPropertyRunsTheWholeTransition)
{
    StrongPtr<TreeTestDevice> root = NewDevice(0), a = NewDevice(1);
    a->SetParent(root);
    ASSERT_TRUE(a->Start());

    EXPECT_TRUE(root->SetProperty("Enabled", 0));
    EXPECT_FALSE(root->IsStarted());
    EXPECT_FALSE(a->IsEnabled()) << "the sub-devices are disabled first";
    EXPECT_FALSE(a->IsStarted());
    EXPECT_FALSE(root->GetPropertyByName("Enabled")->HasChanged());

    EXPECT_TRUE(a->SetProperty("Enabled", 1));
    EXPECT_TRUE(root->IsEnabled()) << "the parent is enabled first";
    EXPECT_TRUE(a->IsEnabled());
    EXPECT_FALSE(a->GetPropertyByName("Enabled")->HasChanged());

    // A sub-device that refuses to stop keeps its parent enabled.
    ASSERT_TRUE(a->Start());
    a->refuse_stop = true;
    root->SetProperty("Enabled", 0);
    EXPECT_TRUE(root->IsEnabled());
    EXPECT_EQ(root->GetPropertyByName("Enabled")->ToInt(), 1);
    a->refuse_stop = false;
    ASSERT_TRUE(root->Stop());
}

TEST_F(DeviceTreeTest, DeviceIdNamesAndSections)
{
    StrongPtr<TreeTestDevice> d = NewDevice(3);
    EXPECT_STREQ(d->GetConfigName().c_str(), "Config3");
    ASSERT_TRUE(d->Start());
    EXPECT_STREQ(d->GetName(), "TreeTestDevice (3)");
    d->SetDeviceID(4);
    EXPECT_EQ(d->GetDeviceID(), 3) << "a started device keeps its id";
    ASSERT_TRUE(d->Stop());

    // A new id reads the settings of its section.
    WriteSettings("[TreeTestDevice_Config5]\nEnabled=0\n");
    d->SetDeviceID(5);
    EXPECT_EQ(d->GetDeviceID(), 5);
    EXPECT_FALSE(d->IsEnabled());
    d->SetDeviceID(-1);
    EXPECT_STREQ(d->GetConfigName().c_str(), "");
}

TEST_F(DeviceTreeTest, LinksFollowReparentingAndDeletion)
{
    StrongPtr<TreeTestDevice> first = NewDevice(0), second = NewDevice(1), child = NewDevice(2);
    child->SetParent(first);
    child->SetParent(first);
    EXPECT_EQ(first->GetSubDeviceCount(), 1) << "joined once";
    first->AddSubDevice(child);
    EXPECT_EQ(first->GetSubDeviceCount(), 1);
    second->AddSubDevice(child);
    EXPECT_EQ(second->GetSubDeviceCount(), 0) << "only the child's own parent adopts it";

    EXPECT_EQ(child->SetParent(second), second.get());
    EXPECT_EQ(first->GetSubDeviceCount(), 0);
    EXPECT_EQ(second->GetSubDeviceNo(0), child.get());
    EXPECT_FALSE(first->IsAggregator(child)) << "the old link is broken";
    EXPECT_TRUE(second->IsAggregator(child));
    EXPECT_TRUE(child->IsAggregator(second));

    // A ring would make Start and Stop recurse for ever.
    EXPECT_EQ(second->SetParent(child), nullptr);
    EXPECT_EQ(second->GetParent(), nullptr);
    EXPECT_EQ(child->SetParent(child), second.get());
    EXPECT_EQ(child->GetParent(), second.get());

    // Taken out by its parent, the child no longer points at it.
    second->RemoveSubDevice(child);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_FALSE(child->IsAggregator(second));

    // A deleted parent leaves a child without parent; a deleted child leaves
    // its parent's list.
    child->SetParent(second);
    second = nullptr;
    EXPECT_EQ(child->GetParent(), nullptr);
    child->SetParent(first);
    child->RemoveSubscriber(listener_);
    ASSERT_TRUE(child->Start());
    child = nullptr;
    EXPECT_EQ(first->GetSubDeviceCount(), 0);
    EXPECT_TRUE(first->IsStarted());
}

TEST_F(DeviceTreeTest, ADeviceDestroyedRunningIsStoppedAndLeavesItsParent)
{
    StrongPtr<TreeTestDevice> parent = NewDevice(0);
    {
        TreeTestDevice local;
        local.SetDeviceID(1);
        local.AddSubscriber(listener_);
        local.SetParent(parent);
        ASSERT_TRUE(local.Start());
        TakeEvents();
    }
    // Its own StopDevice has gone with it; the base stop still tells.
    EXPECT_EQ(TakeEvents(), (Events{"stopping TreeTestDevice (1)", "stopped TreeTestDevice (1)"}));
    EXPECT_EQ(parent->GetSubDeviceCount(), 0);
    EXPECT_EQ(parent->GetAggregatorCount(), 1) << "only the listener is left";
    EXPECT_TRUE(parent->Stop());
}

} // namespace
