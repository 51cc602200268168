/*
 * Shows text on a face through a texture made only when it is needed. SetText and SetFont just
 * store their values and drop the texture; the next Process finds it missing and calls
 * MakeTexture, which imports the text, pads the bitmap to power-of-two sides and records how much
 * of it the text covers. UpdateVD and ApplyTextureExtent then bring the quad's coordinates in line
 * with that extent. An empty texture_ is the one sign that the text must be rendered again.
 */
#include "plugins/utils/hud/XoToolTip.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/kernel/ZephClasses.h"
#include "core/object/DProperty.h"
#include "core/render/XoRenderState.h"
#include "core/stream/XoBitmapIO.h"
#include "core/types/DBitmap.h"

ZEPHUTILS_IMPLEMENT_CLASS(XoToolTip, Xo2DFace, "ToolTip", "zephUtils")

using zephTypes::DBitmap;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

// The smallest power of two not below n, at least 2.
int32_t PowerOfTwo(int32_t n)
{
    // 37 gives 64, 64 stays 64, and 0 or less gives 2. The bound of 2^30 stops the shift before it
    // overflows.
    int32_t p = 2;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

DColorA InfoBackground()
{
    const zephTypes::Color32 c = XoToolTip::kInfoBackground;
    return DColorA(c.R() / 255.0f, c.G() / 255.0f, c.B() / 255.0f, 1.0f);
}

} // namespace

XoToolTip::XoToolTip()
{
    flags_property_->SetFlag(RF_NO_DEPTH_TEST);
    colour_ = InfoBackground();
}

XoToolTip::XoToolTip(const XoToolTip& src) : Xo2DFace(src), font_name_(src.font_name_), font_size_(src.font_size_)
{
    // text_ is left out of the initialisers on purpose: it is still empty here, so SetText does
    // not take the text for one already set.
    SetText(src.text_.c_str());
}

XoToolTip::~XoToolTip()
{
    outline_ = nullptr;
    texture_property_ = nullptr;
    texture_ = nullptr;
}

void XoToolTip::SetText(const char* text)
{
    if (!text || !*text || text_ == text)
        return;
    text_ = text;
    DropTexture();
    Show();
}

void XoToolTip::SetFont(const char* name, int32_t size)
{
    const char* wanted = name ? name : "";
    if (strcasecmp(wanted, font_name_.c_str()) == 0 && size == font_size_)
        return;
    font_name_ = wanted;
    font_size_ = size;
    // Goes round SetText, which would return at once for an unchanged text.
    if (!text_.empty()) {
        // The same text again, so that its texture is made with the new font.
        DropTexture();
        Show();
    }
}

void XoToolTip::DropTexture()
{
    // The property leaves the render state as well, so the face does not go on drawing the old
    // texture; MakeTexture adds a new one.
    if (texture_property_) {
        if (XoRenderState* state = GetRenderState())
            state->RemoveRenderProperty(&XoTextureProperty::_CD);
        texture_property_ = nullptr;
    }
    texture_ = nullptr;
}

void XoToolTip::UpdateVD()
{
    // A rebuild of the quad writes the whole atlas cell: the text's part of
    // the texture is put back after it.
    const bool rebuilt = rebuild_ || !quad_;
    // The test above has to come before this call, because quad_ may be created in it.
    Xo2DFace::UpdateVD();
    if (rebuilt && texture_)
        ApplyTextureExtent();
    if (!outline_) {
        outline_ = new XoVertexData;
        outline_->SetGeomType(VD_GEOM_LINE_STRIP);
        outline_->SetVertexCount(4);
        Vector3* p = outline_->GetVectors();
        p[0] = Vector3(-0.5f, 0.5f, 0.0f);
        p[1] = Vector3(0.5f, 0.5f, 0.0f);
        p[2] = Vector3(0.5f, -0.5f, 0.0f);
        p[3] = Vector3(-0.5f, -0.5f, 0.0f);
        outline_->CreateColors();
        outline_->SetColors(DColorA(0.0f, 0.0f, 0.0f, 1.0f));
        // The fifth index returns to the first corner and closes the strip: four segments from
        // four vertices.
        static constexpr uint16_t kIndices[5] = {0, 1, 2, 3, 0};
        uint16_t* index = outline_->CreateIndices(5);
        for (int i = 0; i < 5; ++i)
            index[i] = kIndices[i];
        Add(outline_.get());
    }
}

void XoToolTip::ApplyTextureExtent()
{
    if (!quad_)
        return;
    float* uv = quad_->GetTextureSetNo(0);
    if (!uv)
        return;
    // Vertices: top left, top right, bottom right, bottom left.
    const float coords[8] = {0.0f, 0.0f, u_extent_, 0.0f, u_extent_, v_extent_, 0.0f, v_extent_};
    for (int i = 0; i < 8; ++i)
        uv[i] = coords[i];
    quad_->MarkAsChanged(VD_TEXTURES);
}

bool XoToolTip::MakeTexture()
{
    // Every failure ends here with texture_ still empty, so a later Process can try again.
    const auto fail = [this] {
        auto_size_ = false;
        Hide();
        return false;
    };
    StrongPtr<XoBitmapImport> importer;
    if (XoBasic* object = zeph_CreateClassByName("XoText32Import")) {
        if (auto* typed = zeph_cast<XoBitmapImport>(object))
            importer = typed;
        else
            object->Delete();
    }
    if (!importer)
        return fail();

    // Set before Import, so that the text is rendered with them.
    importer->SetProperty("DimX", 1);
    importer->SetProperty("DimY", 1);
    importer->SetProperty("MarginX", 2);
    importer->SetProperty("MarginY", 0);
    importer->SetProperty("Power2", 0);
    importer->SetProperty("FontName", font_name_.c_str());
    importer->SetProperty("FontSize", font_size_);
    const std::string url = "text://" + text_;
    if (!importer->Import(url.c_str()))
        return fail();
    XoTexture* texture = importer->GetTexture();
    DBitmap* bitmap = texture ? texture->GetData() : nullptr;
    if (!bitmap)
        return fail();

    // Holds the texture beyond the importer, which is released when this method returns.
    texture_ = texture;
    texture_->SetFiltered(false);
    texture_->SetMipMaps(1);
    auto_size_ = true;
    pixel_width_ = bitmap->GetWidth();
    pixel_height_ = bitmap->GetHeight();
    // A 37 by 13 bitmap gives 64 by 16 here.
    const int32_t pw = PowerOfTwo(pixel_width_);
    const int32_t ph = PowerOfTwo(pixel_height_);

    bool extent = true;
    if (bitmap->GetWidth() == pw && bitmap->GetHeight() == ph) {
        // A texture that a tip has already widened (the text importer keeps
        // its textures) says how much of it the text fills.
        DProperty* x = texture_->GetPropertyByName("XPixels");
        DProperty* y = texture_->GetPropertyByName("YPixels");
        if (x && y) {
            pixel_width_ = x->ToInt();
            pixel_height_ = y->ToInt();
        } else {
            // The text's own bitmap happens to have power-of-two sides, so the whole texture is
            // used.
            extent = false;
        }
    } else {
        // Odd sizes go up to the next even one, 37 by 13 to 38 by 14. The extra column and row
        // come from the white fill of the widened bitmap.
        pixel_width_ += pixel_width_ & 1;
        pixel_height_ += pixel_height_ & 1;
        std::unique_ptr<DBitmap> text = texture_->DetachData();
        if (text) {
            auto widened = std::make_unique<DBitmap>();
            widened->Create(pw, ph, zephTypes::Color32(0xFFFFFFFFu));
            const int32_t rows = std::min(text->GetHeight(), ph);
            const int32_t columns = std::min(text->GetWidth(), pw);
            // Copied row by row, since the two bitmaps differ in width.
            for (int32_t row = 0; row < rows; ++row)
                std::memcpy(widened->GetRow(row), text->GetRow(row), sizeof(zephTypes::Color32) * columns);
            widened->SetColour(text->IsColour());
            widened->SetAlpha(text->HasAlpha());
            texture_->_SetData(std::move(widened), false);
            // Left on the texture for the next tip that gets it from the importer; without them
            // that tip would stretch the padding over its face as well.
            texture_->SetProperty("XPixels", pixel_width_);
            texture_->SetProperty("YPixels", pixel_height_);
        } else {
            extent = false;
        }
    }

    if (extent) {
        u_extent_ = static_cast<float>(pixel_width_) / pw;
        v_extent_ = static_cast<float>(pixel_height_) / ph;
    } else {
        u_extent_ = v_extent_ = 1.0f;
    }
    // Makes sure the quad exists. The extent is then applied explicitly, because UpdateVD does so
    // only after a rebuild.
    UpdateVD();
    ApplyTextureExtent();

    if (!texture_property_) {
        texture_property_ = new XoTextureProperty;
        CreateRenderState()->SetRenderProperty(texture_property_.get());
    }
    texture_property_->SetMap(0, texture_.get());
    return true;
}

void XoToolTip::Process(ProcessInfo_t& pi)
{
    // A tip without text has nothing to show.
    if (text_.empty())
        return;
    // The import runs while drawing, but once per dropped texture; later frames find texture_ set.
    if (!texture_ && !MakeTexture())
        return;
    Xo2DFace::Process(pi);
}
