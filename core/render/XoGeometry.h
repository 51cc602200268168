// Geometry entities: the scene leaves that draw vertex data. XoGeometry
// holds a list of vertex data that it hands, one by one, to the render
// target with its own render state pushed on the pass's state stack; it
// builds its bounding volume from its vertices, answers ray picks against
// its triangles and can bake lighting into its vertex colours.
// XoMultiMtlGeometry adds one render state per vertex data, so that one
// entity draws parts with different materials; 3D text builds on it.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoEntity.h"

class XoLight;
class XoMaterialProperty;

ZEPH_CLASS_DESC(XoGeometry)

class ZEPH_EXPORT XoGeometry : public XoEntity {
    ZEPH_DECLARE_CLASS(XoGeometry)

    static constexpr uint32_t kDataChunk = _ID;

    explicit XoGeometry(const char* name = nullptr, XoGroup* parent = nullptr);
    // The entity part copied; the vertex data shared.
    XoGeometry(const XoGeometry& src);
    ~XoGeometry() override;

    XoEntity* Copy() const override { return new XoGeometry(*this); }
    void Process(ProcessInfo_t& pi) override;
    // Kind 0: a sphere or a box (when the sphere holds more than twice the
    // box's volume) around the vertices; the visibility hint for more than
    // four vertices. Kinds 1 to 7: the slot; others null.
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Lights the vertex colours on the processor with the node's effective
    // material: each vertex data (a private copy of one without colours)
    // gets the material's emissive colour and alpha, then each light's
    // share. True when some light lit something.
    virtual bool Illuminate(XoLight** lights, int32_t count);

    // Appends the vertex data (one reference); its index, -1 for null.
    int32_t Add(XoVertexData* data);
    int32_t GetVertexDataCount() const { return parts_.Count(); }
    // Null for an empty entry and outside the list.
    XoVertexData* GetVertexDataNo(int32_t i) const { return parts_.GetNo(i); }

    // An occluder is of the occluder kind alone: not drawn, not picked.
    void SetOccluder(bool on);

protected:
    // The render state a part is picked with; the node's own here.
    virtual XoRenderState* PartState(int32_t i) const;
    // The effective material of the own state with the part's state on top
    // (null without); a part without material is not lit.
    virtual StrongPtr<XoMaterialProperty> PartMaterial(int32_t i) const;
    // Sets the part's colours to the material's base and adds the lights.
    bool LightPart(int32_t i, const XoMaterialProperty* material, XoLight** lights, int32_t count);
    void DrawPart(const RenderInfo_t& info, int32_t i, XoRenderState* state) const;
    // Ray test of these parts (the drawn ones) after the entity's own test;
    // records the nearest hit with the part's render state.
    bool PickParts(DTreePicker& picker, const zephTypes::Line3& line, const ArrayStrong<XoVertexData>& parts);

    ArrayStrong<XoVertexData> parts_{16};
};

ZEPH_CLASS_DESC(XoMultiMtlGeometry)

class ZEPH_EXPORT XoMultiMtlGeometry : public XoGeometry {
    ZEPH_DECLARE_CLASS(XoMultiMtlGeometry)

    static constexpr uint32_t kStatesChunk = _ID;

    explicit XoMultiMtlGeometry(const char* name = nullptr, XoGroup* parent = nullptr);
    // Both lists' objects shared.
    XoMultiMtlGeometry(const XoMultiMtlGeometry& src);
    ~XoMultiMtlGeometry() override;

    XoEntity* Copy() const override { return new XoMultiMtlGeometry(*this); }
    void Process(ProcessInfo_t& pi) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    bool Illuminate(XoLight** lights, int32_t count) override;

    // Appends the vertex data with its render state (may be null); its
    // index, -1 for null vertex data.
    int32_t Add(XoVertexData* data, XoRenderState* state);
    using XoGeometry::Add;
    // Null for a missing or empty entry.
    XoRenderState* GetRenderStateNo(int32_t i) const { return states_.GetNo(i); }
    // The part's render state (null for none); nothing outside the list.
    void SetRenderStateNo(int32_t i, XoRenderState* state);
    int32_t GetRenderStateCount() const { return states_.Count(); }

protected:
    XoRenderState* PartState(int32_t i) const override;
    StrongPtr<XoMaterialProperty> PartMaterial(int32_t i) const override;
    // Empties both lists.
    void ClearParts();

    ArrayStrong<XoRenderState> states_{16};
};
