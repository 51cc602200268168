// The default texture service: the list of registered textures with a
// running sum of their sizes, the import of image files into textures under
// the system-wide limits (largest side, colour and alpha quality, mip-map
// floor), the default texture that stands in for an image no importer takes,
// textures shared by cache name, and the flushing of idle textures while the
// sum is over budget. Its settings live in the INI section
// "DefTextureManager". Runs on the 3D thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/kernel/XoRenderServices.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "core/types/Array.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(DefTextureManager)

class ZEPH_EXPORT DefTextureManager : public XoTextureManager {
    ZEPH_DECLARE_CLASS(DefTextureManager)

    DefTextureManager() = default;
    ~DefTextureManager() override;

    void AddTexture(XoTexture* texture) override;
    void RemoveTexture(XoTexture* texture) override;
    void RemoveAllTextures() override;
    void FlushIdle() override;
    void SwapOutAll() override;
    XoTexture* CreateTexture(const char* name) override;
    XoTexture* LoadTexture(const char* file) override;
    bool LoadTexture(XoTexture* texture, const char* file) override;
    XoTexture* FindTexture(const char* name) override;
    void SetTexturePath(const char* path) override;
    int32_t GetTextureCount() override;
    XoTexture* GetTextureNo(int32_t index) override;

    // The periodic size check.
    void OnMessage(int32_t msg, void* data) override;

    int32_t GetCacheSize() const { return cache_size_; }
    const char* GetTexturePath() const { return texture_path_.get(); }
    XoTexture* GetDefaultTexture() const { return default_texture_.get(); }

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    // One listed texture and the bytes the sum holds for it, so that the sum
    // loses exactly what it gained when the texture leaves or changes.
    struct Entry {
        XoTexture* texture;
        uint32_t counted;
    };

    // The imported texture (with a reference) of the file, searched along
    // the texture path first; null when no importer takes it.
    StrongPtr<XoTexture> Import(const char* file);
    bool ImportOne(const char* candidate);
    void LoadDefaultTexture();
    // Sets what the sum holds for a listed texture to `size`.
    void Recount(XoTexture* texture, uint32_t size);
    int32_t IndexOf(const XoTexture* texture) const;

    StrongPtr<XoBitmapIO> importer_;
    std::recursive_mutex lock_;
    zephTypes::ArrayVal<Entry> textures_{16};

    uint32_t flush_period_ = 0xFFFFFFFFu;
    int32_t max_cache_size_ = 0x2000000;
    int32_t cache_size_ = 0;
    uint32_t max_idle_ = 10;
    int32_t max_texture_size_ = 4096;
    int32_t force_mipmaps_ = 0;
    int32_t max_color_quality_ = 8;
    int32_t max_alpha_quality_ = 8;
    zephTypes::DynString texture_path_;
    zephTypes::String default_texture_name_;
    StrongPtr<XoTexture> default_texture_;
};
