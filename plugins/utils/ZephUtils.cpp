/*
 * Defines the plug-in's single library object, whose constructor records the core and types
 * versions and whose AddClasses adds the plug-in's own version and its class descriptors.
 */
#include "plugins/utils/ZephUtils.h"

#include "plugins/utils/hud/Xo2DFace.h"
#include "plugins/utils/hud/XoMessageHud.h"
#include "plugins/utils/hud/XoObjectBlinker.h"
#include "plugins/utils/hud/XoToolTip.h"
#include "plugins/utils/materials/XoAbstractMaterial.h"
#include "plugins/utils/solo/XoSoloViewer.h"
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
    // Each descriptor is passed by address, one call per class; a class added to the plug-in needs
    // its own line here to be in the library's list.
    AddClass(&Xo2DFace::_CD);
    AddClass(&XoAbstractMaterial::_CD);
    AddClass(&XoObjectBlinker::_CD);
    AddClass(&XoMessageHud::_CD);
    AddClass(&XoSoloViewer::_CD);
    AddClass(&XoToolTip::_CD);
    AddClass(&zeph::XoPIDController::_CD);
    AddClass(&XoNoiseTexture::_CD);
}

ZEPH_PLUGIN_EXPORTS(zephUtils, zephUtils::library)
