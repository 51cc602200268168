/*
 * Sets up the plug-in's one static library object and registers the avatar, scene and application
 * descriptors with it when AddClasses runs. The constructor records the core and type versions,
 * while AddClasses adds the framework version the plug-in needs.
 */
#include "plugins/project/HxProject.h"

#include "plugins/project/app/HxProjectApplication.h"
#include "plugins/project/scene/HxProjectScene.h"
#include "plugins/project/avatar/HxProjectPuppet.h"

HxProject HxProject::library;

// constinit fills the descriptor before any constructor of a static object runs, so code run at
// start-up can already use its address.
constinit CD_HxProject HxProject::_CD(&XoPlugInLib::_CD, &hxcore::CR_HxCore::framework, sizeof(HxProject),
                                      HxProject::_ID, "HxProject", hxproject::kClassBuild, hxproject::kBuildDate,
                                      "HxProject plug-in", "HxProject", true);
// The library exists only as the static object above, so its descriptor makes nothing and deletes
// nothing.
void* CD_HxProject::Create() { return nullptr; }
void CD_HxProject::Delete(XoBasic*) {}
XoPlugInLib* CD_HxProject::GetPlugInLib() const { return &HxProject::library; }
ClassDesc* GetClassDesc_HxProject() { return &HxProject::_CD; }
const uint32_t CDID_HxProject = HxProject::_ID;

HxProject::HxProject()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, nullptr);
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, nullptr);
}

void HxProject::AddClasses()
{
    AddVersion("ZEPH_HXCORE_VER", hxproject::kRequiredHxCoreVersion, nullptr);
    // In this order: HxProjectPuppet, HxProjectScene, HxProjectApplication,
    // then the two avatar selection screens HxPuppetSelection2 and
    // HxPuppetSelection (still to come).
    AddClass(&HxProjectPuppet::_CD);
    AddClass(&HxProjectScene::_CD);
    AddClass(&HxProjectApplication::_CD);
}

ZEPH_PLUGIN_EXPORTS(HxProject, HxProject::library)
