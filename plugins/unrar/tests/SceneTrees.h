// A small scene tree for the loading tests, and a text that describes a
// loaded tree (names, classes, transforms) so that two loads can be compared.
#pragma once

#include <cstdio>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/scene/XoGroup.h"

namespace unrartest {

// "house" at (1, 0, 3) with a turned "roof" and a scaled "wall" under it.
inline StrongPtr<XoGroup> HouseTree()
{
    StrongPtr<XoGroup> house = new XoGroup("house");
    house->MoveTo(1, 0, 3);
    auto* roof = new XoGroup("roof", house);
    roof->MoveTo(0, 2.5f, 0);
    roof->GetTransformRef().SetAz(0.75f);
    auto* wall = new XoGroup("wall", house);
    wall->MoveTo(-4, 0, 0.5f);
    wall->ScaleBy(1.5f);
    new XoGroup("window", wall);
    return house;
}

inline std::string Describe(const XoEntity* entity, int depth = 0)
{
    if (!entity)
        return "(none)";
    const zephTypes::DTransform& t = entity->GetTransform();
    const zephTypes::Vector3 p = t.HasPosition() ? t.GetPosition() : zephTypes::Vector3(0, 0, 0);
    // The total matrix: rotation and scaling as the file keeps them.
    const zephTypes::Matrix33& m = t.GetMatrix();
    char line[512];
    std::snprintf(line, sizeof line, "%*s%s %s at (%g %g %g) matrix (%.5f %.5f %.5f / %.5f %.5f %.5f / %.5f %.5f %.5f)\n",
                  depth * 2, "", entity->GetCD()->GetNameText(), entity->GetName() ? entity->GetName() : "", p.x, p.y,
                  p.z, m.m[0].x, m.m[0].y, m.m[0].z, m.m[1].x, m.m[1].y, m.m[1].z, m.m[2].x, m.m[2].y, m.m[2].z);
    std::string out = line;
    if (const auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            out += Describe(group->GetChildNo(i), depth + 1);
    return out;
}

} // namespace unrartest
