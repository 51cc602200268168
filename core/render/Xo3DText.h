// Xo3DText: a text of up to 255 characters drawn as textured quads cut from
// a bitmap font (one texture of 10 x 10 glyph cells, character codes 32 to
// 131 down the columns). It is a multi-material geometry of two parts, an
// optional background quad and the glyph quads, each with a render state of
// its own, and lives in the entity's space or in viewport or pixel space
// (labels, menus and HUD lines). Layout knows line breaks, tabs, backspace
// overstrike, a column marker ('|') and horizontal and vertical alignment.
// Settings only ask for a rebuild; the quads are built at the next Process.
// Glyph metrics are shared by every text that uses the same font texture
// with the same proportional setting. 3D thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "core/types/Color.h"
#include "core/types/String.h"
#include "core/types/Vector3.h"

ZEPH_CLASS_DESC(Xo3DText)

class ZEPH_EXPORT Xo3DText : public XoMultiMtlGeometry {
    ZEPH_DECLARE_CLASS(Xo3DText)

    // The texture coordinates of a glyph's rectangle and its width factor.
    struct Glyph {
        float left, top, right, bottom, width;
    };

    enum hor_align_t : int32_t { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_TOTAL_RIGHT = 3 };
    enum ver_align_t : int32_t { ALIGN_TOP = 0, ALIGN_VCENTER = 1, ALIGN_BOTTOM = 2 };

    static constexpr int32_t kMaxText = 255;
    // The side of a glyph cell in texture coordinates.
    static constexpr float kCell = 0.09375f;

    explicit Xo3DText(const char* name = nullptr, XoGroup* parent = nullptr);
    // A fresh text that takes over the other's font (nothing else).
    Xo3DText(const Xo3DText& src);
    ~Xo3DText() override;

    XoEntity* Copy() const override { return new Xo3DText(*this); }
    void Process(ProcessInfo_t& pi) override;

    // ---- font ----
    // The font texture through the texture service; a live text with the
    // same texture and setting lends its glyphs.
    bool Load(const char* name, bool proportional);
    bool LoadFrom(const Xo3DText* other);
    void Free();
    void UseProportional() { SetProportional(true); }
    void UseFixedWidth() { SetProportional(false); }
    bool IsProportional() const { return proportional_; }
    XoTexture* GetTexture() const { return font_.get(); }
    const char* GetTextureName() const { return font_ ? font_->GetName() : nullptr; }
    // Null for a character without glyph.
    const Glyph* GetGlyph(unsigned char c) const { return glyphs_[c].get(); }

    // ---- text and look (each asks for a rebuild only on a real change) ----
    void SetText(const char* text);
    const char* GetText() const { return text_.c_str(); }
    void SetColor(const zephTypes::DColor& color);
    void SetAlpha(float alpha);
    const zephTypes::DColorA& GetColor() const { return color_; }
    void SetFontSize(float x, float y);
    void SetFontSize(float size) { SetFontSize(size, size); }
    void SetHorSpacing(float spacing);
    // A factor of the line height.
    void SetVerSpacing(float spacing);
    // A distance of its own.
    void SetFixedVerSpacing(float distance);
    void SetTabStop(float tab) { tab_ = tab; }
    void HorAlignLeft() { SetHorAlign(ALIGN_LEFT); }
    void HorAlignCenter() { SetHorAlign(ALIGN_CENTER); }
    void HorAlignRight() { SetHorAlign(ALIGN_RIGHT); }
    void HorAlignTotalRight() { SetHorAlign(ALIGN_TOTAL_RIGHT); }
    void VerAlignTop() { SetVerAlign(ALIGN_TOP); }
    void VerAlignCenter() { SetVerAlign(ALIGN_VCENTER); }
    void VerAlignBottom() { SetVerAlign(ALIGN_BOTTOM); }
    void BasePointMoveTo(const zephTypes::Vector3& p);
    void BasePointMoveBy(const zephTypes::Vector3& d);
    const zephTypes::Vector3& GetBasePoint() const { return base_; }

    void SetBackgroundColor(const zephTypes::DColor& color);
    void SetBackgroundAlpha(float alpha);
    void SetBackgroundMargin(float margin);
    void SetBackgroundProperties(const zephTypes::DColor& color, float alpha, float margin, bool flag);
    void DisableBackground() { background_ = false; }
    bool HasBackground() const { return background_; }

    // ---- spaces (render flags 0x800 pixel, 0x400 and 0x20 viewport) ----
    void UsePixelSpace();
    void UseViewportSpace();
    void UseLocalSpace();
    void SetDoubleSided(bool on);

    // ---- parts, for drawing and inspection ----
    XoVertexData* GetTextVertexData() const { return text_vd_.get(); }
    XoVertexData* GetBackgroundVertexData() const { return background_vd_.get(); }
    XoRenderState* GetTextState() const { return text_state_.get(); }
    XoRenderState* GetBackgroundState() const { return background_state_.get(); }
    bool IsRebuildPending() const { return rebuild_; }
    // Vertices written by the last rebuild.
    int32_t GetFillCount() const { return fill_; }

private:
    void SetProportional(bool on);
    void SetHorAlign(int32_t align);
    void SetVerAlign(int32_t align);
    void ChangeFloat(float& field, float value);
    // Computes the glyphs from the texture's pixels.
    void CreateFont(XoTexture* texture);
    // Lays the text out into the text vertex data.
    void CreateRenderShape();
    void ColourBackground();
    void EnableBackground();
    void SetSpaceFlags(uint32_t set, uint32_t clear);

    StrongPtr<XoRenderState> background_state_;
    StrongPtr<XoRenderState> text_state_;
    zephTypes::DColorA color_{1.0f, 1.0f, 1.0f, 1.0f};
    zephTypes::DColorA background_color_{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<std::unique_ptr<Glyph>, 256> glyphs_;
    StrongPtr<XoTexture> font_;
    StrongPtr<XoVertexData> background_vd_;
    StrongPtr<XoVertexData> text_vd_;
    StrongPtr<XoTextureProperty> texture_property_;
    StrongPtr<XoRenderFlagsProperty> flags_property_;
    zephTypes::Vector3 base_{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 move_{0.0f, 0.0f, 0.0f};
    float tab_ = 0.5f;
    float margin_ = 0.0f;
    bool proportional_ = true;
    int32_t hor_align_ = ALIGN_LEFT;
    int32_t ver_align_ = ALIGN_TOP;
    float size_x_ = 1.0f;
    float size_y_ = 1.0f;
    float hor_spacing_ = 1.0f;
    float ver_spacing_ = 1.0f;
    bool fixed_spacing_ = false;
    bool background_ = false;
    bool background_flag_ = false;
    zephTypes::String text_;
    bool rebuild_ = true;
    bool move_pending_ = false;
    int32_t fill_ = 0;
};
