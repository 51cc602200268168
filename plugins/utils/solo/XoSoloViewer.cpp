/*
 * Builds a private scene tree for looking at one object and takes it down again. Init drops the
 * old rig, picks the entity or a copy of it, hangs a camera under a rotator under a root, and then
 * fits the rotator's place, the camera's distance and the clipping to the object's bounding box.
 * The object has to be reset before it is measured, and its own render state decides at the end
 * whether the rig adds lights.
 */
#include "plugins/utils/solo/XoSoloViewer.h"

#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoShape.h"
#include "core/types/Numeric.h"

ZEPHUTILS_IMPLEMENT_CLASS(XoSoloViewer, XoReferenced, "Object SoloViewer", "zephUtils")

using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

// The rig's lights when the object brings none: a key light from above, a
// dimmer fill light from below and a little ambient light.
struct RigLight {
    lighttype_t type;
    Vector3 direction;
    float value;
};
constexpr RigLight kRigLights[] = {
    {LIGHT_DIRECTIONAL, Vector3(0.431f, -0.765f, 0.478f), 1.0f},
    {LIGHT_DIRECTIONAL, Vector3(-0.464f, 0.721f, -0.515f), 0.94f},
    {LIGHT_AMBIENT, Vector3(), 0.25f},
};

// A lighting property that lists no light still counts, so such an object gets none of the rig's
// lights.
bool HasOwnLighting(const XoEntity* object)
{
    const XoRenderState* state = object->GetRenderState();
    return state && state->FindRenderProperty(&XoLightingProperty::_CD) != nullptr;
}

} // namespace

XoSoloViewer::~XoSoloViewer() { Release(); }

void XoSoloViewer::Release()
{
    object_ = nullptr;
    spinner_ = nullptr;
    root_ = nullptr;
    rotator_ = nullptr;
    camera_ = nullptr;
}

void XoSoloViewer::Init(XoEntity* entity, float distance_factor, float elevation, float spin)
{
    // Must come before the parent test below: a free object shown by the old rig still has that
    // rig's root as its parent and would be copied.
    Release();
    if (!entity)
        return;

    // An object in a scene is shown as a copy taken out of it, so the scene
    // keeps what it had; a free object is shown itself.
    StrongPtr<XoEntity> object = entity;
    if (entity->GetParent()) {
        object = entity->Copy();
        if (!object)
            return;
        object->RemoveFromWorld(0);
    }

    root_ = new XoGroup("SoloViewer Root");
    rotator_ = new XoGroup("SoloViewer CamRotator", root_.get());
    camera_ = new XoCamera("SoloViewer RotatorCam", rotator_.get());

    spinner_ = new XoMotionController;
    rotator_->SetController(spinner_.get());
    // A standing view gets a speed too, so enabling the spinner later turns it at 1 radian a
    // second.
    if (zephTypes::_feqz(spin)) {
        spinner_->SetAngVel(Vector3(0.0f, -1.0f, 0.0f));
    } else {
        spinner_->SetAngVel(Vector3(0.0f, -spin, 0.0f));
        spinner_->Enable();
    }

    object->ResetTransform();
    float size = 10.0f;
    if (XoShape* volume = object->CreateBoundingVolume(XoProcess::KIND_VISUAL)) {
        StrongPtr<XoBox> box = volume->GetBoundingBox();
        if (box) {
            // Half the box's diagonal: half extents of 3, 4 and 0 give 5.
            size = box->GetHalfDimensions().Length();
            if (size > 0.0f) {
                // Brings the world transform up to date with the reset above, so that the centre
                // is not taken at the object's former place.
                object->UpdateWorldSpace();
                rotator_->MoveTo(object->GetWorldTransform().TransformPoint(box->GetPivot()));
            }
        }
    }
    object->SetParent(root_.get());
    object_ = object.get();

    camera_->MoveBack(size < 1.0f ? size * distance_factor : size * distance_factor + 1.0f);
    rotator_->SetEl(elevation);
    camera_->SetFarDist(size * 100.0f);
    camera_->SetNearDist(size * 0.01f);

    if (!HasOwnLighting(object_)) {
        for (const RigLight& rig : kRigLights) {
            auto* light = new XoLight(nullptr, root_.get());
            light->SetType(rig.type);
            if (rig.type != LIGHT_AMBIENT)
                light->SetDirection(rig.direction);
            light->SetColor(DColor(rig.value, rig.value, rig.value));
            // Including the root puts the lighting property there, and the object's render state
            // stays as it was.
            light->IncludeObject(root_.get());
        }
    }
}
