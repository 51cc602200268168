#include "host/view/ViewClicks.h"

#include "core/object/ObjectHandles.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoLODGroup.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "host/guideline/GuidelinePlayer.h"
#include "host/layout/ObjectRegistry.h"

namespace waymark {
namespace {

bool InWorld(const XoEntity* entity, const XoGroup* world)
{
    for (int depth = 0; entity && depth < 4096; ++depth) {
        if (entity == world)
            return true;
        entity = entity->GetParent();
    }
    return false;
}

} // namespace

uint32_t PickedObjectId(HxApplication* application, XoEntity* entity)
{
    HxScene* scene = application ? application->GetScene() : nullptr;
    XoGroup* world = scene ? scene->GetWorld() : nullptr;
    if (!entity || !world || entity == world || !InWorld(entity, world))
        return 0;
    if (zeph_cast<XoLODGroup>(entity))
        return 0;
    // A pick inside a design stands for the whole design.
    ObjectRegistry* registry = &TheObjectRegistry();
    XoEntity* design = FindDesignObject(registry, entity);
    return ObjectIdOf(registry, design ? design : entity);
}

bool ResolveClickedEntity(HxApplication* application, uint32_t handle, uint32_t& objectId)
{
    objectId = PickedObjectId(application, zeph_cast<XoEntity>(zeph_GetObjectByHandle(handle)));
    return objectId != 0;
}

namespace {

// Where the camera sits in its avatar's root: the transforms from the
// camera up to the root, composed (row vectors: a point's place is
// p * rotation + position at each step). False when the camera is not
// below the root.
bool CameraInRoot(const XoEntity* camera, const XoGroup* root, zephTypes::Vector3& position,
                  zephTypes::Matrix33& rotation)
{
    position = zephTypes::Vector3(0, 0, 0);
    rotation = zephTypes::Matrix33::I;
    for (const XoEntity* e = camera; e; e = e->GetParent()) {
        if (e == root)
            return true;
        position = position * e->GetRotation() + e->GetPosition();
        rotation *= e->GetRotation();
    }
    return false;
}

} // namespace

void MoveAvatarTo(HxUser* user, const GuidelineFrame& frame)
{
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    XoGroup* root = puppet ? puppet->GetRoot() : nullptr;
    if (!root)
        return;
    zephTypes::Matrix33 rotation;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotation[row][column] = frame.rotation[row][column];
    zephTypes::Vector3 position(frame.position[0], frame.position[1], frame.position[2]);
    // The frame is where the eye was: the root goes where the camera, above
    // it at the avatar's eye, then stands at the frame.
    zephTypes::Vector3 eye;
    zephTypes::Matrix33 eyeRotation;
    if (CameraInRoot(puppet->GetCamera(), root, eye, eyeRotation)) {
        zephTypes::Matrix33 body = eyeRotation.Transposed();
        body *= rotation;
        rotation = body;
        position = position - eye * rotation;
    }
    root->MoveTo(position.x, position.y, position.z);
    root->SetRotation(rotation);
}

bool AvatarCameraFrame(HxUser* user, GuidelineFrame& frame)
{
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    XoGroup* root = puppet ? puppet->GetRoot() : nullptr;
    if (!root)
        return false;
    // The eye's world place, which MoveAvatarTo puts back.
    zephTypes::Vector3 p = root->GetPosition();
    zephTypes::Matrix33 m = root->GetRotation();
    zephTypes::Vector3 eye;
    zephTypes::Matrix33 eyeRotation;
    if (CameraInRoot(puppet->GetCamera(), root, eye, eyeRotation)) {
        p = eye * m + p;
        eyeRotation *= m;
        m = eyeRotation;
    }
    frame.position[0] = p.x;
    frame.position[1] = p.y;
    frame.position[2] = p.z;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            frame.rotation[row][column] = m[row][column];
    return true;
}

} // namespace waymark
