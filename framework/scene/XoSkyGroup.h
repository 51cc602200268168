// XoSkyGroup: the group that the converter puts a model tagged "HxSky"
// into. It stands wherever the camera stands on the ground (the camera's
// world x and z, height 0) in every pass that has a camera, so the sky model
// never comes nearer, and it draws without writing depth, so the scene
// draws over it. Its transform is locked (world values), and without a
// camera (a sound pass) nothing under it is processed.
#pragma once

#include "core/scene/XoGroup.h"
#include "framework/HxExport.h"

ZEPH_CLASS_DESC(XoSkyGroup)

class HXCORE_EXPORT XoSkyGroup : public XoGroup {
    ZEPH_DECLARE_CLASS(XoSkyGroup)

    // Named "$$SKY", depth writing off, transform locked.
    XoSkyGroup();

    void Process(ProcessInfo_t& pi) override;
};
