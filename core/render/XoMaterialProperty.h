// The surface look of what is drawn, as render properties on render-state
// stacks. XoMaterialProperty holds the lighting colours, alpha and specular
// power, each channel with a use flag: combining over a stack multiplies or
// adds only the channels the later property uses. XoTextureProperty holds
// the texture stages (texture, coordinate mode, texture matrix, colour and
// alpha combine words) and one constant colour for all of them; combining
// lets a later property replace or fill single stages. The render device
// turns both into its fixed-function state; lights read the material to
// colour vertices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/render/XoRenderProperty.h"
#include "core/types/Color.h"
#include "core/types/Matrix33.h"
#include "core/types/Vector3.h"

class XoTexture;

ZEPH_CLASS_DESC(XoMaterialProperty)

class ZEPH_EXPORT XoMaterialProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoMaterialProperty)

    XoMaterialProperty() = default;
    explicit XoMaterialProperty(const XoMaterialProperty* other);

    XoRenderProperty* Clone() const override { return new XoMaterialProperty(this); }
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Each setter keeps the channel's use flag in step: a colour is used
    // when one of its components is at least 0.01, the alpha when it is
    // below 0.99.
    void SetColor(const zephTypes::DColor& color); // ambient and diffuse
    void SetAmbient(const zephTypes::DColor& color);
    void SetDiffuse(const zephTypes::DColor& color);
    void SetSpecular(const zephTypes::DColor& color);
    void SetEmissive(const zephTypes::DColor& color);
    void SetAlpha(float alpha);

    // Read directly by the render device, lights and geometry code.
    zephTypes::DColor emissive{0.0f, 0.0f, 0.0f};
    zephTypes::DColor ambient{1.0f, 1.0f, 1.0f};
    zephTypes::DColor diffuse{1.0f, 1.0f, 1.0f};
    zephTypes::DColor specular{1.0f, 1.0f, 1.0f};
    float alpha = 1.0f;
    float power = 20.0f;
    // A channel whose flag is clear is not set by this property.
    bool useAmbient = false;
    bool useDiffuse = false;
    bool useSpecular = false; // the specular colour and the power
    bool useEmissive = false;
    bool useAlpha = false;
};

// Bits of a texture stage's stage word.
inline constexpr uint32_t TS_COORDS_MASK = 0xFFu;        // texture set 0-7; 17, 18 sphere maps
inline constexpr uint32_t TS_UWRAP_SHIFT = 8;            // 4 bits
inline constexpr uint32_t TS_VWRAP_SHIFT = 12;           // 4 bits
inline constexpr uint32_t TS_MIPMAPPED = 1u << 24;
inline constexpr uint32_t TS_FILTERED = 1u << 25;
inline constexpr uint32_t TS_MATRIX = 1u << 26;          // matrix and translation apply
inline constexpr uint32_t TS_DEFAULT = TS_MIPMAPPED | TS_FILTERED;

// One texture stage. It holds a reference on its texture; copies take their
// own.
struct ZEPH_EXPORT TexStage_t {
    TexStage_t();
    TexStage_t(const TexStage_t& other);
    TexStage_t& operator=(const TexStage_t& other);
    ~TexStage_t();

    XoTexture* GetTexture() const { return texture; }
    // Takes a reference on the new texture before releasing the old one.
    void SetTexture(XoTexture* t);

    XoTexture* texture = nullptr;
    uint32_t stage = TS_DEFAULT;
    uint32_t colorOp = 0; // colour combine word
    uint32_t alphaOp = 0; // alpha combine word
    // Meaningful only with TS_MATRIX; a new stage has every bit set in both.
    zephTypes::Matrix33 matrix;
    zephTypes::Vector3 translation;
};

// A map kind of SetMap and GetMap: the stage index.
using texmap_t = int32_t;

ZEPH_CLASS_DESC(XoTextureProperty)

class ZEPH_EXPORT XoTextureProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoTextureProperty)

    static constexpr uint32_t kStagesChunk = _ID;
    static constexpr uint32_t kFactorChunk = _ID + 1;

    XoTextureProperty() = default;
    explicit XoTextureProperty(const XoTextureProperty* other);
    ~XoTextureProperty() override;

    XoRenderProperty* Clone() const override { return new XoTextureProperty(this); }
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Entries, holes included.
    int32_t GetTextureStageCount() const { return static_cast<int32_t>(stages_.size()); }
    // Null for a hole and outside the list.
    TexStage_t* GetTextureStageNo(int32_t i) const;
    TexStage_t* GetMap(texmap_t kind) const { return GetTextureStageNo(kind); }
    // A new stage with the defaults, appended, for the caller to fill.
    TexStage_t* CreateTextureStage();
    // Appends the stage, which the property owns from now on; its index.
    int32_t AddTextureStage(TexStage_t* stage);
    // Deletes stage i; holes at the end are dropped. False outside the list.
    bool RemoveTextureStage(int32_t i);
    // The stage of that kind with the texture (made with the kind's default
    // combine words when missing); null removes the stage and answers null.
    TexStage_t* SetMap(texmap_t kind, XoTexture* texture);
    // Bit i (modulo 32) for every stage i with a texture.
    uint32_t GetMapMask() const;
    int32_t GetMapCount() const;

    // The constant colour of the combiners.
    zephTypes::DColorA factor{1.0f, 1.0f, 1.0f, 1.0f};

private:
    // Stage i, made with the defaults (holes below it filled) when missing.
    TexStage_t* StageAt(int32_t i);

    std::vector<std::unique_ptr<TexStage_t>> stages_;
};
