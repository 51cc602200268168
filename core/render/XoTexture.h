// XoTexture: the image resource, a named, cached holder of one DBitmap and
// the file name its pixels come from. Bitmap importers produce textures and
// exporters write them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/render/XoCached.h"
#include "core/types/DBitmap.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(XoTexture)

class ZEPH_EXPORT XoTexture : public XoCached {
    ZEPH_DECLARE_CLASS(XoTexture)

    XoTexture() = default;
    explicit XoTexture(const char* name) : XoCached(name) {}
    ~XoTexture() override;

    // The bitmap, or null; read it between Lock and Unlock.
    virtual zephTypes::DBitmap* GetData() { return bitmap_.get(); }
    // Drops the data; false while locked.
    virtual bool RemoveData();

    // Takes the bitmap (moved from only when taken); null removes the data.
    // False while locked.
    bool SetData(std::unique_ptr<zephTypes::DBitmap>&& bitmap);

    const char* GetFilename() const { return filename_.c_str(); }
    // At most 255 characters are kept.
    void SetFilename(const char* name) { filename_ = name ? name : ""; }

    // What a device needs to choose its texture format. Both qualities are
    // clamped to 0..8; the alpha mode follows the alpha quality (0 none,
    // 1 one bit, 2 more).
    void SetACG(int32_t alpha_quality, int32_t colour_quality, bool grayscale);
    int32_t GetAlphaQuality() const { return alpha_quality_; }
    int32_t GetColorQuality() const { return colour_quality_; }
    int32_t GetAlphaMode() const { return alpha_mode_; }
    bool IsGrayscale() const { return grayscale_; }
    bool HasAlpha() const { return alpha_quality_ > 0; }

    // Wrap modes: 0 repeat, 1 clamp to edge. A v mode of 4 takes the u mode.
    void SetUVMode(int32_t u_mode, int32_t v_mode)
    {
        u_mode_ = u_mode;
        v_mode_ = v_mode == 4 ? u_mode : v_mode;
    }
    int32_t GetUMode() const { return u_mode_; }
    int32_t GetVMode() const { return v_mode_; }
    // 1 means no mip-maps.
    void SetMipMaps(int32_t setting) { mip_maps_ = setting; }
    int32_t GetMipMaps() const { return mip_maps_; }
    // Width to height of the image as authored.
    void SetAspectRatio(float ratio) { aspect_ratio_ = ratio; }
    float GetAspectRatio() const { return aspect_ratio_; }

private:
    std::unique_ptr<zephTypes::DBitmap> bitmap_;
    zephTypes::String filename_;
    int32_t u_mode_ = 0;
    int32_t v_mode_ = 0;
    int32_t mip_maps_ = 0;
    int32_t alpha_mode_ = 0;
    int32_t alpha_quality_ = 0;
    int32_t colour_quality_ = 0;
    bool grayscale_ = true;
    float aspect_ratio_ = 1.0f;
};
