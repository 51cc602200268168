// The device service and the device base: obtaining, sharing and releasing,
// exclusive holders, stop on release, the configuration section per unit,
// the service's stop, the start and stop messages, and DevicePtr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServicesTestSupport.h"
#include "core/kernel/DefDeviceManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephDevices.h"
#include "platform/DebugOutput.h"

// The fixture registers two small device classes with the running core and fetches the device
// service. The tests then obtain, share and release devices through the global functions and read
// the effect from the service's device list, holder counts and last error. Devices stay in that
// list after a release, so later steps of a test often meet instances left by earlier ones, and
// the order of requests matters. One static switch makes every DevTestDevice refuse to stop, and
// the fixture resets it around each test.
ZEPH_CLASS_DESC(DevTestDevice)

// A shareable device; its stop can be made to fail.
class DevTestDevice : public XoDevice {
    ZEPH_DECLARE_CLASS(DevTestDevice)

    static bool refuse_stop;

protected:
    // A refusal returns before the base class is reached, so the base part of the stop does not
    // run. The switch is static because the service creates the instances itself.
    bool StopDevice() override { return refuse_stop ? false : XoDevice::StopDevice(); }
};
ZEPH_IMPLEMENT_CLASS(DevTestDevice, XoDevice, "Test device", "zeph Test")
bool DevTestDevice::refuse_stop = false;

ZEPH_CLASS_DESC(DevTestSolo)

// One holder at a time, stopped when let go.
class DevTestSolo : public XoDevice {
    ZEPH_DECLARE_CLASS(DevTestSolo)

    bool IsShareable() const override { return false; }
    // Applies even while the service's own StopOnRelease property is off.
    bool StopOnRelease() const override { return true; }
};
ZEPH_IMPLEMENT_CLASS(DevTestSolo, XoDevice, "Solo device", "zeph Test")

ZEPH_CLASS_DESC(DevTestListener)

class DevTestListener : public XoAggregated {
    ZEPH_DECLARE_CLASS(DevTestListener)

    std::vector<int32_t> heard;
    // Runs parallel to heard: entry i of both belongs to the same message.
    std::vector<void*> data;
    void OnMessage(int32_t msg, void* d) override
    {
        heard.push_back(msg);
        data.push_back(d);
    }
};
ZEPH_IMPLEMENT_CLASS(DevTestListener, XoAggregated, "Device listener", "zeph Test")

namespace {

constexpr uint32_t kDevice = DevTestDevice::_ID;
constexpr uint32_t kSolo = DevTestSolo::_ID;

class DeviceTest : public svc_test::CoreFixture {
protected:
    void SetUp() override
    {
        svc_test::CoreFixture::SetUp();
        DevTestDevice::refuse_stop = false;
        // The service creates devices from registered classes only by id or name, and
        // CreateAllDevices counts on exactly these two being added.
        zeph_RegisterClass(&DevTestDevice::_CD);
        zeph_RegisterClass(&DevTestSolo::_CD);
        devices_ = zeph_cast<DefDeviceManager>(zeph_GetService(&XoDeviceManager::_CD));
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // pointer unchecked.
        ASSERT_NE(devices_, nullptr);
    }
    void TearDown() override
    {
        // A test that ends early on a failed assertion can leave the switch on. It is cleared
        // before the core goes down, so the remaining devices can still stop.
        DevTestDevice::refuse_stop = false;
        svc_test::CoreFixture::TearDown();
    }

    int32_t Holders(const XoDevice* d) const { return devices_->GetHolderCount(d); }

    DefDeviceManager* devices_ = nullptr;
};

TEST_F(DeviceTest, SharedAndExclusiveHolders)
{
    XoDevice* a = zeph_ObtainDevice(kDevice, true);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsStarted());
    EXPECT_STREQ(a->GetName(), "DevTestDevice") << "a started device is named after its class";
    EXPECT_EQ(zeph_ObtainDevice(kDevice, true), a) << "a second shared request shares it";
    EXPECT_EQ(Holders(a), 2);

    XoDevice* c = zeph_ObtainDevice(kDevice, false);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a) << "an exclusive request never takes a held device";
    EXPECT_EQ(devices_->GetDeviceCount(), 2);

    // The exclusive holder blocks every other request for its device.
    EXPECT_EQ(zeph_ObtainDeviceByName("devtestdevice", true), a);
    // Names match in any letter case, and -1 asks for any unit, as the form without a unit does.
    EXPECT_EQ(zeph_ObtainDeviceByName("DEVTESTDEVICE", -1, true), a);
    // Two requests by id and two by name, each counted as a holder although all four got the same
    // pointer.
    EXPECT_EQ(Holders(a), 4);
    EXPECT_EQ(Holders(c), 1);
    zeph_ReleaseDevice(c);
    zeph_ReleaseDevice(c);
    EXPECT_EQ(Holders(c), 0) << "never below 0";
    // The first device still has four holders, so the only one an exclusive request can reuse is
    // the released one.
    EXPECT_EQ(zeph_ObtainDevice(kDevice, false), c) << "free again";

    EXPECT_EQ(zeph_ObtainDeviceByName("NoSuchDevice", true), nullptr);
    EXPECT_EQ(zeph_ObtainDevice(XoHardwareIO::_ID, true), nullptr) << "no IO device class is registered";
    // The count itself is the first index past the end.
    EXPECT_EQ(devices_->GetDevice(devices_->GetDeviceCount()), nullptr);
    EXPECT_EQ(devices_->GetDevice(-1), nullptr);
}

TEST_F(DeviceTest, ReleasingTheLastHolder)
{
    const struct {
        const char* name;
        uint32_t class_id;
        bool service_stops;
        bool running_after;
    } cases[] = {
        {"neither the service nor the device asks for a stop", kDevice, false, true},
        {"the device stops on release", kSolo, false, false},
        {"the service's StopOnRelease", kDevice, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in every row, the 0 as well, because the service keeps the setting from one row
        // to the next.
        devices_->SetProperty("StopOnRelease", c.service_stops ? 1 : 0);
        XoDevice* d = zeph_ObtainDevice(c.class_id, false);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->IsStarted());
        zeph_ReleaseDevice(d);
        EXPECT_EQ(d->IsStarted(), c.running_after);
        EXPECT_EQ(Holders(d), 0);
    }

    // A device that cannot be shared gets a second instance for a second
    // shared request.
    XoDevice* solo = zeph_ObtainDevice(kSolo, true);
    ASSERT_NE(solo, nullptr);
    // This meets the instance that the second row released and thereby stopped.
    EXPECT_TRUE(solo->IsStarted()) << "a stopped free device starts again";
    XoDevice* second = zeph_ObtainDevice(kSolo, true);
    EXPECT_NE(second, solo);
}

TEST_F(DeviceTest, SharingNeedsAStartableDeviceOfTheService)
{
    // Made with new and not by the service, so it is missing from the service's list.
    StrongPtr<DevTestDevice> stranger = new DevTestDevice;
    EXPECT_FALSE(zeph_ShareDevice(stranger));
    // The literal does not fit a signed 32-bit integer; the cast turns it into -1610612735, the
    // form in which the code is returned.
    EXPECT_EQ(devices_->LastErrorCode(), static_cast<int32_t>(0xA0000001u));
    EXPECT_STREQ(devices_->LastErrorMsg(), "Unable to share an unregistered device");

    XoDevice* d = zeph_ObtainDevice(kDevice, true);
    ASSERT_NE(d, nullptr);
    zeph_ReleaseDevice(d);
    // The device still runs after its release, since nothing asked for a stop; that is what makes
    // the next check meaningful.
    EXPECT_TRUE(d->Disable());
    EXPECT_FALSE(d->IsStarted()) << "disabling stops it";
    EXPECT_FALSE(zeph_ShareDevice(d));
    EXPECT_STREQ(devices_->LastErrorMsg(), "Unable to share a disabled device");
    // The failed share leaves two messages: the service's on the service and the cause of the
    // failed start on the device.
    EXPECT_STREQ(d->LastErrorMsg(), "Cannot start: Device disabled");

    EXPECT_TRUE(d->Enable());
    EXPECT_TRUE(zeph_ShareDevice(d)) << "sharing starts a stopped device";
    EXPECT_TRUE(d->IsStarted());
    // Exactly one holder, so the refused share above left none behind.
    EXPECT_EQ(Holders(d), 1);
}

TEST_F(DeviceTest, EachUnitHasItsOwnConfigurationSection)
{
    // Written before the first request, because a device reads its section when it gets its unit
    // number.
    WriteSettings("[DevTestDevice_Config1]\nEnabled=0\n");

    EXPECT_EQ(zeph_ObtainDevice(kDevice, 1, true), nullptr) << "unit 1 is disabled in its section";
    // The request failed but the instance it created stays listed, which is how the test gets at
    // it.
    ASSERT_EQ(devices_->GetDeviceCount(), 1);
    XoDevice* unit1 = devices_->GetDevice(0);
    EXPECT_EQ(unit1->GetDeviceID(), 1);
    EXPECT_STREQ(unit1->GetConfigName().c_str(), "Config1");
    EXPECT_FALSE(unit1->IsEnabled());
    EXPECT_EQ(zeph_ObtainDevice(kDevice, 1, true), nullptr);
    EXPECT_EQ(devices_->GetDeviceCount(), 1) << "the disabled device blocks a second instance";

    XoDevice* unit0 = zeph_ObtainDevice(kDevice, 0, true);
    ASSERT_NE(unit0, nullptr);
    EXPECT_STREQ(unit0->GetConfigName().c_str(), "Config0");
    EXPECT_STREQ(unit0->GetName(), "DevTestDevice (0)");
    // The disabled unit 1 comes first in the list and is passed over.
    EXPECT_EQ(zeph_ObtainDevice(kDevice, -1, true), unit0) << "any unit: the first enabled one";

    // Without an id the section is the class name alone.
    StrongPtr<DevTestDevice> plain = new DevTestDevice;
    EXPECT_STREQ(plain->GetConfigName().c_str(), "");
}

TEST_F(DeviceTest, StopWaitsForHoldersUnlessForced)
{
    XoDevice* held = zeph_ObtainDevice(kDevice, true);
    ASSERT_NE(held, nullptr);
    zeph_ObtainDevice(kSolo, false);
    // The solo device was created second, so it has index 1. Releasing it leaves one free and one
    // held device for the stop.
    zeph_ReleaseDevice(devices_->GetDevice(1));
    EXPECT_FALSE(devices_->Stop(false)) << "a held device runs";
    EXPECT_EQ(devices_->GetDeviceCount(), 1) << "only the held device stays";
    EXPECT_TRUE(held->IsStarted());

    DevTestDevice::refuse_stop = true;
    zeph::platform::DebugCapture debug;
    // A forced stop succeeds even though the device refuses; the refusal appears only in the debug
    // output, so the capture has to exist before the call.
    EXPECT_TRUE(devices_->Stop(true));
    EXPECT_NE(debug.Text().find("Device DevTestDevice could not be stopped"), std::string::npos) << debug.Text();
    DevTestDevice::refuse_stop = false;

    EXPECT_TRUE(devices_->Start());
    zeph_ReleaseDevice(held);
    // With the last holder gone and the switch off again, the unforced stop goes through and
    // empties the list.
    EXPECT_TRUE(devices_->Stop(false));
    EXPECT_EQ(devices_->GetDeviceCount(), 0);
}

TEST_F(DeviceTest, StartAndStopTellTheSubscribers)
{
    XoDevice* d = zeph_ObtainDevice(kDevice, true);
    ASSERT_NE(d, nullptr);
    StrongPtr<DevTestListener> listener = new DevTestListener;
    // Subscribed after the device was obtained, so the messages of that first start are not among
    // those heard.
    d->AddSubscriber(listener);

    EXPECT_TRUE(d->Start());
    // Starting a running device counts as success and only leaves a note in the last error;
    // stopping a stopped one does the same.
    EXPECT_EQ(d->LastErrorCode(), 0x23000001);
    EXPECT_STREQ(d->LastErrorMsg(), "Device.Start: Already started");
    EXPECT_TRUE(d->Stop());
    EXPECT_STREQ(d->GetName(), "DevTestDevice");
    EXPECT_TRUE(d->Stop());
    EXPECT_STREQ(d->LastErrorMsg(), "Device.Stop: Not started");
    EXPECT_TRUE(d->Start());
    d->SetProperty("Enabled", 0);
    EXPECT_FALSE(d->IsStarted()) << "switched off while running";

    // Three pairs: the stop, the start and the switch-off through the property. The repeated start
    // and stop in between sent nothing.
    EXPECT_EQ(listener->heard, (std::vector<int32_t>{MSG_DEVICE_STOPPING, MSG_DEVICE_STOPPED, MSG_DEVICE_STARTING,
                                                      MSG_DEVICE_STARTED, MSG_DEVICE_STOPPING, MSG_DEVICE_STOPPED}));
    for (void* data : listener->data)
        EXPECT_EQ(data, d);
    // The device stays with the service after this test's listener is gone, so the link is taken
    // down first.
    d->RemoveSubscriber(listener);
}

TEST_F(DeviceTest, DevicePtrHoldsOneDevice)
{
    DevicePtr<DevTestDevice> p;
    ASSERT_NE(p.Obtain(-1, true), nullptr);
    EXPECT_EQ(Holders(p), 1);
    {
        DevicePtr<DevTestDevice> q;
        // Share adds a holder to the device p already has, 1 + 1 = 2, and the end of the block
        // takes q's away again.
        EXPECT_EQ(q.Share(p), p.get());
        EXPECT_EQ(Holders(p), 2);
    }
    EXPECT_EQ(Holders(p), 1) << "a pointer gives its device back when it goes";

    zeph::platform::DebugCapture debug;
    // The template names a class that DevTestDevice does not derive from, so the device is found
    // by name and then turned down.
    DevicePtr<XoTimer> wrong;
    EXPECT_EQ(wrong.ObtainByName("DevTestDevice", -1, true), nullptr);
    EXPECT_EQ(debug.Text(), "Device ID does not match template class\n");
    EXPECT_EQ(Holders(p), 1) << "the mismatched device went back";

    // Keeps the plain pointer, since p is null after Release; the device itself lives on in the
    // service.
    XoDevice* d = p;
    p.Release();
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_EQ(Holders(d), 0);
}

TEST_F(DeviceTest, CreateAllDevicesMakesOneOfEachClass)
{
    XoDevice* held = zeph_ObtainDevice(kDevice, false);
    // The exclusively held device cannot serve for its class, so a second DevTestDevice is made:
    // one held, two test classes and the timer give 4.
    devices_->CreateAllDevices();
    // The two test classes and the core's timer.
    ASSERT_EQ(devices_->GetDeviceCount(), 4) << "a held exclusive device does not count as one";
    devices_->CreateAllDevices();
    // The second call finds a free instance of each class and adds nothing.
    EXPECT_EQ(devices_->GetDeviceCount(), 4);
    // Begins at 1 to skip the held device. The others are left running with no holder.
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(Holders(devices_->GetDevice(i)), 0);
        EXPECT_TRUE(devices_->GetDevice(i)->IsStarted());
    }
    EXPECT_EQ(devices_->GetDevice(0), held);
}

} // namespace
