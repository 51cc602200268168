// HxAutoCursor: tells the front ends whether the mouse is over something that
// can be clicked ("CURSOR HAND") or not ("CURSOR DEFAULT"), so that the host
// can change the cursor. Only changes are told. 3D thread only.
#pragma once

#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

class XoEntity;

ZEPH_CLASS_DESC(HxAutoCursor)

class HXFEATURES_EXPORT HxAutoCursor : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxAutoCursor)

    void OnFrame(float seconds) override;

    // Whether the entity, or an ancestor it passes its events to, carries a
    // trigger text for "select".
    static bool HasSelectTrigger(XoEntity* entity);

private:
    bool hand_ = false;
};
