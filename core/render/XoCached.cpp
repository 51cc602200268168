#include "core/render/XoCached.h"

ZEPH_IMPLEMENT_CLASS(XoCached, XoNamed, "Cached", "zeph")

XoCached::XoCached(const char* name)
{
    if (name && *name)
        SetName(name);
}

bool XoCached::Lock()
{
    if (!_CacheData())
        return false;
    ++lock_count_;
    return true;
}

bool XoCached::_CacheData()
{
    if (cached_)
        return true;
    if (!RestoreFileData() && !cached_ && !DoCache())
        return false;
    cached_ = true;
    return true;
}
