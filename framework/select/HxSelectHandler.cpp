/*
 * Turns mouse input into changes of a set of selected objects. A left press without Ctrl empties
 * the set and anchors a rectangle, OnFrame stretches it while the button is down, and the release
 * toggles either the object under the mouse or all that the rectangle picks. Clicks, rectangles
 * and direct calls add through _Add and remove through _RemoveNo, which keep selection_, index_,
 * highlights and messages in step. Generate must have built rect_ before a drag can select by
 * rectangle; until then a release counts as a click.
 */
#include "framework/select/HxSelectHandler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoTexture.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DFrustumPicker.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxSelectHandler, HxUserInputHandler, "Skylume Selection Handler", "Skylume", true,
                          framework)

using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

constexpr hxkey_t kControl = 17;
// An entity with this hint passes events on to its group.
constexpr uint32_t kHintPickAsGroup = 0x80;
constexpr uint32_t kDrawPass = 0x4000;
// A rectangle is shown once it is this many pixels wide or high.
constexpr int32_t kSmallRect = 3;

// Three of four texels white, the fourth clear: the dotted line's pattern.
StrongPtr<XoTexture> DottedLine()
{
    StrongPtr<XoTexture> texture = new XoTexture("Dotted Line");
    auto bitmap = std::make_unique<zephTypes::DBitmap>(4, 1);
    zephTypes::Color32* pixels = bitmap->GetPixels();
    for (int i = 0; i < 3; ++i)
        pixels[i] = zephTypes::Color32{0xFFFFFFFFu};
    pixels[3] = zephTypes::Color32{0x00000000u};
    texture->SetData(std::move(bitmap));
    texture->SetACG(8, 8, false);
    texture->SetFiltered(true);
    texture->SetMipMaps(0);
    texture->SetUVMode(0, texture->GetVMode());
    texture->RegisterWithService();
    return texture;
}

} // namespace

// Works on the entries directly instead of through _RemoveNo, which is why nobody hears a
// deselection. The rectangle comes off the viewport first, while rect_ still names it.
HxSelectHandler::~HxSelectHandler()
{
    if (rect_) {
        if (DViewport* viewport = Viewport())
            viewport->RemoveDrawable(rect_);
        rect_->SetParent(nullptr);
        rect_ = nullptr;
    }
    for (Entry& entry : selection_) {
        entry.highlight = nullptr;
        if (auto* aggregated = zeph_cast<XoAggregated>(entry.object))
            aggregated->BreakRef(this);
    }
    selection_.clear();
    index_.clear();
}

DViewport* HxSelectHandler::Viewport() const
{
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    return spectator ? &spectator->GetViewport() : nullptr;
}

// ---- objects and entities ---------------------------------------------------------

XoBasic* HxSelectHandler::EntityToBasic(XoEntity* entity)
{
    // With the flag set, the climb ends at the first entity without the hint. If every ancestor
    // has it, the result is null, so callers test for that.
    if (!eventsToParent)
        return entity;
    while (entity && (entity->GetHints() & kHintPickAsGroup))
        entity = entity->GetParent();
    return entity;
}

XoEntity* HxSelectHandler::BasicToEntity(XoBasic* object) { return zeph_cast<XoEntity>(object); }

XoBasic* HxSelectHandler::IterateAll(int32_t& /*cursor*/) { return nullptr; }

void HxSelectHandler::SetFilterFunc(FilterFunc filter, void* data)
{
    filter_ = filter;
    filter_data_ = filter ? data : nullptr;
}

XoBasic* HxSelectHandler::GetSelectionNo(int32_t index) const
{
    // An index holds only until the next removal, because Forget moves the last entry into the
    // gap.
    return index >= 0 && index < GetSelectionCount() ? selection_[static_cast<size_t>(index)].object : nullptr;
}

XoObjectBlinker* HxSelectHandler::GetHighlight(const XoBasic* object) const
{
    const auto found = index_.find(const_cast<XoBasic*>(object));
    return found == index_.end() ? nullptr : selection_[found->second].highlight.get();
}

int32_t HxSelectHandler::GetSelection(zephTypes::ArrayPtr<XoBasic>& objects) const
{
    // The array is not emptied first, so its own count can exceed the number returned.
    for (const Entry& entry : selection_)
        objects.Add(entry.object);
    return GetSelectionCount();
}

// ---- selecting --------------------------------------------------------------------

bool HxSelectHandler::_Add(XoBasic* object)
{
    // Callers have already ruled out null and objects in the set. The filter runs before anything
    // changes, so a refusal leaves no trace and sends no message.
    if (filter_ && !filter_(object, filter_data_))
        return false;
    // The size before the push is the new entry's place: with two entries the object gets index 2.
    // Swapping these two lines would record one too many.
    index_[object] = selection_.size();
    selection_.push_back(Entry{object, nullptr});
    // The reference is what brings a deletion to OnDelete; without it the set would keep a
    // dangling pointer.
    if (auto* aggregated = zeph_cast<XoAggregated>(object))
        MakeRef(aggregated);

    // The random colour overwrites highlightColor itself, so after randomColors is switched off
    // the last one drawn stays in use. Both 0 and 1 can occur.
    if (randomColors)
        for (float& c : highlightColor)
            c = static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
    StrongPtr<XoObjectBlinker> blinker = new XoObjectBlinker;
    blinker->groupMode = false;
    blinker->blinkPeriod = blinkInterval;
    blinker->SetObject(BasicToEntity(object), DColor(highlightColor[0], highlightColor[1], highlightColor[2]), false,
                       true);
    selection_[index_[object]].highlight = blinker;

    if (HxUser* user = GetUser()) {
        // A listener may drop the last outside reference to this handler, so one is held until
        // both calls return. The messages come last, when the entry and its highlight are in place
        // for listeners to query.
        StrongPtr<HxSelectHandler> hold(this);
        user->OnInput(MSG_SELECTED, object);
        user->NotifyFrontEnd(MSG_SELECTED, object, nullptr);
    }
    return true;
}

// Removes in constant time without keeping order. From A, B, C, forgetting index 0 moves C there,
// sets its index to 0 and drops the last slot. It neither breaks the reference nor sends a
// message; that is up to the caller.
void HxSelectHandler::Forget(size_t i)
{
    XoBasic* object = selection_[i].object;
    // The highlight ends when the blinker goes.
    selection_[i].highlight = nullptr;
    index_.erase(object);
    // The last entry needs no move. Without this test it would be moved onto itself and its object
    // put back into index_ just after being erased.
    if (i + 1 != selection_.size()) {
        selection_[i] = std::move(selection_.back());
        index_[selection_[i].object] = i;
    }
    selection_.pop_back();
}

void HxSelectHandler::_RemoveNo(int32_t index)
{
    if (index < 0 || index >= GetSelectionCount())
        return;
    // Read before Forget, since afterwards the slot may hold another object or be gone.
    XoBasic* object = selection_[static_cast<size_t>(index)].object;
    Forget(static_cast<size_t>(index));
    if (auto* aggregated = zeph_cast<XoAggregated>(object))
        BreakRef(aggregated);
    if (HxUser* user = GetUser()) {
        StrongPtr<HxSelectHandler> hold(this);
        user->OnInput(MSG_DESELECTED, object);
        user->NotifyFrontEnd(MSG_DESELECTED, object, nullptr);
    }
}

bool HxSelectHandler::Select(XoBasic* object)
{
    if (!object || Contains(object))
        return false;
    return _Add(object);
}

bool HxSelectHandler::SelectEntity(XoEntity* entity)
{
    XoBasic* object = EntityToBasic(entity);
    if (!object || Contains(object))
        return false;
    return _Add(object);
}

bool HxSelectHandler::Deselect(XoBasic* object)
{
    const auto found = index_.find(object);
    if (!object || found == index_.end())
        return false;
    _RemoveNo(static_cast<int32_t>(found->second));
    return true;
}

bool HxSelectHandler::DeselectEntity(XoEntity* entity)
{
    // Resolved with the present eventsToParent. If the flag has changed since the entity was
    // selected, this can name a different object and find nothing to deselect.
    XoBasic* object = EntityToBasic(entity);
    return object && Deselect(object);
}

void HxSelectHandler::ClearSelection()
{
    // All highlights go before the first message, so a listener told of one deselection finds none
    // of the remaining objects still highlighted.
    for (Entry& entry : selection_)
        entry.highlight = nullptr;
    // Taking index 0 each time pulls the last entry forward, so A, B, C are reported as A, C, B.
    // Testing for empty on each pass copes with listeners that change the set meanwhile.
    while (!selection_.empty())
        _RemoveNo(0);
}

int32_t HxSelectHandler::SelectAll()
{
    // Objects that end up selected again still send a deselection first. Those IterateAll does not
    // offer drop out of the set.
    ClearSelection();
    int32_t cursor = 0;
    while (XoBasic* object = IterateAll(cursor))
        if (!Contains(object))
            _Add(object);
    return GetSelectionCount();
}

int32_t HxSelectHandler::InvertSelection()
{
    // The old set is copied because ClearSelection empties it before the walk. With A and C
    // selected and A, B, C on offer, only B is selected afterwards.
    std::unordered_set<XoBasic*> before;
    for (const Entry& entry : selection_)
        before.insert(entry.object);
    ClearSelection();
    int32_t cursor = 0;
    while (XoBasic* object = IterateAll(cursor))
        if (!before.count(object) && !Contains(object))
            _Add(object);
    return GetSelectionCount();
}

void HxSelectHandler::Toggle(XoBasic* object)
{
    if (!object)
        return;
    if (Contains(object))
        Deselect(object);
    else
        Select(object);
}

void HxSelectHandler::ProcessObject(XoEntity* entity) { Toggle(EntityToBasic(entity)); }

void HxSelectHandler::SinglePick()
{
    // With nothing under the mouse the pick is null, which passes through EntityToBasic and is
    // ignored by Toggle.
    if (HxUser* user = GetUser())
        ProcessObject(user->GetPick());
}

void HxSelectHandler::OnDelete(XoAggregated* object)
{
    const auto found = index_.find(object);
    // Forget is used instead of _RemoveNo so that no message carries a pointer to an object that
    // is going away.
    if (found != index_.end())
        Forget(found->second);
    HxUserInputHandler::OnDelete(object);
}

// ---- input and the rectangle -------------------------------------------------------

bool HxSelectHandler::OnInput(int32_t id, const void* data)
{
    HxUser* user = GetUser();
    if (!active_ || !user)
        return false;
    const intptr_t code = HxEventCode(data);
    // A second press during a drag is ignored, which keeps the first anchor.
    if (id == HXEV_BUTTONDOWN && code == 1 && !under_way_) {
        // Ctrl counts at the press only; its state at the release changes nothing. Clicking the
        // sole selected object without Ctrl therefore deselects it here and selects it again at
        // the release.
        if (!user->GetInput().GetKeyState(kControl))
            ClearSelection();
        // Both corners start at the mouse, which collapses the rectangle left from the previous
        // drag to nothing.
        start_[0] = end_[0] = user->GetInput().GetMouseX();
        start_[1] = end_[1] = user->GetInput().GetMouseY();
        AdjustSelRectSize();
        under_way_ = true;
    } else if (id == HXEV_BUTTONUP && code == 1) {
        // DoSelection sends messages that may release this handler, and the lines after it still
        // use its members.
        StrongPtr<HxSelectHandler> hold(this);
        if (under_way_)
            DoSelection();
        under_way_ = false;
        // Hidden only after DoSelection, which reads the rectangle's visibility to tell a drag
        // from a click.
        HideRect();
    } else if (id == HXEV_DBLCLICK) {
        // With the flag cleared, the button release that follows selects nothing.
        under_way_ = false;
        HideRect();
    }
    return false;
}

void HxSelectHandler::HideRect()
{
    if (rect_)
        rect_->Hide();
}

void HxSelectHandler::OnFrame(float /*seconds*/)
{
    HxUser* user = GetUser();
    if (!under_way_ || !user)
        return;
    end_[0] = user->GetInput().GetMouseX();
    end_[1] = user->GetInput().GetMouseY();
    // The rectangle stays inside the viewport it began in.
    if (DViewport* viewport = user->GetViewport(start_[0], start_[1])) {
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        viewport->GetViewportRect(x0, y0, x1, y1);
        end_[0] = std::clamp(end_[0], x0, x1);
        end_[1] = std::clamp(end_[1], y0, y1);
    }
    AdjustSelRectSize();
    // Once shown, the rectangle stays shown even if the mouse returns to within the limit, so that
    // release still selects by rectangle. It is sized before it is shown, so no old shape appears.
    if (rect_ && rect_->IsHidden() && !SelRectIsSmall(kSmallRect))
        rect_->Show();
}

void HxSelectHandler::AdjustSelRectSize()
{
    if (!rect_)
        return;
    const float w = end_[0] - start_[0];
    const float h = end_[1] - start_[1];
    rect_->ResetTransform();
    rect_->MoveTo(start_[0], start_[1], 1.0f);
    // The sizes keep their sign, so dragging left or down mirrors the unit square. From (0.2, 0.4)
    // to (-0.3, 0.1) the scale is (-0.5, -0.3), and the square's corner (1, 1) lands on the mouse.
    rect_->ScaleTo(Vector3(w, h, 1.0f));
    rect_->UpdateWorldSpace();

    // The dotted texture repeats every 8 pixels along each edge.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    DViewport* viewport = Viewport();
    if (!viewport || !viewport->GetDeviceRect(x0, y0, x1, y1))
        return;
    // The view is 2 units wide, hence the half. On 800 pixels a width of 0.5 is 0.5 * 800 * 0.5 =
    // 200 pixels, or 25 repeats of the pattern.
    const float across = std::fabs(0.5f * static_cast<float>(x1 - x0) * w) * 0.125f;
    const float up = std::fabs(0.5f * static_cast<float>(y1 - y0) * h) * 0.125f;
    XoVertexData* data = rect_->GetVertexDataCount() > 0 ? rect_->GetVertexDataNo(0) : nullptr;
    float* u = data ? data->GetTextureSetNo(0) : nullptr;
    if (!u)
        return;
    // Each edge owns two vertices. The even ones keep the 0 set in Generate and the odd ones take
    // the edge's length, so the dots keep their size as the rectangle grows.
    u[1] = across;
    u[3] = up;
    u[5] = across;
    u[7] = up;
    data->MarkAsChanged(VD_TEXTURES);
}

bool HxSelectHandler::SelRectIsSmall(int32_t pixels)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    DViewport* viewport = Viewport();
    // Without a viewport to measure by, the drag counts as small, so the rectangle stays hidden
    // and the release is a click.
    if (!viewport || !viewport->GetDeviceRect(x0, y0, x1, y1))
        return true;
    const float across = std::fabs(0.5f * static_cast<float>(x1 - x0) * (end_[0] - start_[0]));
    const float up = std::fabs(0.5f * static_cast<float>(y1 - y0) * (end_[1] - start_[1]));
    // Both sides must be under the limit: a flat drag 10 pixels wide and 0 high is a rectangle.
    return across < static_cast<float>(pixels) && up < static_cast<float>(pixels);
}

void HxSelectHandler::DoSelection()
{
    // Not tested for null here, because OnInput returns early when there is no user.
    HxUser* user = GetUser();
    if (!rect_ || rect_->IsHidden()) {
        // No rectangle: a click on the object under the mouse.
        SinglePick();
        return;
    }
    DViewport* viewport = user->GetViewport(start_[0], start_[1]);
    HxScene* scene = user->GetScene();
    XoCamera* camera = viewport ? viewport->GetCamera() : nullptr;
    if (!camera || !scene || !scene->GetWorld())
        return;
    // The corners in the viewport's own coordinates, then on the part of
    // the camera's view that the viewport shows.
    float vx0 = 0.0f, vy0 = 0.0f, vx1 = 0.0f, vy1 = 0.0f;
    float cx0 = 0.0f, cy0 = 0.0f, cx1 = 0.0f, cy1 = 0.0f;
    viewport->GetViewportRect(vx0, vy0, vx1, vy1);
    viewport->GetCameraRect(cx0, cy0, cx1, cy1);
    const auto to_camera = [](float v, float lo, float hi, float clo, float chi) {
        // The epsilon avoids a division by zero in a viewport of no width. For a viewport from -1
        // to 0 and a camera range of -1 to 1, -0.5 gives t of about 0.5 and so about 0.
        const float t = (v - lo) / (hi - lo + DViewport::kEpsilon);
        return clo + t * (chi - clo);
    };
    DFrustumPicker picker;
    picker.whollyInsideOnly = wholeObjectsOnly;
    picker.Pick(camera, to_camera(start_[0], vx0, vx1, cx0, cx1), to_camera(start_[1], vy0, vy1, cy0, cy1),
                to_camera(end_[0], vx0, vx1, cx0, cx1), to_camera(end_[1], vy0, vy1, cy0, cy1), scene->GetWorld());
    // Each object once, however many of its geometries lie inside.
    std::vector<XoBasic*> objects;
    // Two geometries of one group both resolve to that group, and toggling it twice would leave it
    // as it was. The set catches repeats while the vector keeps the picker's order.
    std::unordered_set<XoBasic*> seen;
    for (int32_t i = 0; i < picker.GetObjectCount(); ++i) {
        XoBasic* object = EntityToBasic(picker.GetObjectNo(i));
        if (object && seen.insert(object).second)
            objects.push_back(object);
    }
    for (XoBasic* object : objects)
        Toggle(object);
}

void HxSelectHandler::Generate()
{
    HxUser* user = GetUser();
    DViewport* viewport = Viewport();
    if (!user || !viewport)
        return;
    // A repeated call must take the old rectangle off the viewport before rect_ is replaced, or
    // the old one would go on being drawn.
    if (rect_)
        viewport->RemoveDrawable(rect_);

    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetGeomType(VD_GEOM_LINES);
    data->SetVertexCount(8);
    // Four separate lines, two vertices each. Corners are repeated so that each edge can start its
    // texture coordinate at 0, which a shared vertex could not do.
    static constexpr float kSquare[8][2] = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 0}};
    Vector3* v = data->GetVectors();
    for (int i = 0; i < 8; ++i)
        v[i] = Vector3(kSquare[i][0], kSquare[i][1], 0.0f);
    data->CreateColors();
    data->SetColors(DColorA(1.0f, 1.0f, 1.0f, 1.0f));
    // One coordinate per vertex, eight floats in all.
    float* u = data->CreateTextureSet(0, 1);
    std::fill(u, u + 8, 0.0f);

    rect_ = new XoGeometry("HxSelectHandler_SelRect");
    rect_->Add(data);
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlag(RF_VIEWPORT_2D);
    flags->SetFlag(RF_DOUBLE_SIDED);
    flags->SetFlag(RF_NO_BUFFER_OBJECT);
    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    wire->SetWidth(2.0f);
    // The texture's first stage, with the combine words of a diffuse map:
    // its colour and alpha modulate the line's.
    StrongPtr<XoTextureProperty> texture = new XoTextureProperty;
    texture->SetMap(0, DottedLine());
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(flags.get());
    state->Push(wire.get());
    state->Push(texture.get());
    rect_->SetRenderState(state);
    rect_->Hide();
    viewport->AddDrawable(rect_, kDrawPass);
    // Sizes the new rectangle from the current corners. If a drag is under way, the next OnFrame
    // shows it again.
    AdjustSelRectSize();
}
