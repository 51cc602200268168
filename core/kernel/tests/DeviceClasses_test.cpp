// The device classes' descriptors: description, category, base, id and
// whether the class can be created.
#include <gtest/gtest.h>

#include "core/kernel/XoDevice.h"
#include "core/kernel/XoHighResTimer.h"

namespace {

// Walks one table of class descriptors and holds each row against the texts, base class and
// abstract flag that its descriptor reports, then derives the expected id from the descriptor's
// own name. The rows are independent and no device is created, so a failure points at one class's
// registration data.
TEST(DeviceClasses, Descriptors)
{
    const struct {
        ClassDesc* cd;
        const char* desc;
        const char* category;
        ClassDesc* base;
        bool abstract;
    } cases[] = {
        {&XoDevice::_CD, "Default device", "zeph Devices", &XoLogged::_CD, true},
        {&XoRenderTarget::_CD, "Render Target", "zeph Devices", &XoDevice::_CD, true},
        {&XoSoundDevice::_CD, "Sound Processor", "zeph Devices", &XoDevice::_CD, true},
        {&XoAVPlayer::_CD, "Audio/Video Player", "zeph Devices", &XoDevice::_CD, true},
        {&XoHardwareIO::_CD, "IO Device", "zeph Devices", &XoDevice::_CD, true},
        {&XoTimer::_CD, "Timer", "zeph Devices", &XoDevice::_CD, true},
        {&XoHighResTimer::_CD, "High-Resolution Timer", "zeph Core", &XoTimer::_CD, false},
        {&XoMotionBase::_CD, "Motion Platform", "zeph Devices", &XoDevice::_CD, true},
        {&XoMusicPlayer::_CD, "Music-player", "zeph Devices", &XoDevice::_CD, true},
        {&XoNetworkDevice::_CD, "Networking Device", "zeph Devices", &XoDevice::_CD, true},
        {&XoNetworkServer::_CD, "Network Server Device", "", &XoNetworkDevice::_CD, true},
        {&XoVoiceChat::_CD, "Abstract VoiceChat Class", "zeph Devices", &XoDevice::_CD, true},
    };
    for (const auto& c : cases) {
        // Puts the class name into the output of a failing check; without it twelve rows would
        // fail with the same line and no hint which one.
        SCOPED_TRACE(c.cd->GetNameText());
        EXPECT_STREQ(c.cd->GetDesc().c_str(), c.desc);
        EXPECT_STREQ(c.cd->GetProductName(), c.category);
        EXPECT_TRUE(c.cd->IsKindOf(c.base));
        EXPECT_EQ(c.cd->IsAbstract(), c.abstract);
        // XoAVPlayer is left out of the name-derived id check; its id is pinned as a literal after
        // the loop instead.
        if (c.cd != &XoAVPlayer::_CD) {
            EXPECT_EQ(c.cd->GetID(), zeph::ClassId(c.cd->GetNameText()));
        }
    }
    EXPECT_EQ(XoAVPlayer::_CD.GetID(), 0xC2CC802Bu);
}

} // namespace
