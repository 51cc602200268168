/*
 * Defines the library's plug-in object and what it tells the plug-in machinery: three constant
 * authors' records, the descriptor of HxCore itself, the version entries and the list of framework
 * classes. The descriptor, like those made with HXCORE_IMPLEMENT_CLASS_EX, points to one static
 * object, HxCore::library, and the export macro at the end names that object too. The application
 * pointer App also lives here, with the callback that reports a failed acquisition.
 */
#include "framework/HxCore.h"

#include "framework/world/HxEntityManager.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/frontend/HxConsoleFrontEnd.h"
#include "framework/frontend/HxFrontEnd.h"
#include "framework/materials/HxAbstractMaterials.h"
#include "framework/menu/HxContextMenu.h"
#include "framework/pick/HxPickInfo.h"
#include "framework/quality/HxQualityControl.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/keymap/HxKeyMapper.h"
#include "framework/puppetviz/HxPuppetViz.h"
#include "framework/rights/HxAuthority.h"
#include "framework/rights/HxPrivacy.h"
#include "framework/rights/HxPrivacyList.h"
#include "framework/scene/HxScene.h"
#include "framework/select/HxSelectHandler.h"
#include "framework/snap/HxImageSaver.h"
#include "framework/solo/HxSoloViewer.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("HxCore");

namespace hxcore {

// constinit makes the compiler build the records before any code runs, so a static object in
// another source file can use one whatever the initialisation order. A record keeps bare pointers
// to its texts, which must therefore be literals or live as long.
constinit const CR_HxCore CR_HxCore::framework(0x48584657u /* "HXFW" */, "waymark framework team",
                                               "framework@orvane.example", "Orvane Interactive",
                                               "https://orvane.example/waymark");
constinit const CR_HxCore CR_HxCore::world(0x4858574Cu /* "HXWL" */, "waymark world team", "world@orvane.example",
                                           "Orvane Interactive", "https://orvane.example/waymark");
constinit const CR_HxCore CR_HxCore::session(0x48584D55u /* "HXMU" */, "waymark session team",
                                             "session@orvane.example", "Orvane Interactive",
                                             "https://orvane.example/waymark");

} // namespace hxcore

// The constructor makes calls, so this object is built at load time, in no fixed order against
// statics of other source files. The descriptors take only its address, which is valid before
// that.
HxCore HxCore::library;

ZEPH_IMPLEMENT_CLASS_EX(HxCore, XoPlugInLib, "HxCore plug-in", "HxCore", false, &hxcore::CR_HxCore::framework,
                        hxcore::kClassBuild, &HxCore::library)

namespace {

// No running application behind App: the module's assertion box says so.
void ShowAppAcquireFailure() { zephTypes::DAssert("ServicePtr<>::Acquire()"); }

} // namespace

// Building the pointer needs no application: one is acquired on use, and HxApplication::DoStop
// empties it again.
ServicePtr<HxApplication> App(&ShowAppAcquireFailure);

HxCore::HxCore()
{
    // Both core versions are recorded by the constructor, so they are in place before AddClasses
    // can run on the object.
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, nullptr);
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, nullptr);
}

void HxCore::AddClasses()
{
    AddVersion("ZEPH_HXCORE_VER", hxcore::ZEPH_HXCORE_VER, "HxCore");
    // The list keeps this order as the framework grows: HxFrontEnd,
    // HxConsoleFrontEnd, HxUser, HxScene, HxPuppet, HxPuppetViz,
    // HxModelPuppet, HxUserInputHandler, HxTriggers, HxColDet,
    // HxApplication, HxPrivacy, HxAuthority, HxPickInfo, HxEntityManager,
    // HxPrivacyList, HxKeyMapper, HxContextMenu, HxImageSaver,
    // HxSelectHandler, HxQualityControl, HxSoloViewer, HxAbstractMaterials
    // and Hx2DInterFace. The library's other classes (the output handler,
    // the interface items ...) are made through their descriptors.
    AddClass(&HxFrontEnd::_CD);
    AddClass(&HxConsoleFrontEnd::_CD);
    AddClass(&HxUser::_CD);
    AddClass(&HxScene::_CD);
    AddClass(&HxPuppet::_CD);
    AddClass(&HxPuppetViz::_CD);
    AddClass(&HxModelPuppet::_CD);
    AddClass(&HxUserInputHandler::_CD);
    AddClass(&HxTriggers::_CD);
    AddClass(&HxColDet::_CD);
    // Registered although abstract: a project's derived class is what gets made.
    AddClass(&HxApplication::_CD);
    AddClass(&HxPrivacy::_CD);
    AddClass(&HxAuthority::_CD);
    AddClass(&HxPickInfo::_CD);
    AddClass(&HxEntityManager::_CD);
    AddClass(&HxPrivacyList::_CD);
    AddClass(&HxKeyMapper::_CD);
    AddClass(&HxContextMenu::_CD);
    AddClass(&HxImageSaver::_CD);
    AddClass(&HxSelectHandler::_CD);
    AddClass(&HxQualityControl::_CD);
    AddClass(&HxSoloViewer::_CD);
    AddClass(&HxAbstractMaterials::_CD);
    AddClass(&Hx2DInterFace::_CD);
}

ZEPH_PLUGIN_EXPORTS(HxCore, HxCore::library)
