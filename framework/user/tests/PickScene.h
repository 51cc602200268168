// Small scenes for the picking tests: flat squares facing a camera that
// looks along +z, and a group that counts the walks of the picker through
// it.
#pragma once

#include <cstdint>

#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoGroup.h"
#include "core/types/Color.h"
#include "core/types/Vector3.h"

namespace picktest {

// A square of side 2 * half in the entity's x-y plane, its front towards -z
// (corners counter-clockwise as a camera looking along +z sees them).
inline XoGeometry* Square(XoGroup* parent, const char* name, float half,
                          zephTypes::DColorA colour = {1.0f, 1.0f, 1.0f, 1.0f})
{
    auto* square = new XoGeometry(name, parent);
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(4);
    zephTypes::Vector3* corner = data->GetVectors();
    corner[0] = zephTypes::Vector3(-half, half, 0.0f);
    corner[1] = zephTypes::Vector3(half, half, 0.0f);
    corner[2] = zephTypes::Vector3(half, -half, 0.0f);
    corner[3] = zephTypes::Vector3(-half, -half, 0.0f);
    static constexpr uint16_t kTriangles[6] = {0, 3, 2, 0, 2, 1};
    uint16_t* index = data->CreateIndices(6);
    for (int i = 0; i < 6; ++i)
        index[i] = kTriangles[i];
    data->SetGeomType(VD_GEOM_TRIANGLES);
    data->CreateColors();
    data->SetColors(colour);
    square->Add(data);
    square->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    return square;
}

// Counts how often a pick walks into it.
class CountingGroup : public XoGroup {
public:
    explicit CountingGroup(const char* name, XoGroup* parent = nullptr) : XoGroup(name, parent) {}
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override
    {
        ++walks;
        return XoGroup::CheckWithRay(picker, line);
    }
    int32_t walks = 0;
};

} // namespace picktest
