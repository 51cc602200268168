// The engine's frame lock for a scope: held while code outside the frame
// changes or walks the scene tree (a pick, a handler moving a camera into
// another group, a model attached), so that a frame never computes the tree
// at the same time. Released on every way out; recursive, so a callback
// inside a frame may take it again on the same thread; nothing is locked
// when there is no engine.
#pragma once

#include "core/kernel/XoEngineManager.h"
#include "core/kernel/Zeph.h"

namespace zeph {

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

} // namespace zeph
