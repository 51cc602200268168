/*
 * Draws a string as textured quads, one for each character that has a glyph, with an optional
 * coloured box behind it. The font is a texture divided into a grid of cells; loading it measures
 * the cells into a glyph table, or copies the table of another live text with the same texture and
 * mode. Layout setters store a value and raise rebuild_, while moves of the base point are only
 * recorded. Process() does the outstanding work before it calls the base class: either a full
 * layout by CreateRenderShape() or a plain shift of the vertices already there.
 */
#include "core/render/Xo3DText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/ZephResources.h"
#include "core/types/DBitmap.h"

using zephTypes::Color32;
using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(Xo3DText, XoMultiMtlGeometry, "3D Text", "zeph 3D")

namespace {

// Every live text, to share fonts.
std::vector<Xo3DText*>& LiveTexts()
{
    // No lock guards this list, so texts have to be created, loaded and destroyed on one thread.
    static std::vector<Xo3DText*> live;
    return live;
}

// The pen positions saved during a rebuild, one per character.
constexpr int kStackDepth = 257;

bool Same(float a, float b) { return zephTypes::_feqz(a - b); }

// Render-flag bits of the spaces.
constexpr uint32_t kPixelSpace = 0x800;
constexpr uint32_t kViewportSpace = 0x400;
constexpr uint32_t kNotBlended = 0x20;

// Glyph columns and rows are counted from the cell's start; a column is ink
// when some pixel of it reaches this value.
constexpr int kInk = 50;

} // namespace

Xo3DText::Xo3DText(const char* name, XoGroup* parent) : XoMultiMtlGeometry(name, parent)
{
    LiveTexts().push_back(this);
    background_state_ = new XoRenderState;
    text_state_ = new XoRenderState;

    text_vd_ = new XoVertexData;
    // Room for six glyphs at four vertices each; the layout adds more when a text needs them.
    text_vd_->SetVertexCount(24);
    std::fill(text_vd_->GetVectors(), text_vd_->GetVectors() + 24, Vector3(0.0f, 0.0f, 0.0f));
    text_vd_->SetColors(color_);
    text_vd_->CreateTextureSet(0, 2);
    text_vd_->SetGeomType(VD_GEOM_TRIANGLES);

    background_vd_ = new XoVertexData;
    background_vd_->SetVertexCount(4);
    Vector3* corners = background_vd_->GetVectors();
    // The corners run around the quad from the top left; CreateRenderShape() fills them in the
    // same order.
    corners[0] = Vector3(0, 1, 0);
    corners[1] = Vector3(1, 1, 0);
    corners[2] = Vector3(1, 0, 0);
    corners[3] = Vector3(0, 0, 0);
    background_vd_->SetColors(background_color_);
    background_vd_->SetGeomType(VD_GEOM_QUADS);

    texture_property_ = new XoTextureProperty;
    TexStage_t* stage = texture_property_->CreateTextureStage();
    stage->colorOp = (stage->colorOp & 0xF1FFFAF8u) | 0x1000200u;
    stage->alphaOp = (stage->alphaOp & 0xF1FFFAF8u) | 0x1000200u;
    text_state_->SetRenderProperty(texture_property_.get());

    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    background_state_->Push(alpha.get());
    text_state_->Push(alpha.get());
    flags_property_ = new XoRenderFlagsProperty;
    // Text and background share this property, so a change of space or sidedness reaches both and
    // they stay together.
    text_state_->Push(flags_property_.get());
    background_state_->Push(flags_property_.get());
    SetSpaceFlags(0, kPixelSpace | kViewportSpace | kNotBlended);
    ClearHint(HINT_NO_PROPAGATE);
}

// A copy takes over the font, the proportional mode and the glyph table. Text, colours, sizes and
// alignment keep the values a new object has.
Xo3DText::Xo3DText(const Xo3DText& src) : Xo3DText(nullptr, nullptr) { LoadFrom(&src); }

Xo3DText::~Xo3DText()
{
    Free();
    auto& live = LiveTexts();
    const auto it = std::find(live.begin(), live.end(), this);
    // The last entry fills the gap, so the order of the list is not kept.
    if (it != live.end()) {
        *it = live.back();
        live.pop_back();
    }
}

// ---- font ---------------------------------------------------------------------

void Xo3DText::Free()
{
    for (auto& glyph : glyphs_)
        glyph.reset();
    SetName("Empty font");
}

bool Xo3DText::Load(const char* name, bool proportional)
{
    XoTexture* texture = zeph_LoadTexture(name);
    if (!texture)
        return false;
    StrongPtr<XoTexture> hold = texture;
    // Measuring a font reads every cell pixel by pixel, so the table of another text is reused
    // when there is one. The mode has to match too, because proportional and fixed glyphs have
    // different edges and widths.
    for (Xo3DText* other : LiveTexts())
        if (other != this && other->font_.get() == texture && other->proportional_ == proportional)
            return LoadFrom(other);
    texture->SetUVMode(1, 1);
    proportional_ = proportional;
    CreateFont(texture);
    return true;
}

bool Xo3DText::LoadFrom(const Xo3DText* other)
{
    // The old glyphs go before the source is checked, so after a false return this text has no
    // glyphs left.
    Free();
    TexStage_t* stage = texture_property_->GetTextureStageNo(0);
    if (!other || !stage)
        return false;
    font_ = other->font_;
    stage->SetTexture(font_.get());
    texture_property_->Invalidate();
    if (!font_)
        return false;
    const std::string name = std::string("Copy of ") + (other->GetName() ? other->GetName() : "");
    SetName(name.c_str());
    proportional_ = other->proportional_;
    rebuild_ = true;
    // Each text owns its glyphs; the copies stay valid when the other text is destroyed or changes
    // its font.
    for (size_t c = 0; c < glyphs_.size(); ++c)
        if (other->glyphs_[c])
            glyphs_[c] = std::make_unique<Glyph>(*other->glyphs_[c]);
    return true;
}

// The glyph table depends on the mode, so the current font is measured again. Without a font only
// the flag changes, and the next load uses it.
void Xo3DText::SetProportional(bool on)
{
    if (on == proportional_)
        return;
    proportional_ = on;
    rebuild_ = true;
    if (TexStage_t* stage = texture_property_->GetTextureStageNo(0))
        if (stage->texture)
            CreateFont(stage->texture);
}

void Xo3DText::CreateFont(XoTexture* texture)
{
    Free();
    // Keeps the texture alive while the font and stage references are switched. If the lock fails,
    // the text is left with an empty glyph table.
    StrongPtr<XoTexture> hold = texture;
    if (!texture || !texture->Lock())
        return;
    rebuild_ = true;
    font_ = texture;
    if (TexStage_t* stage = texture_property_->GetTextureStageNo(0)) {
        stage->SetTexture(texture);
        texture_property_->Invalidate();
    }
    const zephTypes::DBitmap* bitmap = texture->GetData();
    if (bitmap && bitmap->HasPixels()) {
        // The number of samples across a cell, at most 256. Sampling uses texture coordinates, so
        // a larger cell is still covered from edge to edge, in coarser steps.
        const int cell = std::min(static_cast<int>(static_cast<float>(bitmap->GetWidth()) * kCell), 256);
        // Top and bottom move inwards by half a texel, so that filtering does not pull in the rows
        // of the cells above and below.
        const float half_texel = 0.5f / static_cast<float>(bitmap->GetHeight());
        // Without alpha the ink is in the third byte of a pixel (red).
        const bool alpha = texture->GetAlphaQuality() >= 1;
        // The 100 cells hold the codes 32 to 131, running down each column before the next: 'A' is
        // 65, so k is 33, column 3 and row 3; 'B' is one row below it.
        for (int c = 32; c < 132; ++c) {
            const int k = c - 32;
            const int q = k / 10;
            const int r = k % 10;
            Glyph glyph{q * kCell, r * kCell + half_texel, (q + 1) * kCell, (r + 1) * kCell - half_texel, 1.0f};
            if (proportional_) {
                int left = -1;
                int last = -1;
                for (int x = 0; x < cell; ++x) {
                    int ink = 0;
                    for (int y = 0; y < cell; ++y) {
                        const float u = (static_cast<float>(x) / cell + q) * kCell;
                        const float v = (static_cast<float>(y) / cell + r) * kCell;
                        const Color32 p = bitmap->GetPixelBilinear(u, v);
                        ink = std::max<int>(ink, alpha ? p.A() : p.R());
                    }
                    if (ink < kInk)
                        continue;
                    if (left < 0 && x >= 1)
                        left = std::max(x - 1, 0);
                    last = x;
                }
                // A cell without ink gets no glyph. That is how a blank ends up as a mere advance
                // in the layout.
                if (left < 0 || last < 0)
                    continue;
                // One column of air is kept on each side of the ink: ink in columns 5 to 12 of a
                // 25-column cell gives left 4 and right 14, that is 10/25 of the cell.
                const int right = std::min(last + 2, cell);
                glyph.left = (static_cast<float>(left) / cell + q) * kCell;
                glyph.right = (static_cast<float>(right) / cell + q) * kCell;
                glyph.width = (glyph.right - glyph.left) * 10.0f;
            }
            if (glyph.width > 1e-5f)
                glyphs_[static_cast<size_t>(c)] = std::make_unique<Glyph>(glyph);
        }
    }
    texture->Unlock();
    const std::string name = std::string("Font ") + (texture->GetName() ? texture->GetName() : "");
    SetName(name.c_str());
}

// ---- text and look ------------------------------------------------------------

void Xo3DText::SetText(const char* text)
{
    const char* t = text ? text : "";
    // Cut before the comparison, so texts that differ only beyond kMaxText count as equal and
    // cause no rebuild.
    const std::string kept(t, strnlen(t, kMaxText));
    if (kept == text_.c_str())
        return;
    text_ = kept.c_str();
    rebuild_ = true;
}

void Xo3DText::SetColor(const DColor& color)
{
    color_.r = color.r;
    color_.g = color.g;
    color_.b = color.b;
    // While a rebuild is pending the vertices are left alone, because the layout writes color_
    // into each one it places.
    if (!rebuild_)
        text_vd_->SetColors(color_);
}

void Xo3DText::SetAlpha(float alpha)
{
    color_.a = alpha;
    if (!rebuild_)
        text_vd_->SetColors(color_);
}

// The comparison is with the stored value, which stays as it is when the new one is dropped. A
// slow drift therefore still registers once the gap is large enough.
void Xo3DText::ChangeFloat(float& field, float value)
{
    if (Same(field, value))
        return;
    field = value;
    rebuild_ = true;
}

void Xo3DText::SetFontSize(float x, float y)
{
    ChangeFloat(size_x_, x);
    ChangeFloat(size_y_, y);
}

void Xo3DText::SetHorSpacing(float spacing) { ChangeFloat(hor_spacing_, spacing); }

// Here ver_spacing_ is a factor of the font height, in SetFixedVerSpacing() a distance. With a
// height of 2, a value of 1.5 steps down by 3 here and by 1.5 there, so a change of mode needs a
// rebuild even if the number is the same.
void Xo3DText::SetVerSpacing(float spacing)
{
    ChangeFloat(ver_spacing_, spacing);
    if (fixed_spacing_) {
        fixed_spacing_ = false;
        rebuild_ = true;
    }
}

void Xo3DText::SetFixedVerSpacing(float distance)
{
    ChangeFloat(ver_spacing_, distance);
    if (!fixed_spacing_) {
        fixed_spacing_ = true;
        rebuild_ = true;
    }
}

void Xo3DText::SetHorAlign(int32_t align)
{
    if (align == hor_align_)
        return;
    hor_align_ = align;
    rebuild_ = true;
}

void Xo3DText::SetVerAlign(int32_t align)
{
    if (align == ver_align_)
        return;
    ver_align_ = align;
    rebuild_ = true;
}

void Xo3DText::BasePointMoveTo(const Vector3& p)
{
    // Measured from the base as last applied, so this replaces any pending move. With the base at
    // x = 1, moving to 5 stores 4; a following move by 1 makes it 5, and the base ends at 6.
    move_ = p - base_;
    move_pending_ = true;
}

void Xo3DText::BasePointMoveBy(const Vector3& d)
{
    move_ = move_pending_ ? move_ + d : d;
    move_pending_ = true;
}

// ---- background ---------------------------------------------------------------

void Xo3DText::EnableBackground()
{
    // The box is measured only during a layout and only while the background is on, so switching
    // it on needs a layout. Later colour changes do not.
    if (!background_)
        rebuild_ = true;
    background_ = true;
}

void Xo3DText::ColourBackground()
{
    background_vd_->SetColors(background_color_);
    background_vd_->MarkAsChanged(VD_COLORS);
}

void Xo3DText::SetBackgroundColor(const DColor& color)
{
    background_color_.r = color.r;
    background_color_.g = color.g;
    background_color_.b = color.b;
    EnableBackground();
    ColourBackground();
}

void Xo3DText::SetBackgroundAlpha(float alpha)
{
    background_color_.a = alpha;
    EnableBackground();
    ColourBackground();
}

void Xo3DText::SetBackgroundMargin(float margin)
{
    ChangeFloat(margin_, margin);
    EnableBackground();
}

void Xo3DText::SetBackgroundProperties(const DColor& color, float alpha, float margin, bool flag)
{
    SetBackgroundColor(color);
    SetBackgroundAlpha(alpha);
    SetBackgroundMargin(margin);
    if (flag != background_flag_) {
        background_flag_ = flag;
        rebuild_ = true;
    }
}

// ---- spaces -------------------------------------------------------------------

void Xo3DText::SetSpaceFlags(uint32_t set, uint32_t clear)
{
    // Bits are cleared before they are set, so a bit named in both ends up set.
    flags_property_->SetFlags((flags_property_->GetFlags() & ~clear) | set);
}

void Xo3DText::UsePixelSpace()
{
    // Each space clears the bits of the others; with neither the pixel nor the viewport bit set,
    // the text is in local space.
    SetSpaceFlags(kPixelSpace, kViewportSpace | kNotBlended);
    ClearHint(HINT_BOUNDING_VOLUME);
    SetHint(HINT_NO_PROPAGATE);
}

void Xo3DText::UseViewportSpace()
{
    SetSpaceFlags(kViewportSpace | kNotBlended, kPixelSpace);
    ClearHint(HINT_BOUNDING_VOLUME);
    SetHint(HINT_NO_PROPAGATE);
}

void Xo3DText::UseLocalSpace()
{
    SetSpaceFlags(0, kPixelSpace | kViewportSpace | kNotBlended);
    ClearHint(HINT_NO_PROPAGATE);
}

void Xo3DText::SetDoubleSided(bool on) { SetSpaceFlags(on ? 0x1u : 0u, on ? 0u : 0x1u); }

// ---- layout -------------------------------------------------------------------

void Xo3DText::CreateRenderShape()
{
    // Walks the text with a pen and writes four vertices and six indices per glyph. An empty text
    // returns with rebuild_ still set, which Process() takes as nothing to draw.
    const int32_t length = text_.Length();
    if (length == 0)
        return;
    rebuild_ = false;
    // A pending move goes into the base first, since everything below is placed from it. Clearing
    // the flag keeps Process() from applying it a second time.
    if (move_pending_) {
        base_ = base_ + move_;
        move_pending_ = false;
    }

    XoVertexData* vd = text_vd_.get();
    vd->CreateIndices(6 * length);
    static Vector3 stack[kStackDepth] = {};
    static bool stack_filled = false;
    if (!stack_filled) {
        std::memset(static_cast<void*>(stack), 0xFF, sizeof stack);
        stack_filled = true;
    }
    int depth = -1;

    Vector3 pen = base_;
    float x0 = base_.x;
    int32_t align = hor_align_;
    fill_ = 0;
    int32_t glyphs = 0;
    int32_t segment = 0; // the first vertex of the current segment
    float width = 0.0f;
    float height = 0.0f;
    const float step_down = fixed_spacing_ ? ver_spacing_ : ver_spacing_ * size_y_;

    // The terminating zero ends the last segment too.
    for (int32_t at = 0; at <= length; ++at) {
        const auto ch = static_cast<unsigned char>(text_.c_str()[at]);
        // Backspace returns the pen to where it was before the previous character, so the next
        // glyph is drawn over it. With nothing saved, it goes to the base point.
        if (ch == 8) {
            pen = depth >= 0 ? stack[depth--] : base_;
            continue;
        }
        if (depth + 1 < kStackDepth)
            stack[++depth] = pen;
        if (ch == 9) {
            // Goes to the next stop counted from the base and always moves on: with stops every 4,
            // a pen at 9 goes to 12, and a pen exactly at 8 also goes to 12.
            if (tab_ > 0.0f)
                pen.x = (std::trunc((pen.x - base_.x) / tab_) + 1.0f) * tab_ + base_.x;
            continue;
        }
        if (ch == 0 || ch == 10 || ch == 11 || ch == 12 || ch == 13 || ch == '|') {
            Vector3* p = vd->GetVectors();
            // The segment was laid out to the right of x0 and is now shifted by its full length or
            // half of it. The pen moves along, so that what follows joins on.
            if (align == ALIGN_RIGHT || align == ALIGN_CENTER) {
                const float shift = align == ALIGN_RIGHT ? pen.x - x0 : (pen.x - x0) * 0.5f;
                for (int32_t v = segment; v < fill_; ++v)
                    p[v].x -= shift;
                pen.x -= shift;
            }
            width = std::max(width, pen.x - base_.x);
            // The maximum is needed because a form feed takes the pen back up to the first line.
            height = std::max(height, base_.y - (pen.y - size_y_));
            segment = fill_;
            // A bar is never drawn; it starts a segment at the pen and swaps left and right
            // alignment. With unit-wide glyphs and a tab of 10, "ab", tab, bar, "cd" lays "cd" out
            // from 10 to 12 and then shifts it by 2 to end at the stop.
            if (ch == '|') {
                if (align == ALIGN_LEFT)
                    align = ALIGN_RIGHT;
                else if (align == ALIGN_RIGHT)
                    align = ALIGN_LEFT;
                x0 = pen.x;
                continue;
            }
            // Each line starts again with the text's own alignment, whatever bars did before. Code
            // 13 only returns to the line start, 10 steps down by the line spacing, 11 by the bare
            // font height, and 12 goes back to the first line.
            align = hor_align_;
            pen.x = x0 = base_.x;
            if (ch == 10)
                pen.y -= step_down;
            else if (ch == 11)
                pen.y -= size_y_;
            else if (ch == 12)
                pen.y = base_.y;
            if (ch == 0)
                break;
            continue;
        }
        const Glyph* glyph = glyphs_[ch].get();
        if (!glyph) {
            // Proportional fonts have no glyph for a blank, and 0.4 of the font width stands in
            // for its advance.
            pen.x += size_x_ * hor_spacing_ * (proportional_ ? 0.4f : 1.0f);
            continue;
        }
        // Grows by four glyphs at a time. The array pointers are fetched after this, for each
        // glyph, because growing may move the arrays.
        if (fill_ + 4 > vd->GetVertexCount()) {
            const int32_t old = vd->GetVertexCount();
            vd->SetVertexCount(old + 16);
            std::fill(vd->GetVectors() + old, vd->GetVectors() + old + 16, Vector3(0.0f, 0.0f, 0.0f));
        }
        const float w = size_x_ * glyph->width;
        const float a = w * hor_spacing_;
        // The quad keeps its width and is centred in its advance: width 10 with spacing 1.2
        // advances by 12 and spans pen + 1 to pen + 11. Spacing below 1 makes neighbours overlap.
        const float left = pen.x - (w - a) * 0.5f;
        const float right = pen.x + (w + a) * 0.5f;
        const float bottom = pen.y - size_y_;
        Vector3* p = vd->GetVectors();
        DColorA* c = vd->GetColors() ? vd->GetColors() : vd->CreateColors();
        float* uv = vd->GetTextureSetNo(0) ? vd->GetTextureSetNo(0) : vd->CreateTextureSet(0, 2);
        const int32_t v = fill_;
        p[v] = Vector3(left, pen.y, pen.z);
        p[v + 1] = Vector3(left, bottom, pen.z);
        p[v + 2] = Vector3(right, pen.y, pen.z);
        p[v + 3] = Vector3(right, bottom, pen.z);
        const float coords[8] = {glyph->left,  glyph->top, glyph->left,  glyph->bottom,
                                 glyph->right, glyph->top, glyph->right, glyph->bottom};
        for (int i = 0; i < 4; ++i) {
            if (c)
                c[v + i] = color_;
            if (uv) {
                uv[2 * (v + i)] = coords[2 * i];
                uv[2 * (v + i) + 1] = coords[2 * i + 1];
            }
        }
        uint16_t* indices = vd->GetIndices();
        if (indices) {
            const uint16_t first = static_cast<uint16_t>(v);
            // Vertices are top left, bottom left, top right, bottom right. The two triangles share
            // the diagonal and wind the same way, so both face the same side.
            const uint16_t six[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                     uint16_t(first + 1), uint16_t(first + 3), uint16_t(first + 2)};
            std::memcpy(indices + 6 * glyphs, six, sizeof six);
        }
        fill_ += 4;
        ++glyphs;
        pen.x += a;
    }

    Vector3* p = vd->GetVectors();
    // Lines keep their left edges in line with each other; the block moves as a whole until its
    // widest line ends at the base point.
    if (hor_align_ == ALIGN_TOTAL_RIGHT)
        for (int32_t v = 0; v < fill_; ++v)
            p[v].x -= width;
    // Text hangs down from the base, so raising it by its height puts the bottom on the base, and
    // half of that centres it. With a height of 2 and a step of 3, two lines are 5 high and rise
    // by 5 or 2.5.
    const float up = ver_align_ == ALIGN_BOTTOM ? height : (ver_align_ == ALIGN_VCENTER ? height * 0.5f : 0.0f);
    if (up != 0.0f)
        for (int32_t v = 0; v < fill_; ++v)
            p[v].y += up;

    if (background_) {
        // The box starts at the base point and so contains it in any case. Without glyphs and with
        // a margin of 2, it is a 4 x 4 square around the base.
        float min_x = base_.x, max_x = base_.x, min_y = base_.y, max_y = base_.y;
        for (int32_t v = 0; v < fill_; ++v) {
            min_x = std::min(min_x, p[v].x);
            max_x = std::max(max_x, p[v].x);
            min_y = std::min(min_y, p[v].y);
            max_y = std::max(max_y, p[v].y);
        }
        min_x -= margin_;
        min_y -= margin_;
        max_x += margin_;
        max_y += margin_;
        Vector3* corners = background_vd_->GetVectors();
        corners[0] = Vector3(min_x, max_y, base_.z);
        corners[1] = Vector3(max_x, max_y, base_.z);
        corners[2] = Vector3(max_x, min_y, base_.z);
        corners[3] = Vector3(min_x, min_y, base_.z);
        background_vd_->MarkAsChanged(VD_VECTORS);
    }

    if (glyphs > 0) {
        // Indices were requested for every character, but controls and blanks make no quad: "a b"
        // in a proportional font asks for 18 and uses 12. Vertices left over from a longer text
        // have no index pointing at them.
        vd->CreateIndices(6 * glyphs);
        vd->MarkAsChanged(VD_INDICES);
    } else {
        vd->RemoveIndices();
    }
    vd->MarkAsChanged();
}

void Xo3DText::Process(ProcessInfo_t& pi)
{
    // Taken before the work below clears both flags; the bounding volume test at the end still
    // needs it.
    const bool changed = rebuild_ || move_pending_;
    if (rebuild_) {
        CreateRenderShape();
        // Still set means the text is empty: nothing is added, not even the background, and the
        // base class is not called.
        if (rebuild_)
            return;
    } else if (move_pending_) {
        // A move alone shifts both shapes without a new layout. When a rebuild is pending as well,
        // CreateRenderShape() has already put the move into the base.
        for (XoVertexData* vd : {text_vd_.get(), background_vd_.get()}) {
            Vector3* p = vd->GetVectors();
            for (int32_t v = 0; p && v < vd->GetVertexCount(); ++v)
                p[v] = p[v] + move_;
            vd->MarkAsChanged(VD_VECTORS);
        }
        base_ = base_ + move_;
        move_pending_ = false;
    }
    ClearParts();
    // The part list is made anew on each pass, with the background ahead of the text, so switching
    // the background on needs no other bookkeeping.
    if (background_)
        Add(background_vd_.get(), background_state_.get());
    if (text_vd_->GetVertexCount() > 0)
        Add(text_vd_.get(), text_state_.get());
    if ((GetHints() & HINT_BOUNDING_VOLUME) && (GetHints() & HINT_NO_PROPAGATE) && changed)
        UpdateBoundingVolume(KIND_VISUAL);
    XoMultiMtlGeometry::Process(pi);
}
