// rtGL_TextureCacheClass: one OpenGL texture object for every toolkit
// texture the device has drawn with, found by the texture's request id. It
// chooses target, internal format (with compression), size (the power-of-two
// rule), filtering, wrapping and mip-maps from the texture's settings,
// uploads the bitmap, counts the memory for the statistics overlay, and
// drops an entry when its texture changes or goes. It also owns the
// placeholder texture bound when a texture cannot be made, and switches the
// texture targets of a unit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/StrongPtr.h"
#include "plugins/opengl/DeviceCache.h"

class XoTexture;
namespace zephTypes {
class DBitmap;
}

namespace rtgl {
class GLLog;
struct GLCaps;
} // namespace rtgl

struct GLDEVTEXTURE : NGLCACHEDDATA {
    XoTexture* texture = nullptr; // not referenced: the cache is linked to it
    uint32_t stamp = 0;           // the texture's change stamp at upload
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    uint32_t name = 0;            // GL texture name
    uint32_t target = 0;
    int32_t width = 0;            // as uploaded
    int32_t height = 0;
    uint8_t bpp = 0;
    bool mipmapped = false;
    bool compressed = false;
    bool resized = false;
    int32_t internalFormat = 0;   // as requested
    int32_t allocWidth = 0;       // of the GL texture (video frames must fit)
    int32_t allocHeight = 0;
};

ZEPH_CLASS_DESC(rtGL_TextureCacheClass)

class rtGL_TextureCacheClass : public ngl_GeneralCache {
    ZEPH_DECLARE_CLASS(rtGL_TextureCacheClass)

    rtGL_TextureCacheClass(const rtgl::GLCaps& caps, const rtgl::GLLog& log);
    ~rtGL_TextureCacheClass() override;

    // The entry to bind for the texture (made and uploaded when missing or
    // out of date), or null when the texture cannot be made. `target` 0
    // means 2D.
    GLDEVTEXTURE* FindOrMake(XoTexture* texture, uint32_t target = 0);
    void Remove(XoTexture* texture);
    void RemoveAll() override;
    void OnDelete(XoAggregated* object) override;

    // The blue and white checker, made on first use.
    GLDEVTEXTURE* Placeholder();
    XoTexture* GetPlaceholderTexture() const { return placeholder_.get(); }
    // On the current unit: disables the listed targets before `target` and
    // enables it; those after it are left alone.
    void SwitchTargets(uint32_t target);
    // Switches to the entry's target and binds its texture.
    void Bind(const GLDEVTEXTURE* entry);

    void SetCompressionThreshold(int32_t threshold) { threshold_ = threshold; }
    int32_t GetCompressionThreshold() const { return threshold_; }
    int32_t GetEntryCount() const;

    // The size a w x h bitmap is uploaded at: the next powers of two, or the
    // ones below when that loses less than a quarter of the excess (not
    // with `keep`), clamped to the driver's maximum and at least 16.
    static void UploadSize(int32_t width, int32_t height, int32_t max_size, bool keep, int32_t& out_width,
                           int32_t& out_height);
    // Device memory of an entry in bytes.
    static int32_t EntryMemory(const GLDEVTEXTURE& entry);

private:
    bool CreateGLTexture(GLDEVTEXTURE& entry);
    int32_t InternalFormat(const XoTexture& format, const zephTypes::DBitmap& bitmap, bool& compressed) const;
    void Upload(GLDEVTEXTURE& entry, uint32_t target, const zephTypes::DBitmap& bitmap, bool keep_size);
    void Drop(int32_t slot);
    // A video texture's newest frame into its GL texture; false when the
    // frame no longer fits (the entry must be made again).
    bool RefreshVideo(GLDEVTEXTURE& entry);

    const rtgl::GLCaps& caps_;
    const rtgl::GLLog& log_;
    std::vector<std::unique_ptr<GLDEVTEXTURE>> entries_;
    int32_t threshold_ = -1;
    StrongPtr<XoTexture> placeholder_;
};
