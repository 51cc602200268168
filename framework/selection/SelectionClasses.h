// The selection screens' class descriptors, defined by the plug-in that
// carries the screens (in one of its source files, once):
//   HXSELECTION_IMPLEMENT_CLASSES(&CR_Mine::instance, &MyPlugIn::library)
// and listed by it with AddClass, the cloak room first. A plug-in that
// carries the cloak room alone uses HXSELECTION_IMPLEMENT_CLOAK_ROOM.
#pragma once

#include "core/object/ClassDesc.h"
#include "framework/selection/HxPuppetSelection.h"
#include "framework/selection/HxPuppetSelection2.h"

// One screen's descriptor: the screens' build number and date, whichever
// plug-in carries them.
#define HXSELECTION_IMPLEMENT_SCREEN_DESC(X, desc, copyright, plugin)                                     \
    constinit CD_##X X::_CD(&HxUserOutputHandler::_CD, copyright, sizeof(X), X::_ID, #X, 2600,           \
                            "Tue May 24 14:38:17 2011", desc, "Skylume Windows", false);                \
    void* CD_##X::Create() { return zeph_CreateInstance<X, true>(*this); }                                \
    void CD_##X::Delete(XoBasic*) { zeph_DeleteInstance(*this); }                                         \
    XoPlugInLib* CD_##X::GetPlugInLib() const { return plugin; }

// The descriptor with the by-name exports GetClassDesc_X and CDID_X.
#define HXSELECTION_IMPLEMENT_SCREEN(X, desc, copyright, plugin) \
    HXSELECTION_IMPLEMENT_SCREEN_DESC(X, desc, copyright, plugin) \
    ClassDesc* GetClassDesc_##X() { return &X::_CD; }             \
    const uint32_t CDID_##X = X::_ID;

#define HXSELECTION_IMPLEMENT_CLOAK_ROOM(copyright, plugin) \
    HXSELECTION_IMPLEMENT_SCREEN(HxPuppetSelection2, "Skylume Project Puppet Selection2", copyright, plugin)

// A second plug-in's own copy of the cloak room, registered beside the
// first: the by-name exports stay with the plug-in that carries all the
// screens, so that a program holding both plug-ins has one of each.
#define HXSELECTION_IMPLEMENT_CLOAK_ROOM_COPY(copyright, plugin) \
    HXSELECTION_IMPLEMENT_SCREEN_DESC(HxPuppetSelection2, "Skylume Project Puppet Selection2", copyright, plugin)

#define HXSELECTION_IMPLEMENT_CLASSES(copyright, plugin) \
    HXSELECTION_IMPLEMENT_CLOAK_ROOM(copyright, plugin)  \
    HXSELECTION_IMPLEMENT_SCREEN(HxPuppetSelection, "Skylume Project Puppet Selection", copyright, plugin)
