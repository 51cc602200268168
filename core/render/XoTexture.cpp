#include "core/render/XoTexture.h"

ZEPH_IMPLEMENT_CLASS(XoTexture, XoCached, "Texture", "zeph")

XoTexture::~XoTexture() = default;

bool XoTexture::RemoveData()
{
    if (GetLockCount() > 0)
        return false;
    if (IsCached()) {
        SetCached(false);
        Invalidate();
    }
    RemoveRestorePoint();
    bitmap_.reset();
    return true;
}

bool XoTexture::SetData(std::unique_ptr<zephTypes::DBitmap>&& bitmap)
{
    if (!bitmap)
        return RemoveData();
    if (GetLockCount() > 0)
        return false;
    SetCached(true);
    Invalidate();
    bitmap_ = std::move(bitmap);
    return true;
}
