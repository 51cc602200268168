// The engine's frame lock while a handler changes the scene tree between
// frames (a camera moved to another group, a section put into place), so
// that a pick on another thread never walks a tree being changed. Released
// on every way out; nothing is locked without an engine.
#pragma once

#include "core/kernel/XoEngineManager.h"
#include "core/kernel/Zeph.h"

namespace hxfeatures {

class FrameLock {
public:
    FrameLock() : engine_(zeph_cast<XoEngineManager>(zeph_FindService(&XoEngineManager::_CD)))
    {
        if (engine_)
            engine_->Lock();
    }
    ~FrameLock()
    {
        if (engine_)
            engine_->Unlock();
    }
    FrameLock(const FrameLock&) = delete;
    FrameLock& operator=(const FrameLock&) = delete;

private:
    XoEngineManager* engine_;
};

} // namespace hxfeatures
