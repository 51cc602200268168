/*
 * Registers the scene class and has its constructor fill the object list.
 */
#include "plugins/project/scene/HxProjectScene.h"

#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"

HXPROJECT_IMPLEMENT_CLASS(HxProjectScene, HxScene, "Skylume Project Scene", "Skylume Windows")

HxProjectScene::HxProjectScene()
{
    // Keep this order: the base scene's safe pointers hold index 0, collision takes 1, triggers 2.
    AddObject(StrongPtr<HxColDet>(zeph_create<HxColDet>(&HxColDet::_CD)));
    AddObject(StrongPtr<HxTriggers>(zeph_create<HxTriggers>(&HxTriggers::_CD)));
}
