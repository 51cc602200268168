/*
 * Builds a flat line grid as vertex data, draws it, snaps points to it and answers rays against
 * its plane. The setters, a property edit and a stored chunk go through the same checks; an
 * accepted change updates the live size together with its accepted twin and then rebuilds the
 * vertices through UpdateGrid. Process draws those vertices with the render state gathered so far,
 * or with the grid's own. Code that writes spacing_ or line_count_ directly must call UpdateGrid
 * afterwards, or drawing and picking would disagree about the size.
 */
#include "core/scene/XoGrid2D.h"

#include <cmath>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoGrid2D, XoEntity, "2D Grid geometry", "zeph 3D")

namespace {

// An object of the class registered for T's id (a replacement when one was
// registered), else a plain T.
template <class T>
T* MakeRegistered()
{
    XoBasic* object = zeph_CreateClass(T::_ID);
    T* typed = zeph_cast<T>(object);
    // A registered class that is no T is deleted here, since the caller never gets to see it.
    if (object && !typed)
        object->Delete();
    return typed ? typed : new T;
}

// Nearest whole number, halves to even, of a finite value.
double Nearest(double v) { return std::nearbyint(v); }

} // namespace

XoGrid2D::XoGrid2D(const char* name, XoGroup* parent) : XoEntity(name, parent)
{
    // The member defaults, 10 lines at spacing 1, give 84 vertices.
    UpdateGrid();
    _SetKind(KB_VISUAL);
    SetHint(HINT_NO_PICK);
}

XoGrid2D::XoGrid2D(const XoGrid2D& src)
    : XoEntity(src), line_count_(src.line_count_), spacing_(src.spacing_), accepted_count_(src.line_count_),
      accepted_spacing_(src.spacing_)
{
    // The vertex pointer is not taken from the source, so this makes a vertex data of the copy's
    // own.
    UpdateGrid();
}

XoGrid2D::~XoGrid2D() { vertices_ = nullptr; }

// --- size ---

bool XoGrid2D::UsableSpacing(float spacing) { return std::isfinite(spacing) && !zephTypes::_feqz(spacing); }

void XoGrid2D::Refuse(const char* what, double value)
{
    // The value arrives as a double so that counts and spacings share one path; to_string shows
    // six decimals, so a spacing of 1e-7 reads as 0.000000.
    zeph_Error((std::string("Grid ") + what + " refused: " + std::to_string(value)).c_str(), this);
}

bool XoGrid2D::SetSpacing(float spacing)
{
    if (!UsableSpacing(spacing)) {
        Refuse("spacing", spacing);
        return false;
    }
    // A difference that _feqz takes for zero counts as success, but the old spacing and vertices
    // stay.
    if (zephTypes::_feqz(spacing - spacing_))
        return true;
    spacing_ = accepted_spacing_ = spacing;
    UpdateGrid();
    return true;
}

bool XoGrid2D::SetLineCount(int32_t count)
{
    if (!UsableCount(count)) {
        Refuse("line count", count);
        return false;
    }
    if (count == line_count_)
        return true;
    line_count_ = accepted_count_ = count;
    UpdateGrid();
    return true;
}

bool XoGrid2D::Setup(float spacing, int32_t count)
{
    // Both values are checked before either is stored, so a refused pair leaves the grid as it
    // was. When both are bad, the error names the line count.
    if (!UsableSpacing(spacing) || !UsableCount(count)) {
        Refuse(UsableCount(count) ? "spacing" : "line count", UsableCount(count) ? spacing : count);
        return false;
    }
    if (zephTypes::_feqz(spacing - spacing_) && count == line_count_)
        return true;
    spacing_ = accepted_spacing_ = spacing;
    line_count_ = accepted_count_ = count;
    UpdateGrid();
    return true;
}

bool XoGrid2D::SetExtent(float extent)
{
    const double n = Nearest(static_cast<double>(extent) / spacing_);
    // The range is checked while the number is still a double, because converting one that does
    // not fit an int32_t is undefined. With spacing 10, an extent of 25 gives 2.5 and so 2 lines,
    // while 35 gives 3.5 and so 4.
    if (!std::isfinite(n) || n > kMaxLineCount || n < INT32_MIN) {
        Refuse("extent", extent);
        return false;
    }
    return SetLineCount(static_cast<int32_t>(n));
}

void XoGrid2D::UpdateGrid()
{
    if (!vertices_)
        vertices_ = new XoVertexData;
    GenerateGridXZ(vertices_.get(), spacing_, line_count_);
}

void XoGrid2D::GenerateGridXZ(XoVertexData* v, float spacing, int32_t count)
{
    if (count <= 0 || !v || !UsableCount(count))
        return;
    // 2n + 1 lines on each of two axes with two ends each make 8n + 4 vertices. At kMaxLineCount,
    // 268435455, that is 2147483644, which still fits an int32_t; the check above must therefore
    // come first.
    v->SetVertexCount(8 * count + 4);
    Vector3* p = v->GetVectors();
    if (!p || v->GetVertexCount() != 8 * count + 4)
        return;
    v->SetGeomType(VD_GEOM_LINES);
    v->RemoveIndices();
    const float half = (static_cast<float>(count) + 0.25f) * spacing;
    int32_t k = 0;
    for (int32_t i = -count; i <= count; ++i) {
        const float l = i == 0 ? half + spacing : half;
        const float at = static_cast<float>(i) * spacing;
        p[k++] = Vector3(at, 0.0f, -l);
        p[k++] = Vector3(at, 0.0f, l);
        p[k++] = Vector3(-l, 0.0f, at);
        p[k++] = Vector3(l, 0.0f, at);
    }
    // The positions were written through a bare pointer, so the vertex data has to be told that
    // its bounds and vectors are out of date.
    v->InvalidateBounds();
    v->MarkAsChanged(VD_VECTORS);
    v->Invalidate();
}

// --- appearance ---

void XoGrid2D::SetState(float width, const zephTypes::DColorA& color, bool offset)
{
    XoRenderState* state = CreateRenderState();
    if (!state)
        return;
    StrongPtr<XoRenderProperty> wire = state->FindRenderProperty(&XoWireFrameProperty::_CD);
    // A property is made just when the state has none, so repeated calls change the same one
    // instead of stacking more.
    if (!wire) {
        wire = MakeRegistered<XoWireFrameProperty>();
        state->Push(wire.get());
    }
    auto* lines = static_cast<XoWireFrameProperty*>(wire.get());
    lines->SetColor(color);
    lines->SetWidth(width);

    StrongPtr<XoRenderProperty> flags = state->FindRenderProperty(&XoRenderFlagsProperty::_CD);
    // Switching the offset off needs no new property: without one there is no bit to clear.
    if (offset && !flags) {
        flags = MakeRegistered<XoRenderFlagsProperty>();
        state->Push(flags.get());
    }
    if (flags) {
        auto* render_flags = static_cast<XoRenderFlagsProperty*>(flags.get());
        // The other flag bits may have been set elsewhere and are kept.
        render_flags->SetFlags(offset ? render_flags->GetFlags() | 0x10000u : render_flags->GetFlags() & ~0x10000u);
        render_flags->Invalidate();
    }
}

// --- snapping ---

Vector3 XoGrid2D::SnapToGrid(const Vector3& p) const
{
    // Works in whole spacings: with spacing 2, x = 5 becomes 2.5, rounds to 2 and gives 4, while x
    // = 7 becomes 3.5, rounds to 4 and gives 8. The result lies in the grid's plane whatever p.y
    // is.
    const double k = 1.0 / spacing_;
    return Vector3(static_cast<float>(Nearest(p.x * k) * spacing_), 0.0f,
                   static_cast<float>(Nearest(p.z * k) * spacing_));
}

void XoGrid2D::SnappedMoveTo(const Vector3& p)
{
    UpdateWorldSpace();
    const Vector3 q = GetWorldTransform().BackTransformPoint(p);
    const Vector3 s = SnapToGrid(q);
    // The snapped offset is in the grid's own frame; it is turned into the frame that holds the
    // position before it is added.
    transform_.SetPosition(transform_.GetPosition() + transform_.TransformNormal(s));
    if (parent_)
        parent_->UpdateBoundingVolume(this, 0.0f);
}

// --- scene ---

void XoGrid2D::Process(ProcessInfo_t& pi)
{
    UpdateMyWorldSpace(pi.parentWorld);
    if (!CheckVisibility(pi.renderInfo))
        return;
    XoRenderState* accumulator = pi.renderState;
    // Chosen before the push below: when nothing has been gathered yet, the grid's own state
    // already says everything.
    XoRenderState* state = accumulator && accumulator->GetCount() > 0 ? accumulator : render_state_.get();
    int32_t pushed = 0;
    if (accumulator && render_state_ && render_state_->GetCount() > 0) {
        pushed = accumulator->Push(render_state_.get());
        accumulator->Invalidate();
    }
    XoRenderTarget* target = pi.renderInfo.context ? pi.renderInfo.context->target : nullptr;
    if (target && vertices_)
        target->DrawVertexData(vertices_.get(), pi.renderInfo, state);
    if (pushed > 0) {
        // Takes off just what was pushed, so that the next entity finds the accumulator as this
        // one did.
        accumulator->Pop(pushed);
        accumulator->Invalidate();
    }
}

XoShape* XoGrid2D::UpdateBoundingVolume(int32_t kind)
{
    if (kind != KIND_VISUAL)
        return GetBoundingVolume(kind);
    XoBox* box = MakeRegistered<XoBox>();
    const float e = GetExtent();
    box->SetDimensions(Vector3(2.0f * e, 0.00001f, 2.0f * e));
    UseBoundingVolume(box, KIND_VISUAL);
    return box;
}

bool XoGrid2D::CheckWithRay(DTreePicker& picker, const Line3& line)
{
    if ((flags_ & MB_HIDDEN) && !picker.includeHidden)
        return false;
    if (hints_ & HINT_NO_PICK)
        return false;
    if (picker.updateWorldSpace)
        UpdateMyWorldSpace();
    const DTransform& world = GetWorldTransform();
    const Vector3 up = world.GetMatrix().m[1];
    const float t = ((up ^ world.GetPosition()) - (up ^ line.Pos)) / (up ^ line.Dir);
    const Vector3 hit = line.Pos + line.Dir * t;
    UpdateWorldSpace();
    // The limits are tested in the grid's own frame, where its sides run along x and z.
    const Vector3 q = GetWorldTransform().BackTransformPoint(hit);
    const float e = GetExtent();
    if (std::fabs(q.x) > e || std::fabs(q.z) > e)
        return false;
    if (!picker.SetPick(this, t))
        return false;
    picker.pickedVertexData = vertices_.get();
    picker.pickedRenderState = render_state_.get();
    // A line list has no triangles, so three vertices that span the plane are named: both ends of
    // the first line and the start of the second. At the default size the order 0, 2, 1 gives a
    // normal along +y.
    picker.pickedTriangle[0] = 0;
    picker.pickedTriangle[1] = 2;
    picker.pickedTriangle[2] = 1;
    return true;
}

// --- properties and stored form ---

void XoGrid2D::DoAddProperties()
{
    XoEntity::DoAddProperties();
    // The property works on the member itself, as the address test in OnPropertyChanged shows, so
    // an edit has already overwritten the member when that method runs.
    AddProperty("Spacing")->_Set(spacing_);
    AddProperty("LineCount")->_Set(line_count_);
}

void XoGrid2D::OnPropertyChanged(DProperty* property)
{
    if (!property)
        return;
    if (property->GetPointer() == &spacing_ || property->GetPointer() == &line_count_) {
        // A refused value gives way to the one the grid had.
        if (!UsableSpacing(spacing_)) {
            Refuse("spacing", spacing_);
            spacing_ = accepted_spacing_;
        }
        if (!UsableCount(line_count_)) {
            Refuse("line count", line_count_);
            line_count_ = accepted_count_;
        }
        // Each value was judged alone, so a refused spacing does not undo a good line count.
        accepted_spacing_ = spacing_;
        accepted_count_ = line_count_;
        UpdateGrid();
    }
    property->SetChanged(false);
}

bool XoGrid2D::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoEntity::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    // The call stands before "&& ok" so that it runs even after a failure, which keeps StartChunk
    // and EndChunk paired. ProcessChunk reads in this same order.
    ok = stream->StartChunk(kDataChunk, "Grid2D data") && ok;
    ok = stream->WriteInt(line_count_) && ok;
    ok = stream->WriteFloat(spacing_) && ok;
    return stream->EndChunk() && ok;
}

bool XoGrid2D::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    const int32_t count = stream->ReadInt();
    const float spacing = stream->ReadFloat();
    // A refused pair changes nothing, yet the chunk counts as handled because both values have
    // been read.
    if (!UsableCount(count) || !UsableSpacing(spacing)) {
        Refuse(UsableCount(count) ? "spacing" : "line count", UsableCount(count) ? spacing : count);
        return true;
    }
    line_count_ = accepted_count_ = count;
    spacing_ = accepted_spacing_ = spacing;
    UpdateGrid();
    return true;
}
