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

bool ResolveClickedEntity(HxApplication* application, uint32_t handle, uint32_t& objectId)
{
    objectId = 0;
    HxScene* scene = application ? application->GetScene() : nullptr;
    XoGroup* world = scene ? scene->GetWorld() : nullptr;
    auto* entity = zeph_cast<XoEntity>(zeph_GetObjectByHandle(handle));
    if (!entity || !world || entity == world || !InWorld(entity, world))
        return false;
    if (zeph_cast<XoLODGroup>(entity))
        return false;
    // A pick inside a design stands for the whole design.
    ObjectRegistry* registry = &TheObjectRegistry();
    XoEntity* design = FindDesignObject(registry, entity);
    objectId = ObjectIdOf(registry, design ? design : entity);
    return objectId != 0;
}

void MoveAvatarTo(HxUser* user, const GuidelineFrame& frame)
{
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    XoGroup* root = puppet ? puppet->GetRoot() : nullptr;
    if (!root)
        return;
    root->MoveTo(frame.position[0], frame.position[1], frame.position[2]);
    zephTypes::Matrix33 rotation;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotation[row][column] = frame.rotation[row][column];
    root->SetRotation(rotation);
}

bool AvatarCameraFrame(HxUser* user, GuidelineFrame& frame)
{
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    XoGroup* root = puppet ? puppet->GetRoot() : nullptr;
    if (!root)
        return false;
    const zephTypes::Vector3& p = root->GetPosition();
    frame.position[0] = p.x;
    frame.position[1] = p.y;
    frame.position[2] = p.z;
    const zephTypes::Matrix33& m = root->GetWorldRotation();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            frame.rotation[row][column] = m[row][column];
    return true;
}

} // namespace waymark
