// HxProjectScene: the scene of the project application. It is the
// framework's scene with the two scene objects a walk-through needs, made
// through their class descriptors when it is made: the collision object
// (floors, obstructions, trigger volumes) and then the triggers.
#pragma once

#include "framework/scene/HxScene.h"
#include "plugins/project/HxProject.h"

ZEPH_CLASS_DESC(HxProjectScene)

class HXPROJECT_EXPORT HxProjectScene : public HxScene {
    ZEPH_DECLARE_CLASS(HxProjectScene)

    HxProjectScene();
};
