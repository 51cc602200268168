// The selection screens' class descriptors, defined by the plug-in that
// carries the screens (in one of its source files, once):
//   HXSELECTION_IMPLEMENT_CLASSES(&CR_Mine::instance, &MyPlugIn::library)
// and listed by it with AddClass, the cloak room first. A plug-in that
// carries the cloak room alone uses HXSELECTION_IMPLEMENT_CLOAK_ROOM.
#pragma once

#include "core/object/ClassDesc.h"
#include "framework/selection/HxPuppetSelection.h"
#include "framework/selection/HxPuppetSelection2.h"

#define HXSELECTION_IMPLEMENT_CLOAK_ROOM(copyright, plugin)                                                \
    ZEPH_IMPLEMENT_CLASS_EX(HxPuppetSelection2, HxUserOutputHandler, "Skylume Project Puppet Selection2", \
                            "Skylume Windows", true, copyright, 2600, plugin)

#define HXSELECTION_IMPLEMENT_CLASSES(copyright, plugin)                                                 \
    HXSELECTION_IMPLEMENT_CLOAK_ROOM(copyright, plugin)                                                  \
    ZEPH_IMPLEMENT_CLASS_EX(HxPuppetSelection, HxUserOutputHandler, "Skylume Project Puppet Selection", \
                            "Skylume Windows", true, copyright, 2600, plugin)
