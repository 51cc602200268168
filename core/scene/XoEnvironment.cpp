/*
 * Holds fog, density, viscosity, gravity, wind and ambient light as a scene entity, and enters
 * such entities in the engine's environment list. The base class looks after the list, adding the
 * object during construction and removing it on destruction, while the derived class carries the
 * values. Its setters keep dependent state in step: the fog type follows the fog density, and the
 * gravity and wind flags follow their vectors. Writing and reading the data chunk share one fixed
 * field order, so both must change together.
 */
#include "core/scene/XoEnvironment.h"

#include <bit>

#include "core/kernel/ZephEngine.h"
#include "core/stream/XoStream.h"

using zephTypes::Vector3;

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoEnvironment, XoEntity, "Environment", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoStaticEnvironment, XoEnvironment, "Standard Environment", "zeph 3D")

namespace {
// Every component's magnitude below 2^-16.
bool Negligible(const Vector3& v)
{
    // Only the exponent bits are compared, so the sign drops out, and infinities and NaN count as
    // not negligible. 2^-16 gives 0x37800000 and is rejected; anything smaller gives at most
    // 0x37000000.
    for (int i = 0; i < 3; ++i)
        if ((std::bit_cast<uint32_t>(v[i]) & 0x7F800000u) > 0x37000000u)
            return false;
    return true;
}
} // namespace

// ---- XoEnvironment -------------------------------------------------------------

XoEnvironment::XoEnvironment(const char* name, XoGroup* parent) : XoEntity(name, parent)
{
    // At this point a derived object's own members are not yet constructed and its overrides are
    // not reached, so registration must not depend on either.
    if (!IsRegistered())
        SetRegisteredFlag(DoRegisterWithService());
}

XoEnvironment::~XoEnvironment()
{
    // Deletion unregisters; an environment destroyed another way must not
    // stay in the engine's list either.
    if (IsRegistered())
        DoUnregisterWithService();
}

bool XoEnvironment::DoRegisterWithService()
{
    zeph_AddEnvironment(this);
    return true;
}

bool XoEnvironment::DoUnregisterWithService()
{
    zeph_RemoveEnvironment(this);
    return true;
}

// ---- XoStaticEnvironment -------------------------------------------------------

XoStaticEnvironment::XoStaticEnvironment(const char* name, XoGroup* parent) : XoEnvironment(name, parent) {}

void XoStaticEnvironment::SetFogDensity(float density)
{
    // Negative densities also end up here. The previous type is lost, so a later density of 1e-5
    // or more comes back as FOG_ON.
    if (density < 1e-5f) {
        fog_density_ = 0.0f;
        fog_type_ = FOG_NONE;
        return;
    }
    // Capped at 1, so 3.0 is stored as 1.0; a type other than FOG_NONE is kept.
    fog_density_ = density > 1.0f ? 1.0f : density;
    if (fog_type_ == FOG_NONE)
        fog_type_ = FOG_ON;
}

void XoStaticEnvironment::SetGravity(const Vector3& gravity)
{
    // The vector is stored unchanged even when the flag calls it negligible.
    gravity_ = gravity;
    has_gravity_ = !Negligible(gravity);
}

void XoStaticEnvironment::SetWind(const Vector3& wind)
{
    wind_ = wind;
    has_wind_ = !Negligible(wind);
}

void XoStaticEnvironment::SetDensityAsGas(float molar_mass, float pressure, float temperature)
{
    // Universal gas constant, J / (mol K).
    constexpr double kGasConstant = 8.31451;
    // Ideal gas law, pM / (RT), with pressure in bar, molar mass in g/mol and temperature in
    // kelvin, which must be above zero. For 28.97, 1 and 293.15 this is 2897 / 2437.4, about 1.19
    // kg/m3.
    density_ = static_cast<float>(pressure * 100000.0 * (molar_mass * 0.001) / (temperature * kGasConstant));
}

void XoStaticEnvironment::DoAddProperties()
{
    XoEnvironment::DoAddProperties();
    AddProperty("FogDensity", &XoStaticEnvironment::_CD)->_Set(fog_density_);
    AddProperty("FogRange", &XoStaticEnvironment::_CD)->_Set(fog_range_);
    AddProperty("FogColor", &XoStaticEnvironment::_CD)->_SetDWord(fog_color_.argb);
    AddProperty("(int&)FogType", &XoStaticEnvironment::_CD)->_Set(fog_type_);
    AddProperty("Density", &XoStaticEnvironment::_CD)->_Set(density_);
    AddProperty("Viscosity", &XoStaticEnvironment::_CD)->_Set(viscosity_);
    AddProperty("Gravity.y", &XoStaticEnvironment::_CD)->_Set(gravity_.y);
    AddProperty("Has_Gravity", &XoStaticEnvironment::_CD)->_Set(has_gravity_);
    AddProperty("Wind", &XoStaticEnvironment::_CD)->_Set(wind_.x)->SetCount(3);
    AddProperty("Has_Wind", &XoStaticEnvironment::_CD)->_Set(has_wind_);
    AddProperty("Ambient", &XoStaticEnvironment::_CD)->_Set(ambient_.r)->SetCount(3);
}

bool XoStaticEnvironment::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoEnvironment::WriteToStream(stream, flags);
    // Without bit 2 in the flags only the base class's part is written, which still counts as
    // success.
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kEnvironmentDataChunk, "Environment Data"))
        return false;
    stream->WriteFloat(fog_range_);
    stream->WriteFloat(fog_density_);
    stream->WriteInt(static_cast<int32_t>(fog_color_.argb));
    stream->WriteInt(fog_type_);
    stream->WriteFloat(density_);
    stream->WriteFloat(viscosity_);
    stream->WriteVector(gravity_);
    stream->WriteInt(has_gravity_ ? 1 : 0);
    stream->WriteVector(wind_);
    stream->WriteInt(has_wind_ ? 1 : 0);
    stream->WriteVector(Vector3(ambient_.r, ambient_.g, ambient_.b));
    stream->EndChunk();
    return true;
}

bool XoStaticEnvironment::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kEnvironmentDataChunk)
        return XoEnvironment::ProcessChunk(stream, chunk_id);
    // Eleven fields: 68 bytes.
    if (!_ChunkHolds(stream, 68))
        return true;
    // A chunk that fails the size check leaves every field as it was.
    fog_range_ = stream->ReadFloat();
    fog_density_ = stream->ReadFloat();
    fog_color_ = static_cast<uint32_t>(stream->ReadInt());
    fog_type_ = stream->ReadInt();
    density_ = stream->ReadFloat();
    viscosity_ = stream->ReadFloat();
    gravity_ = stream->ReadVector();
    // The flag comes from the stream and is not derived again from the vector.
    has_gravity_ = stream->ReadInt() != 0;
    wind_ = stream->ReadVector();
    has_wind_ = stream->ReadInt() != 0;
    const Vector3 ambient = stream->ReadVector();
    ambient_ = zephTypes::DColor(ambient.x, ambient.y, ambient.z);
    Invalidate();
    return true;
}
