// The drawing leaves of the process pass. XoVisual is an entity that draws
// itself with its render state, or else its material, and can turn towards
// the camera as a billboard; XoDrawable is a visual that draws a shape;
// XoShapeDrawer draws a shape with its render state only. A leaf is visual
// (kind 0) only while it has something to draw.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/StrongPtr.h"
#include "core/scene/XoEntity.h"

class XoMaterial;

// Billboard modes of a visual.
enum billboard_t : int32_t {
    BILLBOARD_NONE = 0,
    // Turns about the world vertical towards the camera's position.
    BILLBOARD_VERTICAL = 1,
    // Faces against the camera's viewing direction.
    BILLBOARD_SCREEN = 2,
    // Take the camera's axes.
    BILLBOARD_CAMERA = 3,
    BILLBOARD_CAMERA2 = 4,
    // Looks at the camera's position.
    BILLBOARD_LOOK_AT = 5,
};

ZEPH_CLASS_DESC(XoVisual)

class ZEPH_EXPORT XoVisual : public XoEntity {
    ZEPH_DECLARE_CLASS(XoVisual)

    // "Visual Data"; the class id itself carries the material of older files.
    static constexpr uint32_t kVisualDataChunk = _ID + 1;
    static constexpr uint32_t kLegacyMaterialChunk = _ID;

    // A visual node without material or billboard.
    explicit XoVisual(const char* name = nullptr, XoGroup* parent = nullptr);
    XoVisual(const XoVisual& src);
    ~XoVisual() override;

    // Draws the node with the info's world transform and render state.
    virtual void Render(RenderInfo_t& ri, XoMaterial* material) = 0;

    void Process(ProcessInfo_t& pi) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    XoMaterial* GetMaterial() const { return material_.get(); }
    void SetMaterial(XoMaterial* material);
    billboard_t GetBillBoardType() const { return billboard_; }
    // 0 drops the billboard transform; any other type makes one.
    void SetBillBoardType(billboard_t type);
    const zephTypes::DTransform* GetBillBoardTransform() const { return billboard_transform_.get(); }
    // Turns the billboard transform towards the info's camera and makes it
    // the transform the node is drawn with.
    void UpdateBillBoard(RenderInfo_t& ri);

protected:
    void DoAddProperties() override;

    StrongPtr<XoMaterial> material_;
    billboard_t billboard_ = BILLBOARD_NONE;
    std::unique_ptr<zephTypes::DTransform> billboard_transform_;
};

ZEPH_CLASS_DESC(XoDrawable)

class ZEPH_EXPORT XoDrawable : public XoVisual {
    ZEPH_DECLARE_CLASS(XoDrawable)

    // "Drawable Rendershape"; the class id itself is the older form with a
    // material after the shape.
    static constexpr uint32_t kRenderShapeChunk = _ID + 1;
    static constexpr uint32_t kLegacyShapeChunk = _ID;

    // Not visual until it has a shape.
    explicit XoDrawable(const char* name = nullptr, XoGroup* parent = nullptr);
    XoDrawable(const XoDrawable& src);
    ~XoDrawable() override;

    XoEntity* Copy() const override;
    void Render(RenderInfo_t& ri, XoMaterial* material) override;
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    XoShape* GetShape() const { return shape_.get(); }
    void SetShape(XoShape* shape);

protected:
    void DoAddProperties() override;

private:
    StrongPtr<XoShape> shape_;
};

ZEPH_CLASS_DESC(XoShapeDrawer)

class ZEPH_EXPORT XoShapeDrawer : public XoEntity {
    ZEPH_DECLARE_CLASS(XoShapeDrawer)

    // "Drawable Rendershape".
    static constexpr uint32_t kRenderShapeChunk = _ID;

    explicit XoShapeDrawer(const char* name = nullptr, XoGroup* parent = nullptr);
    XoShapeDrawer(const XoShapeDrawer& src);
    ~XoShapeDrawer() override;

    XoEntity* Copy() const override;
    void Process(ProcessInfo_t& pi) override;
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    XoShape* GetShape() const { return shape_.get(); }
    void SetShape(XoShape* shape);

protected:
    void DoAddProperties() override;

private:
    StrongPtr<XoShape> shape_;
};
