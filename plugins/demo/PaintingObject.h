// PaintingObject: one framed picture of the picture board. Pages hang flat
// panels in the scene that show an image inside an optional coloured border
// and an optional three-dimensional frame, and drive them with the
// sub-commands of "PAINTING <name> ...". The record keeps the picture's
// settings; its entity (a multi-material geometry of up to five parts:
// picture, background, frame front, back and sides) is rebuilt by "UPDATE"
// and lives under the pictures' group "_PaintingObjects".
#pragma once

#include <cstdint>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/types/Color.h"
#include "core/types/Vector3.h"
#include "plugins/demo/HxDemo.h"
#include "plugins/demo/XmlDom.h"

class XoGroup;

namespace hxdemo {

class HXDEMO_EXPORT PaintingObject {
public:
    // The vertex data and render states of the five parts.
    enum Part { kPicture, kBackground, kFrameFront, kFrameSides, kFrameBack, kPartCount };

    static constexpr const char* kDefaultPicture = "paintint_default.jpg";
    static constexpr const char* kEmptyFrame = "frame_empty.tga";

    explicit PaintingObject(XoGroup* group = nullptr) : group_(group) {}

    // Runs one sub-command (the text after the name); the reply, or empty.
    std::string Execute(std::string text);
    // Rebuilds the entity from the record.
    void Update();
    // The picture's "Object" element, made in the document.
    XmlDom::Node WriteXml(XmlDom& dom) const;
    // Sets the fields from an "Object" element and rebuilds the entity.
    void ReadXml(XmlDom::Node object);

    // Loads the image through the texture service and keeps its pixel
    // size; false when it cannot be read or exceeds the maximum size.
    bool CheckPicture(const std::string& file);
    // Loads the image through the texture service and keeps its pixel
    // size (0 x 0 without pixels); false, the size unchanged, when there is
    // no texture of it.
    bool ReadPicture(const std::string& file);
    void RetexturePicture();
    void RetextureFrame();
    // The length after which the frame texture repeats; refused (false,
    // one debug line, the old length kept) when it would give the frame
    // texture coordinates that are not finite.
    bool SetFrameRepeat(float length);

    XoVertexData* GetVertexData(Part part) const { return data_[part].get(); }
    XoRenderState* GetRenderState(Part part) const { return states_[part].get(); }
    XoMultiMtlGeometry* GetEntity() const { return entity_.get(); }
    void SetGroup(XoGroup* group) { group_ = group; }

    std::string name;
    int32_t max_size = 512;
    std::string properties;
    float picture_width = 1.0f;
    float picture_height = 1.0f;
    float frame_width = 0.1f;
    float frame_depth = 0.02f;
    float background_width = 0.2f;
    float frame_repeat = 0.2f;
    std::string picture_file = kDefaultPicture;
    std::string frame_file = kEmptyFrame;
    zephTypes::DColor background_colour{1.0f, 1.0f, 1.0f};
    zephTypes::DColor frame_colour{1.0f, 1.0f, 1.0f};
    zephTypes::DColor side_colour{0.0f, 0.0f, 0.0f};
    zephTypes::DColor back_colour{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 position{0.0f, 0.0f, 0.0f};
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float twist = 0.0f;
    bool visible = true;
    int32_t pixel_width = 0;
    int32_t pixel_height = 0;

private:
    void MoveTo(std::string& argument);
    void RotateTo(std::string& argument);
    // Sets the colour of the part's material, when it has one.
    void ApplyColour(Part part, const zephTypes::DColor& colour) const;
    void UpdateGroupVolume() const;

    // Not counted: the demo camera owns the group.
    XoGroup* group_ = nullptr;
    StrongPtr<XoVertexData> data_[kPartCount];
    StrongPtr<XoRenderState> states_[kPartCount];
    StrongPtr<XoMultiMtlGeometry> entity_;
};

// Reads "r g b" (0..255 each) from the front of the argument as a colour
// of 0..1.
HXDEMO_EXPORT zephTypes::DColor NextColour(std::string& argument);

} // namespace hxdemo
