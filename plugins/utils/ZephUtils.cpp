#include "plugins/utils/ZephUtils.h"

#include "plugins/utils/tools/XoNoiseTexture.h"
#include "plugins/utils/tools/XoPIDController.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("zephUtils");

zephUtils zephUtils::library;

ZEPH_IMPLEMENT_CLASS_EX(zephUtils, XoPlugInLib, "zephUtils plug-in", "zephUtils", false, &CR_Brix::instance,
                        zephutils::kClassBuild, &zephUtils::library)

zephUtils::zephUtils()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, nullptr);
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, nullptr);
}

void zephUtils::AddClasses()
{
    AddVersion("ZEPH_UTILS_VER", zephutils::ZEPH_UTILS_VER, "zephUtils");
    // The list keeps its order as the plug-in grows: the HUD face, abstract
    // material, object blinker, message HUD, solo viewer and tool tip come
    // first, in that order, when they arrive; then these two.
    AddClass(&zeph::XoPIDController::_CD);
    AddClass(&XoNoiseTexture::_CD);
}

ZEPH_PLUGIN_EXPORTS(zephUtils, zephUtils::library)
