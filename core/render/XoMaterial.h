// XoMaterial: the named, streamable surface description that object files
// hold and a visual keeps as its "Material": four colours with use flags,
// alpha, specular power, render switches (double-sided, no fog, no depth
// buffer, depth bias, vertex colours, anti-aliasing), an alpha-blend text, a
// blend colour and an ordered list of texture stages (texture, UV selector,
// two blend texts, UV transform). Drawing uses render properties: a visual
// turns the material's used channels into a material property; the texts
// and the blend colour are kept, copied and stored only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/object/XoNamed.h"
#include "core/types/Color.h"
#include "core/types/IDBroker.h"
#include "core/types/Matrix33.h"
#include "core/types/String.h"
#include "core/types/Vector3.h"

class XoTexture;
namespace zephTypes {
class DTransform;
}

// Which texture coordinates a stage uses; stored, never interpreted here.
using tex_uv_t = int32_t;

// One texture stage of a material. Holds a reference on its texture.
struct ZEPH_EXPORT texturestage_t {
    static constexpr uint32_t kTransformed = 0x1; // UV transform is not the identity

    texturestage_t();
    texturestage_t(const texturestage_t& other);
    texturestage_t& operator=(const texturestage_t&) = delete;
    ~texturestage_t();

    void SetTexture(XoTexture* t);

    uint32_t flags = 0;
    XoTexture* texture = nullptr;
    tex_uv_t uv = 0;
    zephTypes::String blend1; // at most 255 characters
    zephTypes::String blend2;
    zephTypes::Matrix33 matrix; // rotation and scale
    zephTypes::Vector3 translation;
};

ZEPH_CLASS_DESC(XoMaterial)

class ZEPH_EXPORT XoMaterial : public XoNamed {
    ZEPH_DECLARE_CLASS(XoMaterial)

    static constexpr uint32_t kDataChunk = _ID;
    static constexpr uint32_t kOldDataChunk = 0x16183264;
    static constexpr uint32_t kTexturesChunk = 0x16183265;
    static constexpr uint32_t kBlendingChunk = 0x16183266;

    explicit XoMaterial(const char* name = nullptr);
    XoMaterial(const XoMaterial& other);
    XoMaterial& operator=(const XoMaterial&) = delete;
    ~XoMaterial() override;

    // A new material equal to this one (no reference).
    virtual XoMaterial* Copy() const { return new XoMaterial(*this); }

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    bool DoRegisterWithService() override { return true; }
    bool DoUnregisterWithService() override { return true; }

    // Colours: a channel is used when a component is at least 0.01.
    void SetColor(const zephTypes::DColor& color); // ambient and diffuse
    void SetAmbient(const zephTypes::DColor& color);
    void SetDiffuse(const zephTypes::DColor& color);
    void SetSpecular(const zephTypes::DColor& color);
    void SetEmissive(const zephTypes::DColor& color);
    // Alpha is used at or below 0.99; above it stays used while the first
    // texture has more than one bit of alpha.
    void SetAlpha(float alpha);
    void SetPower(float power);

    const zephTypes::DColor& GetAmbient() const { return ambient_; }
    const zephTypes::DColor& GetDiffuse() const { return diffuse_; }
    const zephTypes::DColor& GetSpecular() const { return specular_; }
    const zephTypes::DColor& GetEmissive() const { return emissive_; }
    float GetAlpha() const { return alpha_; }
    float GetPower() const { return power_; }
    bool UsesAlpha() const { return use_alpha_; }
    bool UsesAmbient() const { return use_ambient_; }
    bool UsesDiffuse() const { return use_diffuse_; }
    bool UsesSpecular() const { return use_specular_; }
    bool UsesEmissive() const { return use_emissive_; }
    const zephTypes::DColorA& GetBlendColor() const { return blend_; }
    void SetBlendColor(const zephTypes::DColorA& color);
    const char* GetAlphaBlend() const { return alpha_blend_.c_str(); }

    // Texture stages. Texts may be null (empty); longer ones are cut.
    int32_t AddTexture(XoTexture* texture, const char* blend1, const char* blend2, tex_uv_t uv);
    bool SetTexture(XoTexture* texture, int32_t stage);
    bool LoadTexture(const char* file, int32_t stage);
    bool RemoveTexture(int32_t stage);
    XoTexture* GetTexture(int32_t stage) const;
    texturestage_t* GetTextureStage(int32_t stage) const;
    int32_t GetTextureCount() const { return static_cast<int32_t>(stages_.size()); }
    XoTexture* GetFirstTexture() const { return first_texture_.get(); }
    tex_uv_t GetFirstUV() const { return first_uv_; }
    bool SetTextureUV(tex_uv_t uv, int32_t stage);
    bool SetTextureBlending(const char* blend1, const char* blend2, int32_t stage);
    bool SetTextureUVTransform(const zephTypes::DTransform& transform, int32_t stage);
    bool GetTextureUVTransform(zephTypes::DTransform& transform, int32_t stage) const;

    // Bit 0 becomes "UseAlpha"; the flags are answered.
    uint32_t UpdateFlags();

    int32_t RequestID();
    int32_t GetID() const { return id_; }

    static constinit zephTypes::IDBroker material_ids;

protected:
    void DoAddProperties() override;

private:
    // "UseAlpha" when the texture holds pixels with more than one bit of alpha.
    void TakeAlphaOf(XoTexture* texture);
    int32_t Switches() const;
    void SetSwitches(int32_t bits);
    // The fields after the alpha-blend text in the data chunks.
    void ReadData(XoStream* stream);

    zephTypes::String alpha_blend_;
    bool use_alpha_ = false;
    bool use_ambient_ = false;
    bool use_diffuse_ = false;
    bool use_specular_ = false;
    bool use_emissive_ = false;
    bool use_vertex_color_ = false;
    bool no_fog_ = false;
    bool anti_aliased_ = false;
    bool double_sided_ = false;
    bool no_depth_buffer_ = false;
    int32_t depth_bias_ = 0;
    float alpha_ = 1.0f;
    float power_ = 20.0f;
    zephTypes::DColor emissive_{0.0f, 0.0f, 0.0f};
    zephTypes::DColor ambient_{1.0f, 1.0f, 1.0f};
    zephTypes::DColor diffuse_{1.0f, 1.0f, 1.0f};
    zephTypes::DColor specular_{1.0f, 1.0f, 1.0f};
    zephTypes::DColorA blend_{0.5f, 0.5f, 0.5f, 0.5f};
    StrongPtr<XoTexture> first_texture_;
    tex_uv_t first_uv_ = 0;
    std::vector<std::unique_ptr<texturestage_t>> stages_;
    uint32_t material_flags_ = 0;
    int32_t id_ = -1;
};
