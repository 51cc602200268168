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

void XoTexture::SetACG(int32_t alpha_quality, int32_t colour_quality, bool grayscale)
{
    alpha_quality_ = alpha_quality < 0 ? 0 : alpha_quality > 8 ? 8 : alpha_quality;
    colour_quality_ = colour_quality < 0 ? 0 : colour_quality > 8 ? 8 : colour_quality;
    grayscale_ = grayscale;
    alpha_mode_ = alpha_quality_ == 0 ? 0 : alpha_quality_ == 1 ? 1 : 2;
}
