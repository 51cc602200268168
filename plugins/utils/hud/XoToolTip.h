// XoToolTip: a HUD face that shows one line of text in a small box with a
// black outline, in the tool-tip background colour. The text is rendered
// into a texture by the image plug-in's text importer ("XoText32Import",
// created by name, through a "text://" URL) the first time the tip is drawn
// after a text change; the face then sizes itself to the text in pixels.
// Without the importer, or when the text cannot be rendered, the tip hides
// itself until its text is set again. The framework's on-screen buttons
// show one when the mouse rests on them.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "core/types/Color.h"
#include "plugins/utils/hud/Xo2DFace.h"

ZEPH_CLASS_DESC(XoToolTip)

class ZEPHUTILS_EXPORT XoToolTip : public Xo2DFace {
    ZEPH_DECLARE_CLASS(XoToolTip)

    // The system's tool-tip background colour.
    static constexpr zephTypes::Color32 kInfoBackground{0xFF, 255, 255, 225};
    static constexpr const char* kDefaultFont = "Trebuchet MS";
    static constexpr int32_t kDefaultFontSize = 10;

    XoToolTip();
    // Colour, font and text of the source; the texture is made again.
    XoToolTip(const XoToolTip& src);
    ~XoToolTip() override;

    XoEntity* Copy() const override { return new XoToolTip(*this); }
    void Process(ProcessInfo_t& pi) override;
    // The face's quad, then, once, the outline.
    void UpdateVD() override;

    // Ignored for an empty text or the text shown. Otherwise the texture is
    // dropped (made again at the next Process) and the tip shown.
    void SetText(const char* text);
    const char* GetText() const { return text_.c_str(); }
    // A change of name (ignoring case) or size renders the text again.
    void SetFont(const char* name, int32_t size);
    const char* GetFontName() const { return font_name_.c_str(); }
    int32_t GetFontSize() const { return font_size_; }

    XoTexture* GetTexture() const { return texture_.get(); }
    XoVertexData* GetOutline() const { return outline_.get(); }

private:
    // Renders the text into the texture and sizes the face; false (the tip
    // hidden, no automatic size) when that cannot be done.
    bool MakeTexture();
    // The quad's texture coordinates for the text's part of the texture.
    void ApplyTextureExtent();
    void DropTexture();

    StrongPtr<XoTexture> texture_;
    StrongPtr<XoTextureProperty> texture_property_;
    StrongPtr<XoVertexData> outline_;
    std::string text_;
    std::string font_name_{kDefaultFont};
    int32_t font_size_ = kDefaultFontSize;
    // The part of the texture the text fills (1 for a texture it fills).
    float u_extent_ = 1.0f;
    float v_extent_ = 1.0f;
};
