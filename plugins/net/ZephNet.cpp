/*
 * Defines the plug-in's one static library object, links it to its class descriptor and exports
 * it; AddClasses is where the library registers the network device's descriptor.
 */
#include "plugins/net/ZephNet.h"

#include "plugins/net/XoNetworkClientDP81.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("zephNet");

zephNet zephNet::library;

ZEPH_IMPLEMENT_CLASS_EX(zephNet, XoPlugInLib, "zephNet plug-in", "zephNet", false, &CR_Brix::instance,
                        zephnet::kPlugInBuild, &zephNet::library)

zephNet::zephNet()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core");
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
}

void zephNet::AddClasses() { AddClass(&XoNetworkClientDP81::_CD); }

ZEPH_PLUGIN_EXPORTS(zephNet, zephNet::library)
