#include "plugins/features/HxFeatures.h"

#include "plugins/features/controls/HxAutoCursor.h"
#include "plugins/features/controls/HxBGColorPicker.h"
#include "plugins/features/controls/HxHandlerMenu.h"
#include "plugins/features/controls/HxHeadLight.h"
#include "plugins/features/controls/HxOnScreenBall.h"
#include "plugins/features/controls/HxOnScreenKeys.h"
#include "plugins/features/controls/Sys_PrintScreenKey.h"
#include "plugins/features/controls/w9_HiResShotHandler.h"
#include "plugins/features/floormap/w9_FloorMap.h"
#include "plugins/features/hud/HxDebugHUD.h"
#include "plugins/features/hud/HxHUDFrontEnd.h"
#include "plugins/features/laser/HxLaserPointer.h"
#include "plugins/features/map/Hx3dMap.h"
#include "plugins/features/topview/HxTopViewer.h"
#include "framework/selection/SelectionClasses.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("HxFeatures");

namespace hxfeatures {

constinit const CR_Kest CR_Kest::instance(0x4B455354u /* "KEST" */, "waymark on-screen features team",
                                          "features@orvane.example", "Orvane Interactive",
                                          "https://orvane.example/waymark");
constinit const CR_Lume CR_Lume::instance(0x4C554D45u /* "LUME" */, "waymark maps team", "maps@orvane.example",
                                          "Orvane Interactive", "https://orvane.example/waymark");
constinit const CR_Mosk CR_Mosk::instance;

} // namespace hxfeatures

HxFeatures HxFeatures::library;

// The plug-in's own copy of the cloak room (the project plug-in carries one
// too, with the by-name exports; the class manager keeps one of them active
// under the name).
HXSELECTION_IMPLEMENT_CLOAK_ROOM_COPY(&hxfeatures::CR_Kest::instance, &HxFeatures::library)

ZEPH_IMPLEMENT_CLASS_EX(HxFeatures, XoPlugInLib, "HxFeatures plug-in", "HxFeatures", false,
                        &hxfeatures::CR_Kest::instance, hxfeatures::kClassBuild, &HxFeatures::library)

HxFeatures::HxFeatures()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, nullptr);
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, nullptr);
}

void HxFeatures::AddClasses()
{
    AddVersion("ZEPH_HXCORE_VER", hxfeatures::kRequiredHxCoreVersion, nullptr);
    // The list keeps this order as the plug-in grows: HxLaserPointer,
    // HxTopViewer, HxHUDFrontEnd, HxDebugHUD, HxHandlerMenu,
    // HxBGColorPicker, Hx3dMap, HxHeadLight, HxOnScreenKeys, HxOnScreenBall,
    // HxAutoCursor, w9_FloorMap, w9_HiResShotHandler, HxPuppetSelection2 and
    // Sys_PrintScreenKey.
    AddClass(&HxLaserPointer::_CD);
    AddClass(&HxTopViewer::_CD);
    AddClass(&HxHUDFrontEnd::_CD);
    AddClass(&HxDebugHUD::_CD);
    AddClass(&HxHandlerMenu::_CD);
    AddClass(&HxBGColorPicker::_CD);
    AddClass(&Hx3dMap::_CD);
    AddClass(&HxHeadLight::_CD);
    AddClass(&HxOnScreenKeys::_CD);
    AddClass(&HxOnScreenBall::_CD);
    AddClass(&HxAutoCursor::_CD);
    AddClass(&w9_FloorMap::_CD);
    AddClass(&w9_HiResShotHandler::_CD);
    AddClass(&HxPuppetSelection2::_CD);
    AddClass(&Sys_PrintScreenKey::_CD);
}

ZEPH_PLUGIN_EXPORTS(HxFeatures, HxFeatures::library)
