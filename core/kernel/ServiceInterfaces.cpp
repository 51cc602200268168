// Descriptors of the core's abstract service interfaces and of the two
// abstract interfaces beside them (codec and crypto).
#include "core/kernel/XoApplication.h"
#include "core/kernel/XoClassManager.h"
#include "core/kernel/XoCrypto.h"
#include "core/kernel/XoDeviceManager.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/XoServiceManager.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/XoVersionManager.h"

// The descriptors defined here are what the service lookups are keyed by: a ServicePtr passes the
// address of its type's descriptor to the service manager. The second argument names the C++ base,
// so the services hang below XoManager while XoCodec and XoCrypto hang below XoInterface and stay
// outside the managers. Being abstract, these classes cannot be created through the class manager,
// which answers null for them; a concrete class has to derive from them. The third argument is
// more than a label, because the lookup without case also matches the class description:
// XoUpdateManager, for example, goes by "Message manager", and rewording that text changes what
// the lookup finds.
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoServiceManager, XoManager, "Service manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoClassManager, XoManager, "Class manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoVersionManager, XoManager, "Version manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoApplication, XoManager, "Application", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoEngineManager, XoManager, "Engine kernel", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoUpdateManager, XoManager, "Message manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoDeviceManager, XoManager, "Device manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoTextureManager, XoManager, "Texture manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSoundManager, XoManager, "Sound manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSceneCacheManager, XoManager, "Scene cache", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoRenderStateManager, XoManager, "RenderState manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoEntityManager, XoManager, "XoEntityManager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoCodecManager, XoManager, "Codec manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoCollisionManager, XoManager, "Collision manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoDownloadManager, XoManager, "Download manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoMemoryManager, XoManager, "Memory manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoNetworkManager, XoManager, "Network manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoPhysicsManager, XoManager, "Physics manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoPropertyPageManager, XoManager, "Property page manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoCodec, XoInterface, "Codec", "zeph")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoCrypto, XoInterface, "XoCrypto", "zeph")
