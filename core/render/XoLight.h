// XoLight: a scene entity that lights other entities. In a render pass a
// light that is on and whose range sphere is in view is collected: an
// ambient light adds its colour to the pass's ambient sum, any other joins
// the pass's light list, which the render device turns into device lights.
// Which objects a light reaches is kept in the lighting properties of their
// render states (IncludeObject, ExcludeObject, DetachObject). The light also
// lights points and vertex data on the processor, for geometry that bakes
// lighting into its vertex colours.
//
// The direction D of a light is its world transform's direction: the way
// the light travels. The surface sees it from -D, as the OpenGL device's
// light position (-D, 0) says; a point or spot light is seen from the
// light's position, and a spot's cone is measured around D.
#pragma once

#include <cstdint>

#include "core/scene/XoEntity.h"
#include "core/types/Color.h"
#include "core/types/IDBroker.h"

class XoMaterialProperty;
class XoVertexData;

enum lighttype_t : int32_t {
    LIGHT_OFF = 0,
    LIGHT_DIRECTIONAL = 1,
    LIGHT_POINT = 2,
    LIGHT_SPOT = 3,
    LIGHT_AMBIENT = 4,
};

ZEPH_CLASS_DESC(XoLight)

class ZEPH_EXPORT XoLight : public XoEntity {
    ZEPH_DECLARE_CLASS(XoLight)

    // Ranges above this mean no limit.
    static constexpr double kNoLimit = 1.84e19;

    explicit XoLight(const char* name = nullptr, XoGroup* parent = nullptr);
    // The entity part, colours, size, type, range, cone and attenuation; no id.
    XoLight(const XoLight& src);
    ~XoLight() override;

    XoEntity* Copy() const override { return new XoLight(*this); }
    // Kind 2 (the lights' visibility): a sphere of the range for a point or
    // spot light with a range; none for the others. Other kinds: the slot.
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    void Process(ProcessInfo_t& pi) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    lighttype_t GetType() const { return type_; }
    void SetType(lighttype_t type);
    double GetRange() const { return range_; }
    // 0 is no limit.
    void SetRange(float range);
    // The light falls to 10 % at the range, linearly or with its square. A
    // range of 0 would give an infinite attenuation: it is refused (false,
    // nothing changes).
    bool SetRangeInv(float range);
    bool SetRangeInvSquare(float range);
    void SetAttenuation(float a0, float a1, float a2);
    void GetAttenuation(float& a0, float& a1, float& a2) const;
    float CalcAttenuation(float distance) const;
    // Inner becomes the smaller angle, outer the larger (radians).
    void SetCone(float first, float second);
    void GetCone(float& inner, float& outer) const;
    // Both the colour and the specular colour.
    void SetColor(const zephTypes::DColor& color);
    const zephTypes::DColor& GetColor() const { return color_; }
    void SetSpecularColor(const zephTypes::DColor& color);
    const zephTypes::DColor& GetSpecularColor() const { return specular_; }
    float GetSize() const { return size_; }
    void SetSize(float size) { size_ = size; }

    int32_t RequestID();
    int32_t GetID() const { return id_; }

    // The entity's lighting property: this light reaches it (include), does
    // not (exclude), or is taken off its list (detach). Without one, the
    // entity gets a copy of its render state with a new lighting property.
    void IncludeObject(XoEntity* entity);
    void ExcludeObject(XoEntity* entity);
    void DetachObject(XoEntity* entity);

    // Intensity (0 to 1 unless attenuation is above 1) at a world point with
    // the given normal: 0 for a light that is off, 1 for an ambient light.
    float Illuminate(const zephTypes::Vector3& point, const zephTypes::Vector3& normal);
    // The same with the light's position and direction given, all in one space.
    float _Illuminate(const zephTypes::Vector3& point, const zephTypes::Vector3& normal,
                      const zephTypes::Vector3& light_position, const zephTypes::Vector3& light_direction) const;
    // Adds this light's contribution to the vertex colours; `transform`
    // (may be null) takes the vertex data to world space. True when some
    // vertex received light.
    bool IlluminateVertexData(const XoMaterialProperty* material, XoVertexData* data,
                              const zephTypes::DTransform* transform);

    static constinit zephTypes::IDBroker light_ids;

protected:
    void DoAddProperties() override;

private:
    zephTypes::DColor color_{1.0f, 1.0f, 1.0f};
    zephTypes::DColor specular_{1.0f, 1.0f, 1.0f};
    float a0_ = 1.0f;
    float a1_ = 0.0f;
    float a2_ = 0.0f;
    float size_ = 1.0f;
    lighttype_t type_ = LIGHT_DIRECTIONAL;
    float range_ = 0.0f;
    float inner_ = 0.7853982f;
    float outer_ = 0.7853982f;
    int32_t id_ = -1;
};
