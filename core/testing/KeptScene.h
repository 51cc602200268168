// A scene for tests that draw frames with and without what groups keep of
// their children (DKeptChildren) and compare the calls. It holds a node of
// every kind the process pass treats apart from a plain geometry leaf (a
// level-of-detail group, an instance, a billboard group, a controlled leaf,
// a blended leaf, a leaf of several vertex data, one without volume, leaves
// sharing vertex data, sphere and box volumes, a light), and a script of
// changes to it: camera motion, level switches, moves, turns and scales of
// leaves and groups, render-state and property changes, hide and show,
// leaves added, removed, swapped and moved to another parent, vertex data
// and volumes changed in place, a lock, a visibility checker, a camera that
// looks away long enough for a target to let go of what it kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoMaterialProperty.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"

class XoGeometry;
class XoLODGroup;
class XoMotionController;
class XoVisibilityChecker;

namespace zeph::testing {

class KeptScene {
public:
    // One step of the script: `apply` runs before each of its frames.
    struct Step {
        std::string name;
        std::function<void(KeptScene&)> apply;
        int frames = 1;
    };

    KeptScene();
    ~KeptScene();
    KeptScene(const KeptScene&) = delete;
    KeptScene& operator=(const KeptScene&) = delete;

    XoGroup* Root() const { return root_.get(); }
    XoCamera* Camera() const { return camera_; }
    // The level the level-of-detail group drew last.
    int32_t LastLevel() const;
    static std::vector<Step> Script();

private:
    XoGeometry* Box(const char* name, XoGroup* parent, float x, float y, float z);

    StrongPtr<XoGroup> root_;
    XoCamera* camera_ = nullptr;
    XoGroup* field_ = nullptr;
    XoGroup* mover_ = nullptr;
    XoLODGroup* lod_ = nullptr;
    XoGeometry* spinner_ = nullptr;
    StrongPtr<XoMotionController> spin_;
    StrongPtr<XoMaterialProperty> field_material_;
    StrongPtr<XoRenderFlagsProperty> field_flags_;
    StrongPtr<XoVisibilityChecker> veto_;
    std::vector<XoGeometry*> boxes_;
    int32_t added_ = 0;
};

// Empty when the two lists of calls are equal, else where they first differ:
// "<what> <index>:" and the two entries.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b,
                            const char* what);

} // namespace zeph::testing
