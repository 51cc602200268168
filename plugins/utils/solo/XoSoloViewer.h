// XoSoloViewer: a small scene of its own around one object, so that the
// object can be looked at alone. A root group holds the object (a copy when
// the object sits in a scene, which stays untouched) and, unless the object
// brings its own lighting, three lights; a group at the object's centre (the
// rotator) carries a camera that looks at the object from a distance that
// follows the object's size, and a motion controller (the spinner) turns the
// rotator about its vertical axis. The framework's solo viewer handler owns
// one per view, renders through its camera and steers the rotator, camera
// and spinner directly. 3D thread only.
#pragma once

#include "core/object/StrongPtr.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoMotionController.h"
#include "plugins/utils/ZephUtils.h"

class XoEntity;

ZEPH_CLASS_DESC(XoSoloViewer)

class ZEPHUTILS_EXPORT XoSoloViewer : public XoReferenced {
    ZEPH_DECLARE_CLASS(XoSoloViewer)

    XoSoloViewer() = default;
    XoSoloViewer(const XoSoloViewer&) = delete;
    XoSoloViewer& operator=(const XoSoloViewer&) = delete;
    ~XoSoloViewer() override;

    // Builds the rig around the entity (the previous rig goes first; no
    // entity leaves none): the camera stands size x distance factor back
    // (plus 1 from objects of size 1 and more) from the object's centre,
    // the rotator is raised by `elevation` (radians) and turns at `spin`
    // radians a second (0: the view stands still, the spinner disabled).
    void Init(XoEntity* entity, float distance_factor, float elevation, float spin);

    // The rig's camera, or the fallback when there is no rig.
    XoCamera* GetCamera(XoCamera* fallback = nullptr) const { return camera_ ? camera_.get() : fallback; }
    // The same for a viewer that may be null.
    static XoCamera* GetCamera(const XoSoloViewer* viewer, XoCamera* fallback)
    {
        return viewer ? viewer->GetCamera(fallback) : fallback;
    }
    XoGroup* GetRotator() const { return rotator_.get(); }
    XoGroup* GetRoot() const { return root_.get(); }
    XoMotionController* GetSpinner() const { return spinner_.get(); }
    // The object shown: the copy or the entity itself.
    XoEntity* GetObject() const { return object_; }

private:
    void Release();

    StrongPtr<XoCamera> camera_;
    StrongPtr<XoGroup> rotator_;
    StrongPtr<XoGroup> root_;
    StrongPtr<XoMotionController> spinner_;
    // A child of the root, which holds it.
    XoEntity* object_ = nullptr;
};
