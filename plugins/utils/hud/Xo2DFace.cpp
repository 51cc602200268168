/*
 * Draws a textured rectangle in viewport units and works out its place anew in each render pass.
 * Process asks Place for the centre, has UpdateVD bring the quad up to date and then lets
 * XoGeometry draw it. SetColor, SetAtlas, SetFrame and Animate only store values and raise
 * rebuild_, which UpdateVD clears once the quad is rewritten. Pixel sizes and offsets stay in
 * pixels until Place, because only there is the target's resolution known.
 */
#include "plugins/utils/hud/Xo2DFace.h"

#include <cmath>

#include "core/kernel/XoDevice.h"
#include "core/render/DViewport.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoCamera.h"

ZEPHUTILS_IMPLEMENT_CLASS(Xo2DFace, XoGeometry, "HUD Face", "zephUtils")

using zephTypes::DColorA;
using zephTypes::Vector3;

Xo2DFace::Xo2DFace()
{
    // A 2D item in viewport units, drawn from its own memory (it changes
    // often) and never sorted with the scene's blended items.
    flags_property_ = new XoRenderFlagsProperty;
    for (int32_t bit : {RF_VIEWPORT_2D, RF_NO_BUFFER_OBJECT, RF_NOT_BLENDED})
        flags_property_->SetFlag(bit);
    alpha_property_ = new XoAlphaProperty;
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(flags_property_.get());
    state->Push(alpha_property_.get());
    SetRenderState(state);
}

Xo2DFace::Xo2DFace(const Xo2DFace& src)
    : XoGeometry(src), colour_(src.colour_), columns_(src.columns_), rows_(src.rows_), frame_time_(src.frame_time_),
      loops_(src.loops_), ping_pong_(src.ping_pong_), frame_(src.frame_), auto_3d_(src.auto_3d_), point_(src.point_),
      anchor_(src.anchor_), max_distance_(src.max_distance_), keep_on_screen_(src.keep_on_screen_),
      centred_(src.centred_), camera_(src.camera_), auto_size_(src.auto_size_), pixel_width_(src.pixel_width_),
      pixel_height_(src.pixel_height_), auto_pos_(src.auto_pos_), x_ref_(src.x_ref_), y_ref_(src.y_ref_),
      pixel_x_(src.pixel_x_), pixel_y_(src.pixel_y_), time_left_(src.time_left_)
{
    // The source's quad is its own: the copy makes one at its first update,
    // so that it never draws two. Its render state is its own too, so that
    // what a copy puts into it (a tool tip's texture) leaves the source alone.
    parts_.RemoveAll();
    flags_property_ = src.flags_property_ ? static_cast<XoRenderFlagsProperty*>(src.flags_property_->Clone())
                                          : new XoRenderFlagsProperty;
    alpha_property_ =
        src.alpha_property_ ? static_cast<XoAlphaProperty*>(src.alpha_property_->Clone()) : new XoAlphaProperty;
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(flags_property_.get());
    state->Push(alpha_property_.get());
    SetRenderState(state);
}

Xo2DFace::~Xo2DFace()
{
    alpha_property_ = nullptr;
    flags_property_ = nullptr;
    anchor_ = nullptr;
    quad_ = nullptr;
}

void Xo2DFace::SetAutoSize(int32_t width, int32_t height)
{
    auto_size_ = true;
    pixel_width_ = width;
    pixel_height_ = height;
}

void Xo2DFace::SetAutoPos(int32_t x, int32_t y, rel_t x_ref, rel_t y_ref)
{
    auto_pos_ = true;
    pixel_x_ = x;
    pixel_y_ = y;
    x_ref_ = x_ref;
    y_ref_ = y_ref;
    auto_3d_ = false;
}

void Xo2DFace::SetAuto3DPos(const Vector3& point, bool keep_on_screen, XoEntity* anchor, float max_distance)
{
    keep_on_screen_ = keep_on_screen;
    auto_pos_ = false;
    auto_3d_ = true;
    point_ = point;
    anchor_ = anchor;
    max_distance_ = max_distance > 0.0f ? max_distance : std::numeric_limits<float>::max();
    LockTransform();
}

void Xo2DFace::SetColor(const DColorA& colour)
{
    colour_ = colour;
    rebuild_ = true;
}

void Xo2DFace::SetAtlas(int32_t columns, int32_t rows)
{
    columns_ = columns;
    rows_ = rows;
    rebuild_ = true;
}

// The number is kept unchecked, as UpdateVD maps it to a cell. time_left_ is not touched, so a
// running animation goes on from here.
void Xo2DFace::SetFrame(int32_t frame)
{
    frame_ = frame;
    rebuild_ = true;
}

void Xo2DFace::SetAnimation(float frame_time, int32_t loops, bool ping_pong)
{
    frame_time_ = frame_time;
    loops_ = loops;
    ping_pong_ = ping_pong;
}

// Makes at most one step per call. The step time is added to what is left, so a late call is made
// up for by the next ones: at 0.1 s per step, a call of 0.25 s leaves -0.15 s and the next call
// steps again. time_left_ starts at 0, so a new face steps at its first call.
void Xo2DFace::Animate(double seconds)
{
    time_left_ -= static_cast<float>(seconds);
    if (time_left_ > 0.0f)
        return;
    int32_t n = columns_ * rows_;
    // The way back leaves out both end cells: 4 cells give 6 steps, shown as cells 0, 1, 2, 3, 2,
    // 1.
    if (ping_pong_)
        n = 2 * n - 2;
    rebuild_ = true;
    ++frame_;
    if (frame_ < n) {
        time_left_ += frame_time_;
        return;
    }
    if (loops_ == 0) {
        // Stays on the last step; the time is not refilled, so every later
        // call shows the same step again.
        frame_ = n - 1;
        return;
    }
    // The count is of restarts, so 2 runs the cells three times in all. A negative count is never
    // lowered and so never runs out.
    if (loops_ > 0)
        --loops_;
    frame_ = 0;
    time_left_ += frame_time_;
}

void Xo2DFace::AutoUpdate(int32_t ms) { Animate(ms * 0.001); }

void Xo2DFace::UpdateVD()
{
    if (!quad_) {
        quad_ = new XoVertexData;
        quad_->SetGeomType(VD_GEOM_TRIANGLES);
        quad_->SetVertexCount(4);
        Vector3* p = quad_->GetVectors();
        p[0] = Vector3(-0.5f, 0.5f, 0.0f);
        p[1] = Vector3(0.5f, 0.5f, 0.0f);
        p[2] = Vector3(0.5f, -0.5f, 0.0f);
        p[3] = Vector3(-0.5f, -0.5f, 0.0f);
        static constexpr uint16_t kIndices[6] = {0, 3, 1, 1, 3, 2};
        uint16_t* index = quad_->CreateIndices(6);
        for (int i = 0; i < 6; ++i)
            index[i] = kIndices[i];
        quad_->CreateColors();
        quad_->CreateTextureSet(0, 2);
        Add(quad_.get());
        rebuild_ = true;
    }
    if (!rebuild_)
        return;

    // Counts of zero or less are taken as 1, which keeps the divisions below defined.
    const int32_t columns = columns_ > 0 ? columns_ : 1;
    const int32_t rows = rows_ > 0 ? rows_ : 1;
    const int32_t n = columns * rows;
    int32_t c = frame_;
    // Steps past the last cell run backwards in ping-pong: with 4 cells, step 4 gives 2 * 4 - 2 -
    // 4 = 2. Otherwise they hold the last cell.
    if (c >= n)
        c = ping_pong_ ? 2 * n - 2 - c : n - 1;
    // Catches a negative frame_, and ping-pong over a single cell, where step 1 gives 2 - 2 - 1 =
    // -1.
    if (c < 0)
        c = 0;
    // Cells are counted along the rows: in a 4 x 2 atlas, cell 5 is column 1 of row 1, so u runs
    // from 0.25 to 0.5 and v from 0.5 to 1.
    const float uL = static_cast<float>(c % columns) / columns;
    const float uR = static_cast<float>(c % columns + 1) / columns;
    const float vT = static_cast<float>(c / columns) / rows;
    const float vB = static_cast<float>(c / columns + 1) / rows;
    float* uv = quad_->GetTextureSetNo(0);
    const float coords[8] = {uL, vT, uR, vT, uR, vB, uL, vB};
    for (int i = 0; i < 8; ++i)
        uv[i] = coords[i];
    quad_->SetColors(colour_);
    quad_->MarkAsChanged(VD_TEXTURES);
    quad_->MarkAsChanged(VD_COLORS);
    rebuild_ = false;
}

bool Xo2DFace::Place(const DRenderContext& context, Vector3& position)
{
    float unit_x = 0.0f;
    float unit_y = 0.0f;
    // The resolution is needed only for pixel settings, so other faces are drawn without it. The
    // viewport is 2 units across: at 800 pixels one pixel is 0.0025, and a face of 80 pixels is
    // 0.2 wide.
    if (auto_size_ || (auto_pos_ && !auto_3d_)) {
        int32_t w = 0;
        int32_t h = 0;
        if (!context.target->GetResolution(w, h) || w <= 0 || h <= 0)
            return false;
        unit_x = 2.0f / static_cast<float>(w);
        unit_y = 2.0f / static_cast<float>(h);
    }

    position = GetPosition();
    if (auto_3d_) {
        Vector3 point = point_;
        // With an anchor, point_ is in the anchor's frame, so its world transform is brought up to
        // date before use; without one, point_ is already in world coordinates.
        if (XoEntity* anchor = anchor_.get()) {
            anchor->UpdateWorldSpace();
            point = anchor->GetWorldTransform().TransformPoint(point_);
        }
        context.viewport->InvalidateCamera(false);
        Vector3 view = context.viewport->GetWorldToViewTransform().TransformPoint(point);
        // This comes before the clamping below, so keep_on_screen_ does not bring back a point
        // that is behind the view or too far away.
        if (view.z <= 0.0f || view.z > max_distance_)
            return false;
        // Perspective divides by the near distance plus view.z: with 1 and 3, an x of 2 lands at
        // 0.5. Otherwise x and y are used as they are.
        if (context.camera->IsPerspective()) {
            const float depth = static_cast<float>(context.camera->GetNearDist()) + view.z;
            view.x /= depth;
            view.y /= depth;
        }
        position = Vector3(view.x, view.y, 0.0f);
    }

    float width = 1.0f;
    float height = 1.0f;
    // The scale is written into the transform and not restored, so the face keeps its last size
    // after StopAutoSize.
    if (auto_size_) {
        width = static_cast<float>(pixel_width_) * unit_x;
        height = static_cast<float>(pixel_height_) * unit_y;
        ScaleTo(Vector3(width, height, 1.0f));
    } else if (GetTransform().HasDeformation()) {
        const zephTypes::Matrix33& m = GetTransform().GetDeformationMatrix();
        width = m[0][0];
        height = m[1][1];
    }
    const float hx = width * 0.5f;
    const float hy = height * 0.5f;

    if (auto_pos_ && !auto_3d_) {
        // From an edge the sign is dropped and the offset runs inward: 100 of 800 pixels is 0.25,
        // giving x = -0.75 from the left and 0.75 from the right. From the centre the sign counts.
        float x = static_cast<float>(pixel_x_) * unit_x;
        if (x_ref_ == REL_LEFT)
            x = std::fabs(x) - 1.0f;
        else if (x_ref_ == REL_RIGHT)
            x = 1.0f - std::fabs(x);
        float y = static_cast<float>(pixel_y_) * unit_y;
        if (y_ref_ == REL_BOTTOM)
            y = std::fabs(y) - 1.0f;
        else if (y_ref_ == REL_TOP)
            y = 1.0f - std::fabs(y);
        position = Vector3(x, y, 0.0f);
    }
    if (!centred_) {
        position.x += hx;
        position.y += hy;
    }
    // Limits the centre so that the whole face shows: a width of 0.4 allows x from -0.8 to 0.8.
    // Without this rule, a face wholly outside the viewport is not drawn.
    if (keep_on_screen_) {
        if (position.x > 1.0f - hx)
            position.x = 1.0f - hx;
        else if (position.x < hx - 1.0f)
            position.x = hx - 1.0f;
        if (position.y > 1.0f - hy)
            position.y = 1.0f - hy;
        else if (position.y < hy - 1.0f)
            position.y = hy - 1.0f;
    } else if (std::fabs(position.x) > hx + 1.0f || std::fabs(position.y) > hy + 1.0f) {
        return false;
    }
    return true;
}

void Xo2DFace::Process(ProcessInfo_t& pi)
{
    const DRenderContext* context = pi.renderInfo.context;
    if (!context || !context->target || !context->camera || !context->viewport)
        return;
    if (camera_ && context->camera != camera_)
        return;
    Vector3 position;
    // Placing comes before UpdateVD, so a face that is not drawn leaves its rebuild pending for a
    // later pass.
    if (!Place(*context, position))
        return;
    UpdateVD();
    ClearHint(HINT_BOUNDING_VOLUME);
    if (auto_pos_ || auto_3d_ || position == GetPosition()) {
        // The placement is the face's position while it places itself.
        if (position != GetPosition())
            MoveTo(position);
        XoGeometry::Process(pi);
        return;
    }
    // A face placed by its owner is drawn where the corner and screen rules
    // put it, and keeps the position it was given.
    const Vector3 given = GetPosition();
    MoveTo(position);
    XoGeometry::Process(pi);
    // Place starts from GetPosition, so without this step a face that is not centred would move on
    // by half its size at every draw.
    MoveTo(given);
}
