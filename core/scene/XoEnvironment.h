// Environments describe the medium in a region of the scene: fog, density
// and viscosity, gravity, wind and ambient light. The region is the entity's
// kind-2 bounding volume; one without a volume holds every point. They
// register with the engine when made, which keeps their world space current
// and answers which one holds a point. XoEnvironment asks every value with
// a position so that a subclass may vary it in space; XoStaticEnvironment
// holds one value of each.
#pragma once

#include <cstdint>

#include "core/scene/XoEntity.h"
#include "core/types/Color.h"
#include "core/types/Vector3.h"

// Fog types: 0 none, 1 on; the render device gives further values meaning.
enum fogtype_t : int32_t {
    FOG_NONE = 0,
    FOG_ON = 1,
};

ZEPH_CLASS_DESC(XoEnvironment)

class ZEPH_EXPORT XoEnvironment : public XoEntity {
    ZEPH_DECLARE_CLASS(XoEnvironment)

    // Registered with the engine from the start.
    explicit XoEnvironment(const char* name = nullptr, XoGroup* parent = nullptr);
    ~XoEnvironment() override;

    // The values at a position (null: anywhere).
    virtual float GetFogRange(const zephTypes::Vector3* position) = 0;
    virtual float GetFogDensity(const zephTypes::Vector3* position) = 0;
    virtual zephTypes::Color32 GetFogColor(const zephTypes::Vector3* position) = 0;
    virtual fogtype_t GetFogType() = 0;
    virtual float GetDensity(const zephTypes::Vector3* position) = 0;
    virtual float GetViscosity(const zephTypes::Vector3* position) = 0;
    virtual zephTypes::Vector3 GetGravity(const zephTypes::Vector3* position) = 0;
    virtual bool HasGravity() = 0;
    virtual zephTypes::Vector3 GetWind(const zephTypes::Vector3* position) = 0;
    virtual bool HasWind() = 0;
    virtual zephTypes::DColor GetAmbientLight(const zephTypes::Vector3* position) = 0;

    bool DoRegisterWithService() override;
    bool DoUnregisterWithService() override;

    void SetVolume(XoShape* shape) { UseBoundingVolume(shape, KIND_LIGHT); }
    XoShape* GetVolume() const { return GetBoundingVolume(KIND_LIGHT); }
};

ZEPH_CLASS_DESC(XoStaticEnvironment)

class ZEPH_EXPORT XoStaticEnvironment : public XoEnvironment {
    ZEPH_DECLARE_CLASS(XoStaticEnvironment)

    // "Environment Data".
    static constexpr uint32_t kEnvironmentDataChunk = _ID;
    static constexpr float kAirDensity = 1.2023062f;
    static constexpr float kEarthGravity = -9.80665f;

    explicit XoStaticEnvironment(const char* name = nullptr, XoGroup* parent = nullptr);

    float GetFogRange(const zephTypes::Vector3*) override { return fog_range_; }
    float GetFogDensity(const zephTypes::Vector3*) override { return fog_density_; }
    zephTypes::Color32 GetFogColor(const zephTypes::Vector3*) override { return fog_color_; }
    fogtype_t GetFogType() override { return static_cast<fogtype_t>(fog_type_); }
    float GetDensity(const zephTypes::Vector3*) override { return density_; }
    float GetViscosity(const zephTypes::Vector3*) override { return viscosity_; }
    zephTypes::Vector3 GetGravity(const zephTypes::Vector3*) override { return gravity_; }
    bool HasGravity() override { return has_gravity_; }
    zephTypes::Vector3 GetWind(const zephTypes::Vector3*) override { return wind_; }
    bool HasWind() override { return has_wind_; }
    zephTypes::DColor GetAmbientLight(const zephTypes::Vector3*) override { return ambient_; }

    void SetFogRange(float range) { fog_range_ = range; }
    // Below 1e-5 the fog goes off; otherwise at most 1, and an absent fog
    // type becomes 1.
    void SetFogDensity(float density);
    void SetFogColor(zephTypes::Color32 color) { fog_color_ = color; }
    void SetFogType(fogtype_t type) { fog_type_ = type; }
    void SetViscosity(float viscosity) { viscosity_ = viscosity; }
    void SetAmbientLight(const zephTypes::DColor& color) { ambient_ = color; }
    // A vector below 2^-16 in every component counts as none.
    void SetGravity(const zephTypes::Vector3& gravity);
    void SetWind(const zephTypes::Vector3& wind);
    void SetDensity(float density) { density_ = density; }
    // The ideal-gas density in kg/m^3 of a gas of the molar mass (g/mol) at
    // the pressure (bar) and temperature (K).
    void SetDensityAsGas(float molar_mass, float pressure, float temperature);

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    void DoAddProperties() override;

private:
    float fog_density_ = 0.0f;
    float fog_range_ = 3.4028235e38f;
    // Bytes 0xFF, 0xF0, 0xE0 and an opaque alpha.
    zephTypes::Color32 fog_color_{0xFFE0F0FFu};
    int32_t fog_type_ = FOG_NONE;
    float density_ = kAirDensity;
    float viscosity_ = 1.0f;
    zephTypes::Vector3 gravity_{0.0f, kEarthGravity, 0.0f};
    bool has_gravity_ = true;
    zephTypes::Vector3 wind_{0.0f, 0.0f, 0.0f};
    bool has_wind_ = false;
    zephTypes::DColor ambient_{0.3f, 0.3f, 0.3f};
};
