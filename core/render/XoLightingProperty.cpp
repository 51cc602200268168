/*
 * Holds a list of lights together with a mode that says whether the list includes or excludes
 * them. Every light enters through AttachLight and leaves through DetachLight or DetachAllLights,
 * which keep two records in step: the list entry here and the aggregator entry at the light.
 * Copying, folding and loading use the same three methods, so a listed light can report its
 * deletion through OnDelete. Streams store the lights by reference.
 */
#include "core/render/XoLightingProperty.h"

#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoLight.h"
#include "core/stream/StreamCounts.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_CLASS(XoLightingProperty, XoRenderProperty, "Lighting property", "")

XoLightingProperty::XoLightingProperty(const XoLightingProperty* other)
    : XoRenderProperty(other), exclude_(other->exclude_)
{
    // exclude_ is copied directly, but the lights go through AttachLight so that each one also
    // registers this copy.
    for (XoLight* light : other->lights_)
        AttachLight(light);
}

XoLightingProperty::~XoLightingProperty() { DetachAllLights(); }

void XoLightingProperty::SetExcludeList(bool exclude)
{
    exclude_ = exclude;
    combine = exclude;
    Invalidate();
}

bool XoLightingProperty::AttachLight(XoLight* light)
{
    if (!light || IsListed(light))
        return false;
    lights_.Add(light);
    light->AddAggregator(this);
    Invalidate();
    return true;
}

bool XoLightingProperty::DetachLight(XoLight* light)
{
    if (!light || !lights_.Remove(light))
        return false;
    light->RemoveAggregator(this);
    Invalidate();
    return true;
}

void XoLightingProperty::DetachAllLights()
{
    // Taken from the end, so no entry has to move; each light is off the list before its
    // aggregator entry goes.
    while (!lights_.IsEmpty()) {
        XoLight* light = lights_[lights_.Count() - 1];
        lights_.SetCount(lights_.Count() - 1);
        light->RemoveAggregator(this);
    }
    Invalidate();
}

void XoLightingProperty::OnDelete(XoAggregated* object)
{
    // Only a listed light is cast: any other object is no light of ours.
    for (XoLight* light : lights_)
        if (static_cast<XoAggregated*>(light) == object) {
            DetachLight(light);
            // DetachLight has changed the list under this loop, so the loop must not continue.
            return;
        }
    XoRenderProperty::OnDelete(object);
}

// Equal modes unite: include {A} with include {B} gives {A, B}. An include list loses what the
// other excludes: {A, B} with exclude {B} gives {A}. An exclude list gives way to a non-empty
// include list, and an empty one changes nothing.
bool XoLightingProperty::_Combine(const XoRenderProperty* other)
{
    const auto* o = static_cast<const XoLightingProperty*>(other);
    if (o->exclude_ == exclude_) {
        for (XoLight* light : o->lights_)
            AttachLight(light);
    } else if (!exclude_) {
        for (XoLight* light : o->lights_)
            DetachLight(light);
    } else if (!o->lights_.IsEmpty()) {
        DetachAllLights();
        exclude_ = false;
        for (XoLight* light : o->lights_)
            AttachLight(light);
    }
    return true;
}

bool XoLightingProperty::_Compare(const XoRenderProperty* other) const
{
    const auto* o = static_cast<const XoLightingProperty*>(other);
    if (exclude_ != o->exclude_ || lights_.Count() != o->lights_.Count())
        return false;
    // Equal counts and one-way membership prove equal sets, since AttachLight admits no
    // duplicates; order does not matter.
    for (XoLight* light : o->lights_)
        if (!IsListed(light))
            return false;
    return true;
}

bool XoLightingProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    bool ok = true;
    if (flags & 4)
        for (XoLight* light : lights_)
            ok = stream->WriteObject(light) && ok;
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(_ID, "LightingProperty List") && ok;
    ok = stream->WriteByte(exclude_ ? 1 : 0) && ok;
    ok = stream->WriteInt(lights_.Count()) && ok;
    for (XoLight* light : lights_)
        ok = stream->WriteReference(light) && ok;
    return stream->EndChunk() && ok;
}

bool XoLightingProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    // Emptied first, so a refused count leaves no lights. AttachLight skips references that yield
    // no light.
    DetachAllLights();
    exclude_ = (stream->ReadByte() & 1) != 0;
    const int32_t n = stream->ReadInt();
    if (!zeph::CountFits(stream, n, 4, "light", this))
        return true;
    zeph::ReadReferences(stream, n, [this](XoStreamed* object) { AttachLight(zeph_cast<XoLight>(object)); });
    return true;
}
