/*
 * Keeps a light's settings, decides in each pass whether the light takes part, and can add its
 * light to vertex colours on the processor. Setters that change its reach also refresh an existing
 * bounding sphere. Process uses that sphere to leave out a light outside the frustum, and
 * otherwise adds to the context's ambient sum or its list of lights. IncludeObject and
 * ExcludeObject tie the light to single entities through a lighting property. For baking,
 * IlluminateVertexData carries a light with a position or direction into the data's space and asks
 * _Illuminate for the intensity at each vertex.
 */
#include "core/render/XoLight.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoSphere.h"
#include "core/stream/XoStream.h"

using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::DTransform;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoLight, XoEntity, "3D World Light", "")

constinit zephTypes::IDBroker XoLight::light_ids;

namespace {

DColor Times(const DColor& a, const DColor& b) { return DColor(a.r * b.r, a.g * b.g, a.b * b.b); }
// All three channels must be below 0.01: (0.005, 0.5, 0) is not dark.
bool Dark(const DColor& c) { return c.r < 0.01f && c.g < 0.01f && c.b < 0.01f; }

Vector3 AsVector(const DColor& c) { return Vector3(c.r, c.g, c.b); }
DColor AsColor(const Vector3& v) { return DColor(v.x, v.y, v.z); }

// The vertex colours, made (black, opaque) when the data has none.
DColorA* ColoursOf(XoVertexData* data)
{
    if (DColorA* colours = data->GetColors())
        return colours;
    DColorA* colours = data->CreateColors();
    if (colours)
        std::fill(colours, colours + data->GetVertexCount(), DColorA(0.0f, 0.0f, 0.0f, 1.0f));
    return colours;
}

// The lighting property of the entity's render state (topmost), or null.
XoLightingProperty* LightingOf(XoEntity* entity)
{
    XoRenderState* state = entity->GetRenderState();
    return state ? static_cast<XoLightingProperty*>(state->FindRenderProperty(&XoLightingProperty::_CD)) : nullptr;
}

// Gives the entity a copy of its render state (a new one without) with a
// new lighting property on top, and answers the property.
XoLightingProperty* AddLighting(XoEntity* entity)
{
    // The state is cloned because other entities may hold the same one, and they must not gain
    // this entity's list of lights.
    XoRenderState* old = entity->GetRenderState();
    StrongPtr<XoRenderState> state = old ? old->Clone() : new XoRenderState;
    const std::string name = std::string(old && old->GetOwnName() ? old->GetOwnName() : "") + "[LightingProperty]";
    state->SetName(name.c_str());
    StrongPtr<XoLightingProperty> lighting = new XoLightingProperty;
    state->Push(lighting.get());
    entity->SetRenderState(state.get());
    return lighting.get();
}

} // namespace

XoLight::XoLight(const char* name, XoGroup* parent) : XoEntity(name, parent) { _SetKind(KB_LIGHT); }

// id_ is not copied: both lights would otherwise release the same ID on destruction. The copy gets
// one of its own from RequestID.
XoLight::XoLight(const XoLight& src)
    : XoEntity(src), color_(src.color_), specular_(src.specular_), a0_(src.a0_), a1_(src.a1_), a2_(src.a2_),
      size_(src.size_), type_(src.type_), range_(src.range_), inner_(src.inner_), outer_(src.outer_)
{
}

XoLight::~XoLight()
{
    if (id_ >= 0)
        light_ids.ReleaseID(id_);
}

int32_t XoLight::RequestID()
{
    if (id_ < 0)
        id_ = light_ids.RequestID();
    return id_;
}

// --- settings ---

void XoLight::SetType(lighttype_t type)
{
    if (type == type_)
        return;
    type_ = type;
    // Makes the next Process ask for a sphere; for a type without one, UpdateBoundingVolume clears
    // the hint again.
    hints_ |= HINT_BOUNDING_VOLUME;
    if (bounding_[KIND_LIGHT])
        UpdateBoundingVolume(KIND_LIGHT);
    Invalidate();
}

void XoLight::SetRange(float range)
{
    // A stored 0 stands for no limit: _Illuminate skips its range test for it.
    range_ = static_cast<double>(range) > kNoLimit ? 0.0f : range;
    if (bounding_[KIND_LIGHT])
        UpdateBoundingVolume(KIND_LIGHT);
    Invalidate();
}

bool XoLight::SetRangeInv(float range)
{
    if (range == 0.0f)
        return false;
    SetRange(range);
    // Leaves a tenth of the light at the range: for 50 the factor a1 is 0.2, which gives 1 / 10 at
    // distance 50 and 1 at distance 5. Nearer than that, _Illuminate does not let it rise further.
    SetAttenuation(0.0f, 10.0f / std::fabs(range), 0.0f);
    return true;
}

bool XoLight::SetRangeInvSquare(float range)
{
    if (range == 0.0f)
        return false;
    SetRange(range);
    // Also a tenth at the range, but falling with the square: for 10 the factor a2 is 0.1, giving
    // 0.1 at distance 10 and 0.4 at distance 5.
    SetAttenuation(0.0f, 0.0f, 10.0f / (range * range));
    return true;
}

void XoLight::SetAttenuation(float a0, float a1, float a2)
{
    a0_ = a0;
    a1_ = a1;
    a2_ = a2;
    Invalidate();
}

void XoLight::GetAttenuation(float& a0, float& a1, float& a2) const
{
    a0 = a0_;
    a1 = a1_;
    a2 = a2_;
}

float XoLight::CalcAttenuation(float d) const { return 1.0f / (a0_ + a1_ * d + a2_ * d * d); }

void XoLight::SetCone(float first, float second)
{
    inner_ = std::min(first, second);
    outer_ = std::max(first, second);
    if (bounding_[KIND_LIGHT])
        UpdateBoundingVolume(KIND_LIGHT);
    Invalidate();
}

void XoLight::GetCone(float& inner, float& outer) const
{
    inner = inner_;
    outer = outer_;
}

void XoLight::SetColor(const DColor& color)
{
    // Sets both colours, so a different specular colour must be set after this call.
    color_ = specular_ = color;
    Invalidate();
}

void XoLight::SetSpecularColor(const DColor& color)
{
    specular_ = color;
    Invalidate();
}

// --- visibility and the pass ---

XoShape* XoLight::UpdateBoundingVolume(int32_t kind)
{
    if (kind != KIND_LIGHT)
        return GetBoundingVolume(kind);
    if ((type_ == LIGHT_POINT || type_ == LIGHT_SPOT) && range_ > 0.0f) {
        auto* sphere = zeph_cast<XoSphere>(bounding_[KIND_LIGHT].get());
        if (sphere)
            sphere->SetRadius(range_);
        else
            sphere = new XoSphere(range_);
        UseBoundingVolume(sphere, KIND_LIGHT); // sets the volume hint, tells the parent
        return sphere;
    }
    // Ambient, directional and unlimited lights have no sphere to test, so dropping the hint lets
    // Process skip the frustum check for them.
    bounding_[KIND_LIGHT] = nullptr;
    hints_ &= ~HINT_BOUNDING_VOLUME;
    return nullptr;
}

void XoLight::Process(ProcessInfo_t& pi)
{
    if (type_ == LIGHT_OFF)
        return;
    UpdateMyWorldSpace(pi.parentWorld);
    DRenderContext* context = pi.renderInfo.context;
    if (hints_ & HINT_BOUNDING_VOLUME) {
        XoShape* sphere = bounding_[KIND_LIGHT] ? bounding_[KIND_LIGHT].get() : UpdateBoundingVolume(KIND_LIGHT);
        if (!sphere) {
            hints_ &= ~HINT_BOUNDING_VOLUME;
        } else if ((pi.mask & KB_VISUAL) && (hints_ & HINT_DRAW_BOUNDING_VOLUME)) {
            pi.renderInfo.world = &GetWorldTransform();
            sphere->Render(pi.renderInfo);
            return;
        } else if (context) {
            // The flag is cleared in a copy, which leaves the pass's own mask untouched. An answer
            // of 1 drops the light from this pass.
            uint32_t planes = pi.renderInfo.planeMask & ~RenderInfo_t::kInside;
            if (sphere->CheckAgainstFrustum(context->frustum, &GetWorldTransform(), &planes) == 1)
                return;
        }
    }
    if (!context)
        return;
    if (type_ == LIGHT_AMBIENT) {
        context->ambient.r += color_.r;
        context->ambient.g += color_.g;
        context->ambient.b += color_.b;
    } else {
        context->lights.Add(this);
    }
}

// --- objects reached ---

void XoLight::IncludeObject(XoEntity* entity)
{
    if (!entity)
        return;
    if (XoLightingProperty* lighting = LightingOf(entity)) {
        // An exclude list names the lights that do not reach the entity, so including means
        // removal: from an exclude list of A and B, including A leaves B.
        if (lighting->IsExcludeList())
            lighting->DetachLight(this);
        else
            lighting->AttachLight(this);
        return;
    }
    AddLighting(entity)->AttachLight(this);
}

void XoLight::ExcludeObject(XoEntity* entity)
{
    if (!entity)
        return;
    if (XoLightingProperty* lighting = LightingOf(entity)) {
        if (lighting->IsExcludeList())
            lighting->AttachLight(this);
        else
            lighting->DetachLight(this);
        return;
    }
    XoLightingProperty* lighting = AddLighting(entity);
    lighting->SetExcludeList(true);
    lighting->AttachLight(this);
}

void XoLight::DetachObject(XoEntity* entity)
{
    if (!entity)
        return;
    if (XoLightingProperty* lighting = LightingOf(entity))
        lighting->DetachLight(this);
}

// --- lighting on the processor ---

float XoLight::_Illuminate(const Vector3& point, const Vector3& normal, const Vector3& light_position,
                           const Vector3& light_direction) const
{
    // A zero vector has no length to divide by; it is kept as it is and gives 0 in the dot
    // product.
    const Vector3 n = normal.SqrLength() > 0.0f ? normal.Normalized() : normal;
    const Vector3 d = light_direction.SqrLength() > 0.0f ? light_direction.Normalized() : light_direction;
    float intensity = 0.0f;
    if (type_ == LIGHT_DIRECTIONAL) {
        // The surface sees the light from against its direction.
        intensity = -(n ^ d);
        if (intensity < 0.0f)
            return 0.0f;
    }
    const Vector3 offset = point - light_position;
    const float distance = offset.Length();
    // Applies to directional lights too, measured from the light's position.
    if (range_ != 0.0f && range_ < distance)
        return 0.0f;
    if (type_ != LIGHT_DIRECTIONAL) {
        if (distance > 0.0f) {
            const Vector3 v = offset / distance; // from the light to the point
            // Full when the normal faces the light, 0.5 at 60 degrees, and negative for a surface
            // turned away, which gets nothing.
            intensity = -(n ^ v);
            if (intensity < 0.0f)
                return 0.0f;
            if (type_ == LIGHT_SPOT) {
                const float c = d ^ v;
                // Rounding can carry the dot product slightly past 1 or -1, where acos gives NaN,
                // so both ends are handled apart.
                const float angle = c <= -1.0f ? zephTypes::PI_F : (c >= 1.0f ? 0.0f : std::acos(c));
                if (angle >= outer_)
                    return 0.0f;
                // Fades evenly between the two cones: with 0.2 and 0.6, an angle of 0.5 leaves 0.1
                // / 0.4, a quarter. The divisor cannot be zero here, as the angle lies strictly
                // between the two.
                if (angle > inner_)
                    intensity *= (outer_ - angle) / (outer_ - inner_);
            }
        } else {
            // A point at the light itself has no direction to the light.
            intensity = 1.0f;
        }
    }
    const float attenuation = CalcAttenuation(distance);
    // Attenuation may weaken the light but not strengthen it. A factor of 1 or more, or the
    // infinity from a zero divisor at distance 0, leaves the intensity as it is.
    return attenuation < 1.0f ? intensity * attenuation : intensity;
}

float XoLight::Illuminate(const Vector3& point, const Vector3& normal)
{
    if (type_ == LIGHT_OFF)
        return 0.0f;
    if (type_ == LIGHT_AMBIENT)
        return 1.0f;
    const DTransform& world = GetWorldTransform();
    return _Illuminate(point, normal, world.GetPosition(), world.GetDirection());
}

bool XoLight::IlluminateVertexData(const XoMaterialProperty* material, XoVertexData* data, const DTransform* transform)
{
    if (type_ == LIGHT_OFF || !material || !data || data->GetVertexCount() <= 0)
        return false;
    if (type_ == LIGHT_AMBIENT) {
        if (!material->useAmbient)
            return false;
        const DColor c = Times(color_, material->ambient);
        if (Dark(c))
            return false;
        DColorA* colours = ColoursOf(data);
        if (!colours)
            return false;
        for (int32_t i = 0; i < data->GetVertexCount(); ++i) {
            colours[i].r += c.r;
            colours[i].g += c.g;
            colours[i].b += c.b;
        }
        data->MarkAsChanged(VD_COLORS);
        return true;
    }
    const Vector3* positions = data->GetVectors();
    const Vector3* normals = data->GetNormals();
    if (!positions || !normals || !material->useDiffuse)
        return false;
    const DColor c = Times(color_, material->diffuse);
    // Checked before ColoursOf, so a light that adds nothing creates no colours.
    if (Dark(c))
        return false;
    const DTransform& world = GetWorldTransform();
    Vector3 position = world.GetPosition();
    Vector3 direction = world.GetDirection();
    if (transform) {
        // Moves the light once into the data's space instead of moving every vertex and normal
        // into the world.
        position = transform->BackTransformPoint(position);
        direction = transform->BackTransformNormal(direction);
    }
    DColorA* colours = ColoursOf(data);
    if (!colours)
        return false;
    bool lit = false;
    for (int32_t i = 0; i < data->GetVertexCount(); ++i) {
        const float intensity = _Illuminate(positions[i], normals[i], position, direction);
        if (intensity == 0.0f)
            continue;
        // Adds to what is there without an upper limit, so the base colours must be set before the
        // first light, and a channel can pass 1.
        colours[i].r += c.r * intensity;
        colours[i].g += c.g * intensity;
        colours[i].b += c.b * intensity;
        lit = true;
    }
    if (lit)
        data->MarkAsChanged(VD_COLORS);
    return lit;
}

// --- properties and stored form ---

void XoLight::DoAddProperties()
{
    XoEntity::DoAddProperties();
    AddProperty("Color")->_Set(color_.r)->SetCount(3);
    AddProperty("SpecularColor")->_Set(specular_.r)->SetCount(3);
    AddProperty("A0")->_Set(a0_);
    AddProperty("A1")->_Set(a1_);
    AddProperty("A2")->_Set(a2_);
    AddProperty("Size")->_Set(size_);
    AddProperty("Range")->_Set(range_);
    AddProperty("Inner")->_Set(inner_);
    AddProperty("Outer")->_Set(outer_);
    AddPropertyRO("LightID")->_Set(static_cast<const int&>(id_));
}

bool XoLight::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoEntity::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    // ProcessChunk reads the fields in this same order, so a change here needs the same change
    // there and in the size it checks.
    ok = stream->StartChunk(_ID, "Light Data") && ok;
    ok = stream->WriteFloat(size_) && ok;
    ok = stream->WriteVector(AsVector(color_)) && ok;
    ok = stream->WriteVector(AsVector(specular_)) && ok;
    ok = stream->WriteInt(type_) && ok;
    ok = stream->WriteFloat(range_) && ok;
    ok = stream->WriteFloat(inner_) && ok;
    ok = stream->WriteFloat(outer_) && ok;
    ok = stream->WriteFloat(a0_) && ok;
    ok = stream->WriteFloat(a1_) && ok;
    ok = stream->WriteFloat(a2_) && ok;
    return stream->EndChunk() && ok;
}

bool XoLight::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoEntity::ProcessChunk(stream, chunk_id);
    // One int, seven floats and two vectors of three floats make 4 + 28 + 24 = 56 bytes. A chunk
    // that fails the check leaves the light's own settings as they were.
    if (!_ChunkHolds(stream, 56))
        return true;
    size_ = stream->ReadFloat();
    color_ = AsColor(stream->ReadVector());
    specular_ = AsColor(stream->ReadVector());
    type_ = static_cast<lighttype_t>(stream->ReadInt());
    range_ = stream->ReadFloat();
    inner_ = stream->ReadFloat();
    outer_ = stream->ReadFloat();
    a0_ = stream->ReadFloat();
    a1_ = stream->ReadFloat();
    a2_ = stream->ReadFloat();
    Invalidate();
    return true;
}
