// XoTexture: the image resource. A named, cached holder of one 32-bit bitmap
// and of the settings a render device needs to turn it into a device texture
// (wrap modes, filtering, mip-maps, colour and alpha quality, grey scale).
// Its pixels come from an image file (read on the first Lock through the
// texture service), from a caller (SetData) or from its own chunks in an
// object file. Devices lock it, read the bitmap and settings, and compare
// the change stamp with the one they uploaded.
//
// XoCubeTexture groups six face textures into one cube map.
#pragma once

#include <cstdint>
#include <memory>

#include "core/render/XoCached.h"
#include "core/types/DBitmap.h"
#include "core/types/IDBroker.h"
#include "core/types/String.h"

using tex_mode_t = int32_t;     // 0 repeat, 1 clamp to edge
using alpha_mode_t = int32_t;   // 0 none, 1 one bit, 2 more bits, 3 as the colour

ZEPH_CLASS_DESC(XoTexture)

class ZEPH_EXPORT XoTexture : public XoCached {
    ZEPH_DECLARE_CLASS(XoTexture)

    // Load states.
    static constexpr int32_t kNotLoaded = 0;
    static constexpr int32_t kLoadedFromFile = 1;
    static constexpr int32_t kDataGiven = 2;
    static constexpr int32_t kLoadFailed = 3;

    // Chunk ids (the info chunk carries the class id).
    static constexpr uint32_t kInfoChunk = _ID;
    static constexpr uint32_t kInfo2Chunk = 0x94010E47;
    static constexpr uint32_t kInfo1Chunk = 0x94010E43;
    static constexpr uint32_t kDataChunk = 0x94010E44;
    static constexpr uint32_t kImportFileChunk = 0x94010E45;
    static constexpr uint32_t kThumbnailChunk = 0x94010E48;

    XoTexture() = default;
    explicit XoTexture(const char* name) : XoCached(name) {}
    ~XoTexture() override;

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    bool DoRegisterWithService() override;
    bool DoUnregisterWithService() override;

    // Names the image file; nothing is read now. The same name (ignoring
    // case) after a successful load changes nothing. A texture with a file
    // is reloaded from it, never swapped.
    virtual bool Load(const char* file_name);
    // The bitmap, or null; read it between Lock and Unlock.
    virtual zephTypes::DBitmap* GetData() { return bitmap_.get(); }
    // Drops the data; false while locked.
    virtual bool RemoveData();

    // Takes the bitmap and its format (moved from only when taken); null
    // removes the data. False while locked.
    bool SetData(std::unique_ptr<zephTypes::DBitmap>&& bitmap) { return _SetData(std::move(bitmap), true); }
    bool _SetData(std::unique_ptr<zephTypes::DBitmap>&& bitmap, bool take_format);
    // Hands the bitmap to the caller and forgets the data; null while locked.
    std::unique_ptr<zephTypes::DBitmap> DetachData();

    const char* GetFilename() const { return filename_.c_str(); }
    // At most 255 characters are kept; null empties it.
    void SetFilename(const char* name) { filename_ = name ? name : ""; }

    // A v mode of 4 takes the u mode.
    void SetUVMode(tex_mode_t u, tex_mode_t v);
    tex_mode_t GetUMode() const { return u_mode_; }
    tex_mode_t GetVMode() const { return v_mode_; }
    // Modes 0 and 1 set the alpha quality to 0 and 1, mode 3 to the colour
    // quality; mode 2 leaves it.
    void SetAlphaMode(alpha_mode_t mode);
    alpha_mode_t GetAlphaMode() const { return alpha_mode_; }
    // Qualities are clamped to 0..8; the alpha mode follows the alpha quality.
    void SetACG(int32_t alpha_quality, int32_t color_quality, bool grayscale);
    int32_t GetAlphaQuality() const { return alpha_quality_; }
    int32_t GetColorQuality() const { return color_quality_; }
    bool IsGrayscale() const { return grayscale_; }
    bool IsFiltered() const { return filtered_; }
    void SetFiltered(bool on) { filtered_ = on; }
    int32_t GetMipMaps() const { return mipmaps_; }
    void SetMipMaps(int32_t setting) { mipmaps_ = setting; }
    float GetAspectRatio() const { return aspect_; }
    void SetAspectRatio(float ratio) { aspect_ = ratio; }
    int32_t GetLoadState() const { return load_state_; }

    bool HasAlpha() const { return alpha_quality_ > 0; }
    bool IsValid() const { return bitmap_ != nullptr; }

    // The texture's id for device caches, taken on first request.
    int32_t RequestID();
    int32_t GetID() const { return tex_id_; }

    static constinit zephTypes::IDBroker texture_ids;

protected:
    bool DoCache() override;
    void DoFlush() override;
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;

    void SetLoadState(int32_t state) { load_state_ = state; }
    // Takes another texture's device settings: mip-maps, alpha mode and
    // quality, colour quality, grey scale, filtering and both wrap modes.
    void CopySettings(const XoTexture& other);

    // A "Texture Data" or "Texture Thumbnail" chunk into the texture.
    bool ReadData(XoStream* stream);
    // After an info chunk: a registered texture whose name another
    // registered texture has already gives way to it.
    void GiveWayToNamesake(XoStream* stream);

private:
    tex_mode_t u_mode_ = 0;
    tex_mode_t v_mode_ = 0;
    bool filtered_ = true;
    int32_t mipmaps_ = 0;
    alpha_mode_t alpha_mode_ = 0;
    int32_t alpha_quality_ = 0;
    int32_t color_quality_ = 0;
    bool grayscale_ = true;
    float aspect_ = 1.0f;
    std::unique_ptr<zephTypes::DBitmap> bitmap_;
    zephTypes::String filename_;
    int32_t load_state_ = kNotLoaded;
    int32_t tex_id_ = -1;
};

ZEPH_CLASS_DESC(XoCubeTexture)

// Six face textures in the order PosX, NegX, PosY, NegY, PosZ, NegZ; the
// first face gives the device its format. Its own bitmap is not used.
class ZEPH_EXPORT XoCubeTexture : public XoTexture {
    ZEPH_DECLARE_CLASS(XoCubeTexture)

    enum dir_t : int32_t { PosX = 0, NegX, PosY, NegY, PosZ, NegZ };
    static constexpr int kFaces = 6;

    XoCubeTexture() = default;
    ~XoCubeTexture() override;

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    // Releases the six faces.
    bool RemoveData() override;

    // Takes a reference on the new face, releases the old one. Nothing for a
    // direction outside 0..5.
    void SetFace(int32_t direction, XoTexture* texture);
    XoTexture* GetFace(int32_t direction) const
    {
        return direction >= 0 && direction < kFaces ? faces_[direction] : nullptr;
    }

protected:
    // Every present face's data made present; false with no face.
    bool DoCache() override;
    // Flushes every present face that is cached and not locked.
    void DoFlush() override;
    void DoAddProperties() override;

private:
    XoTexture* faces_[kFaces] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};
