#include "core/kernel/XoDevice.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoDevice, XoLogged, "Default device", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoRenderTarget, XoDevice, "Render Target", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSoundDevice, XoDevice, "Sound Processor", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoTimer, XoDevice, "Timer", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoHardwareIO, XoDevice, "IO Device", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoNetworkDevice, XoDevice, "Networking Device", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoNetworkServer, XoNetworkDevice, "Network Server Device", "")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoAVPlayer, XoDevice, "Audio/Video Player", "zeph Devices")
