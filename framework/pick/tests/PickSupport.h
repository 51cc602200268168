// Scenes for the pick information and selection tests: the scripted
// session's camera stands at (0, 0, -10) and looks along +z with a
// horizontal field of view of 60 degrees on a 4:3 surface; squares face it.
#pragma once

#include <cmath>
#include <string>

#include "core/scene/XoGroup.h"
#include "core/types/Vector3.h"
#include "framework/user/tests/PickScene.h"

namespace picktest {

inline const float kTan30 = std::tan(30.0f * 3.14159265358979f / 180.0f);

// The mouse position at which the camera sees the world point.
inline float MouseX(const zephTypes::Vector3& p) { return p.x / ((p.z + 10.0f) * kTan30); }
inline float MouseY(const zephTypes::Vector3& p) { return p.y / ((p.z + 10.0f) * kTan30 * 0.75f); }
// The script line that puts the mouse there.
inline std::string MouseAt(const zephTypes::Vector3& p)
{
    return "mouse " + std::to_string(MouseX(p)) + " " + std::to_string(MouseY(p));
}

// An object as scene files make them: a group holding a square that passes
// picks on to it.
inline XoGroup* Object(XoGroup* parent, const char* name, const zephTypes::Vector3& at, float half,
                       zephTypes::DColorA colour = {1.0f, 1.0f, 1.0f, 1.0f})
{
    auto* group = new XoGroup(name, parent);
    group->MoveTo(at);
    XoGeometry* face = Square(group, (std::string(name) + " face").c_str(), half, colour);
    face->SetHint(0x80);
    group->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    return group;
}

} // namespace picktest
