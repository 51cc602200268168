// Render properties: small counted, streamable objects that stand on render-
// state stacks (XoRenderState) and describe one aspect of drawing (blending,
// render flags, wire-frame look ...). The effective property of a class at a
// drawn leaf is folded from the stacked ones by priority and combine flag,
// through each class's Clone, _Combine and _Compare.
#pragma once

#include <cstdint>

#include "core/object/XoStreamed.h"
#include "core/types/Color.h"
#include "core/types/IDBroker.h"

// Blend factors, numbered as OpenGL's glBlendFunc takes them.
enum alphafactor_t : int32_t {
    AF_ZERO = 0,
    AF_ONE = 1,
    AF_SRC_COLOR = 0x300,
    AF_ONE_MINUS_SRC_COLOR = 0x301,
    AF_SRC_ALPHA = 0x302,
    AF_ONE_MINUS_SRC_ALPHA = 0x303,
    AF_DST_ALPHA = 0x304,
    AF_ONE_MINUS_DST_ALPHA = 0x305,
    AF_DST_COLOR = 0x306,
    AF_ONE_MINUS_DST_COLOR = 0x307,
    AF_SRC_ALPHA_SATURATE = 0x308,
};

// Bit numbers of the render-flags word, as the render device applies them.
enum renderflag_t : int32_t {
    RF_DOUBLE_SIDED = 0,
    RF_NO_DEPTH_TEST = 3,
    RF_NO_DEPTH_WRITE = 4,
    RF_NOT_BLENDED = 5,
    RF_WIREFRAME = 6,
    RF_FLAT = 8,
    RF_NO_BUFFER_OBJECT = 9,
    RF_VIEWPORT_2D = 10,
    RF_SCREEN_2D = 11,
    RF_POLYGON_OFFSET = 16,
};

ZEPH_CLASS_DESC(XoRenderProperty)

class ZEPH_EXPORT XoRenderProperty : public XoStreamed {
    ZEPH_DECLARE_CLASS(XoRenderProperty)

    XoRenderProperty() = default;
    // Copies priority and combine; the copy has its own id, stamp and links.
    explicit XoRenderProperty(const XoRenderProperty* other)
        : XoStreamed(), priority(other->priority), combine(other->combine)
    {
    }
    ~XoRenderProperty() override;

    // A new property of the same class and values, without a reference.
    virtual XoRenderProperty* Clone() const = 0;
    // Merges `other` (same class) into this one; false when the class does
    // not combine, leaving this one unchanged.
    virtual bool _Combine(const XoRenderProperty* other);
    // Equality of the class's own members (not priority or combine).
    virtual bool _Compare(const XoRenderProperty* other) const = 0;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // The id kept once given; -1 before the first request.
    int32_t RequestID();
    int32_t GetID() const { return id_; }

    static constinit zephTypes::IDBroker property_ids;

    // Set directly by the property's owner. Only properties whose priority
    // is at least the highest seen below them on a stack take part.
    int32_t priority = 0;
    // Set: merges into the value of lower entries; clear: replaces it.
    bool combine = true;

protected:
    // True when the chunk being read still holds `bytes`; otherwise logs
    // that the named chunk is too short and answers false.
    bool ChunkHolds(XoStream* stream, int32_t bytes, const char* chunk_name);

private:
    int32_t id_ = -1;
};

ZEPH_CLASS_DESC(XoAlphaProperty)

// Blending: source and destination factors and an alpha value.
class ZEPH_EXPORT XoAlphaProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoAlphaProperty)

    XoAlphaProperty() = default;
    explicit XoAlphaProperty(const XoAlphaProperty* other)
        : XoRenderProperty(other), src_(other->src_), dest_(other->dest_), alpha_(other->alpha_)
    {
    }

    XoRenderProperty* Clone() const override { return new XoAlphaProperty(this); }
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void SetFactors(alphafactor_t src, alphafactor_t dest);
    void SetSrcFactor(alphafactor_t src);
    void SetDestFactor(alphafactor_t dest);
    alphafactor_t GetSrcFactor() const { return src_; }
    alphafactor_t GetDestFactor() const { return dest_; }
    void SetAlpha(float alpha);
    float GetAlpha() const { return alpha_; }
    bool IsBlending() const { return dest_ != AF_ZERO; }

    void Set_Opaque() { SetFactors(AF_ONE, AF_ZERO); }
    void Set_Standard() { SetFactors(AF_SRC_ALPHA, AF_ONE_MINUS_SRC_ALPHA); }
    void Set_Additive() { SetFactors(AF_ONE, AF_ONE); }
    void Set_Multiply() { SetFactors(AF_ZERO, AF_SRC_COLOR); }

private:
    alphafactor_t src_ = AF_SRC_ALPHA;
    alphafactor_t dest_ = AF_ONE_MINUS_SRC_ALPHA;
    float alpha_ = 1.0f;
};

ZEPH_CLASS_DESC(XoRenderFlagsProperty)

// The render-flags word (renderflag_t bits) and masks that protect flags
// against later combining properties.
class ZEPH_EXPORT XoRenderFlagsProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoRenderFlagsProperty)

    XoRenderFlagsProperty() = default;
    explicit XoRenderFlagsProperty(const XoRenderFlagsProperty* other)
        : XoRenderProperty(other), flags_(other->flags_), masks_(other->masks_)
    {
    }

    XoRenderProperty* Clone() const override { return new XoRenderFlagsProperty(this); }
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Bit numbers are taken modulo 32.
    void SetFlags(uint32_t flags);
    uint32_t GetFlags() const { return flags_; }
    void SetFlag(int32_t bit) { SetFlags(flags_ | Bit(bit)); }
    void ClearFlag(int32_t bit) { SetFlags(flags_ & ~Bit(bit)); }
    void SetFlagTo(int32_t bit, bool on) { on ? SetFlag(bit) : ClearFlag(bit); }
    bool GetFlag(int32_t bit) const { return (flags_ & Bit(bit)) != 0; }

    void SetMasks(uint32_t masks);
    uint32_t GetMasks() const { return masks_; }
    void SetMask(int32_t bit) { SetMasks(masks_ | Bit(bit)); }
    void ClearMask(int32_t bit) { SetMasks(masks_ & ~Bit(bit)); }
    void SetMaskTo(int32_t bit, bool on) { on ? SetMask(bit) : ClearMask(bit); }
    bool GetMask(int32_t bit) const { return (masks_ & Bit(bit)) != 0; }

private:
    static uint32_t Bit(int32_t bit) { return 1u << (static_cast<uint32_t>(bit) & 31u); }

    uint32_t flags_ = 0;
    uint32_t masks_ = 0;
};

ZEPH_CLASS_DESC(XoWireFrameProperty)

// Colour and width of lines.
class ZEPH_EXPORT XoWireFrameProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoWireFrameProperty)

    XoWireFrameProperty() = default;
    explicit XoWireFrameProperty(const XoWireFrameProperty* other)
        : XoRenderProperty(other), color_(other->color_), width_(other->width_)
    {
    }

    XoRenderProperty* Clone() const override { return new XoWireFrameProperty(this); }
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Alpha becomes 1.
    void SetColor(const zephTypes::DColor& color);
    void SetColor(const zephTypes::DColorA& color);
    zephTypes::DColorA GetColor() const { return color_; }
    void SetAlpha(float alpha);
    float GetAlpha() const { return color_.a; }
    void SetWidth(float width);
    float GetWidth() const { return width_; }

private:
    zephTypes::DColorA color_{1.0f, 1.0f, 1.0f, 1.0f};
    float width_ = 1.0f;
};
