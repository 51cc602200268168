/*
 * Defines the plug-in's one library object, which notes the core and types versions on
 * construction and adds the RSA crypto class to the plug-in when AddClasses is called.
 */
#include "plugins/rsa/ZephRSA.h"

#include "plugins/rsa/XoCrypto_CryptoAPI_RSA.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("zephRSA");

zephRSA zephRSA::library;

ZEPH_IMPLEMENT_CLASS_EX(zephRSA, XoPlugInLib, "zephRSA plug-in", "zephRSA", false, &CR_Brix::instance,
                        zephrsa::kPlugInBuild, &zephRSA::library)

zephRSA::zephRSA()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core");
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
}

void zephRSA::AddClasses() { AddClass(&XoCrypto_CryptoAPI_RSA::_CD); }

ZEPH_PLUGIN_EXPORTS(zephRSA, zephRSA::library)
