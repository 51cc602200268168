/*
 * Lights an entity by giving it a render state of the blinker's own and remembering the one it
 * replaces. SetObject clears the previous target, pauses the blinker active on the new one and
 * only then builds the parts, so that no part saves another blinker's highlight as the state to
 * put back. Blink swaps the two states as time passes and keeps the pivot markers on their
 * entities; Detach undoes it all, called from Clear or from OnDelete. Blinkers that share an
 * entity find each other through the list it carries.
 */
#include "plugins/utils/hud/XoObjectBlinker.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/ZephUpdates.h"
#include "core/render/DVertexDataFiller.h"
#include "core/render/DViewport.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoShape.h"

ZEPHUTILS_IMPLEMENT_CLASS(XoObjectBlinkerED, XoExtraData, "Object Blinker ED", "zephUtils")
ZEPHUTILS_IMPLEMENT_CLASS(XoObjectBlinker, XoAggregated, "Object Blinker", "zephUtils")

using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Vector3;

DViewport* XoObjectBlinker::PivotViewport = nullptr;
XoVertexData* XoObjectBlinker::WorldPivotVD = nullptr;
XoVertexData* XoObjectBlinker::TransPivotVD = nullptr;
XoRenderState* XoObjectBlinker::WorldPivotRS = nullptr;
XoRenderState* XoObjectBlinker::TransPivotRS = nullptr;

namespace {

constexpr uint32_t kPivotPass = 0x4000;

XoObjectBlinkerED* BlinkersOf(XoEntity* entity)
{
    return entity ? static_cast<XoObjectBlinkerED*>(entity->FindExtraData(XoObjectBlinkerED::_ID)) : nullptr;
}

// Registration and removal must name the same callback, so both take it from here.
UpdateCallback BlinkStep() { return static_cast<UpdateCallback>(&XoObjectBlinker::Blink); }

// Two floats differ by at least 2^-16.
bool Differs(float a, float b) { return std::fabs(a - b) >= 1.0f / 65536.0f; }

} // namespace

XoObjectBlinker::XoObjectBlinker()
{
    material_ = new XoMaterialProperty;
    material_->priority = 1;
    material_->combine = false;
    StrongPtr<XoAlphaProperty> opaque = new XoAlphaProperty;
    opaque->priority = 1;
    opaque->combine = false;
    // Source times one plus destination times zero: the highlight replaces what is behind it
    // instead of blending with it.
    opaque->SetFactors(AF_ONE, AF_ZERO);
    // Each blinker has a state of its own, which is how Shows tells its highlight from that of
    // another blinker on the same entity.
    state_ = new XoRenderState;
    state_->Push(material_.get());
    state_->Push(opaque.get());
}

XoObjectBlinker::~XoObjectBlinker()
{
    // Must run while state_ is still set: EndPart compares against it to decide whether a saved
    // state has to go back.
    Clear();
    parts_.clear();
    state_ = nullptr;
    material_ = nullptr;
}

XoObjectBlinker* XoObjectBlinker::GetBlinker(XoEntity* entity)
{
    XoObjectBlinkerED* list = BlinkersOf(entity);
    return list && !list->blinkers.empty() ? list->blinkers.back() : nullptr;
}

bool XoObjectBlinker::Shows(const Part& part, const XoRenderState* state) const
{
    XoEntity* entity = part.entity.get();
    return entity && entity->GetRenderState() == state;
}

bool XoObjectBlinker::IsHighlit() const
{
    for (const auto& part : parts_)
        if (part->highlight && Shows(*part, state_.get()))
            return true;
    return false;
}

void XoObjectBlinker::Pause()
{
    // The parts and the blink registration stay in place. Blink returns early while paused_ is
    // set, so the phase stands still until Resume.
    for (const auto& part : parts_)
        if (part->highlight && Shows(*part, state_.get()))
            part->entity->SetRenderState(part->saved.get());
    paused_ = true;
}

void XoObjectBlinker::Resume()
{
    // Cleared before the call below, since Blink does nothing for a paused blinker.
    paused_ = false;
    // A steady highlight comes back now; a blinking one at its next toggle.
    Blink(0);
}

bool XoObjectBlinker::SetObject(XoEntity* entity, const DColor& colour, bool pivot, bool highlight)
{
    // Comes first even for the same entity, so that this blinker is off the list when GetBlinker
    // looks for the active one.
    Clear();
    if (!entity)
        return true;
    // The older highlight has to be off before AddPart saves the render state; otherwise its
    // highlight would be saved and later put back as the entity's own.
    if (XoObjectBlinker* active = GetBlinker(entity))
        active->Pause();

    entity_ = entity;
    // entity_ is a plain pointer; the subscription brings the OnDelete call that clears it when
    // the entity goes.
    entity->AddSubscriber(this);
    XoObjectBlinkerED* list = BlinkersOf(entity);
    if (!list) {
        StrongPtr<XoObjectBlinkerED> made = new XoObjectBlinkerED;
        entity->AddExtraData(made.get());
        list = made.get();
    }
    list->blinkers.push_back(this);

    // Half the colour for the surface and a quarter as its own light: (1, 0.5, 0) gives (0.5,
    // 0.25, 0) and (0.25, 0.125, 0).
    material_->SetColor(DColor(colour.r * 0.5f, colour.g * 0.5f, colour.b * 0.5f));
    material_->SetEmissive(DColor(colour.r * 0.25f, colour.g * 0.25f, colour.b * 0.25f));

    if (!groupMode) {
        AddPart(entity, pivot, highlight);
    } else {
        auto* group = zeph_cast<XoGroup>(entity);
        const bool pickable = !(entity->GetHints() & XoEntity::HINT_NO_PICK);
        const bool as_one = group && (entity->GetHints() & HINT_HIGHLIGHT_AS_ONE);
        if (pickable && (!group || as_one)) {
            AddPart(entity, pivot, highlight);
        } else {
            // The entity itself gets at most a pivot here. An unpickable entity that is no group
            // therefore shows no highlight at all.
            AddPart(entity, pivot, false);
            if (group && highlight) {
                // A pickable group lights the children that stand for it; an
                // unpickable one the children that are picked themselves.
                for (int32_t i = 0; i < group->GetChildCount(); ++i) {
                    XoEntity* child = group->GetChildNo(i);
                    if (!child)
                        continue;
                    const bool stands_for_group = (child->GetHints() & HINT_PICK_AS_GROUP) != 0;
                    if (stands_for_group == pickable)
                        AddPart(child, false, true);
                }
            }
        }
    }

    Blink(0);
    // The highlight is already on from AddPart, so a steady blinker needs no step of its own.
    if (blinkPeriod > 0) {
        zeph_AddUpdate(this, BlinkStep(), 0, -1);
        registered_ = true;
    }
    return true;
}

void XoObjectBlinker::AddPart(XoEntity* entity, bool pivot, bool highlight)
{
    if (!pivot && !highlight)
        return;
    // A second part for the same entity would save the highlight as its original state, and the
    // end of the highlight would leave it lit.
    for (const auto& part : parts_)
        if (part->entity.get() == entity)
            return;
    auto part = std::make_unique<Part>();
    part->entity = entity;
    part->highlight = highlight;
    if (highlight) {
        // May be null for an entity without a render state; null is then put back like any other
        // saved state.
        part->saved = entity->GetRenderState();
        entity->SetRenderState(state_.get());
    }
    if (pivot && PivotViewport) {
        CreatePivot();
        part->worldPivot = new XoGeometry;
        part->worldPivot->Add(WorldPivotVD);
        part->worldPivot->SetRenderState(WorldPivotRS);
        part->transPivot = new XoGeometry;
        part->transPivot->Add(TransPivotVD);
        part->transPivot->SetRenderState(TransPivotRS);
        // A quarter of the length of the box's half extents: a 4 by 6 by 12 box has half extents
        // (2, 3, 6), length 7, scale 1.75. Without a volume or box the marker keeps its unit size.
        float scale = 1.0f;
        if (XoShape* volume = entity->GetBoundingVolume(XoProcess::KIND_VISUAL)) {
            StrongPtr<XoBox> box = volume->GetBoundingBox();
            if (box)
                scale = box->GetHalfDimensions().Length() * 0.25f;
        }
        part->pivotScale = scale;
        for (XoGeometry* marker : {part->worldPivot.get(), part->transPivot.get()}) {
            marker->SetFlags(kPivotPass);
            marker->SetProcessPoint(true);
            PivotViewport->AddDrawable(marker, kPivotPass);
        }
        PlacePivots(*part);
    }
    parts_.push_back(std::move(part));
}

void XoObjectBlinker::PlacePivots(Part& part) const
{
    XoEntity* entity = part.entity.get();
    if (!entity || !part.worldPivot)
        return;
    entity->UpdateWorldSpace();
    for (XoGeometry* marker : {part.worldPivot.get(), part.transPivot.get()}) {
        // The transform is copied afresh each time, so the scale below is applied once and does
        // not build up from step to step.
        marker->GetTransformRef() = entity->GetWorldTransform();
        if (Differs(part.pivotScale, 1.0f))
            marker->GetTransformRef().ScaleBy(part.pivotScale);
    }
}

void XoObjectBlinker::Blink(int32_t ms)
{
    if (!entity_ || paused_)
        return;
    for (const auto& part : parts_)
        PlacePivots(*part);
    if (blinkPeriod <= 0) {
        // Only parts that show their saved state are lit, so a render state set by other code in
        // the meantime is left alone.
        for (const auto& part : parts_)
            if (part->highlight && Shows(*part, part->saved.get()))
                part->entity->SetRenderState(state_.get());
        return;
    }
    // Taken modulo two periods because two toggles cancel out. With period 500 and phase 400, a
    // 200 ms step gives 600: one toggle, and 100 is carried on. From phase 0, a 1000 ms step gives
    // 0 and no toggle.
    const int64_t t = (static_cast<int64_t>(ms) + phase_) % (2 * static_cast<int64_t>(blinkPeriod));
    if (t < blinkPeriod) {
        phase_ = static_cast<int32_t>(t);
        return;
    }
    phase_ = static_cast<int32_t>(t - blinkPeriod);
    for (const auto& part : parts_) {
        if (!part->highlight)
            continue;
        if (Shows(*part, part->saved.get()))
            part->entity->SetRenderState(state_.get());
        else if (Shows(*part, state_.get()))
            part->entity->SetRenderState(part->saved.get());
    }
}

void XoObjectBlinker::EndPart(Part& part)
{
    if (part.highlight && Shows(part, state_.get()))
        part.entity->SetRenderState(part.saved.get());
    for (XoGeometry* marker : {part.worldPivot.get(), part.transPivot.get()})
        if (marker && PivotViewport)
            PivotViewport->RemoveDrawable(marker);
    part.worldPivot = nullptr;
    part.transPivot = nullptr;
    part.saved = nullptr;
}

void XoObjectBlinker::Detach(bool resume)
{
    // The step goes first, so no update is left registered for a blinker without an entity.
    if (registered_) {
        zeph_RemoveUpdate(this, BlinkStep());
        registered_ = false;
    }
    while (!parts_.empty()) {
        EndPart(*parts_.back());
        parts_.pop_back();
    }
    // Kept in a local because the list, the subscription and the older blinker are still reached
    // through it after entity_ is reset.
    XoEntity* entity = entity_;
    entity_ = nullptr;
    if (XoObjectBlinkerED* list = BlinkersOf(entity)) {
        auto& blinkers = list->blinkers;
        blinkers.erase(std::remove(blinkers.begin(), blinkers.end(), this), blinkers.end());
    }
    entity->RemoveSubscriber(this);
    // Runs after this blinker has left the list, so GetBlinker finds the one before it. A paused
    // blinker was not the active one, and the active one must not be disturbed.
    if (resume && !paused_)
        if (XoObjectBlinker* older = GetBlinker(entity))
            older->Resume();
    paused_ = false;
}

void XoObjectBlinker::Clear()
{
    if (entity_)
        Detach(true);
}

void XoObjectBlinker::OnDelete(XoAggregated* object)
{
    XoAggregated::OnDelete(object);
    // The entity is going away, so no older blinker is resumed on it.
    if (entity_ && object == entity_)
        Detach(false);
}

void XoObjectBlinker::CreatePivot()
{
    if (WorldPivotVD)
        return;
    DLinesFiller lines;
    lines.Initialize();
    lines.AddLine(Vector3(-0.1f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), DColorA(1.0f, 0.0f, 0.0f, 1.0f));
    lines.AddLine(Vector3(0.0f, -0.1f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), DColorA(0.0f, 1.0f, 0.0f, 1.0f));
    lines.AddLine(Vector3(0.0f, 0.0f, -0.1f), Vector3(0.0f, 0.0f, 1.0f), DColorA(0.0f, 0.0f, 1.0f, 1.0f));
    lines.Finalize();
    WorldPivotVD = lines.GetVertexData();
    WorldPivotVD->AddRef();
    // A copy, so that the fainter alpha below leaves the opaque lines untouched.
    TransPivotVD = WorldPivotVD->Clone();
    TransPivotVD->AddRef();
    if (DColorA* colours = TransPivotVD->GetColors())
        for (int32_t i = 0; i < TransPivotVD->GetVertexCount(); ++i)
            colours[i].a = 0.15f;

    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    wire->SetWidth(3.0f);
    WorldPivotRS = new XoRenderState;
    WorldPivotRS->AddRef();
    WorldPivotRS->Push(wire.get());
    StrongPtr<XoAlphaProperty> see_through = new XoAlphaProperty;
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    // Without the depth test the faint copy also shows where the scene hides the opaque marker.
    flags->SetFlag(RF_NO_DEPTH_TEST);
    TransPivotRS = new XoRenderState;
    TransPivotRS->AddRef();
    TransPivotRS->Push(see_through.get());
    TransPivotRS->Push(flags.get());
}
