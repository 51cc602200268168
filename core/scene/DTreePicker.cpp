#include "core/scene/DTreePicker.h"

#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"

bool DTreePicker::Culling = true;

XoEntity* DTreePicker::Pick(const zephTypes::Line3& ray, XoEntity* root, float* distance)
{
    pickedEntity = nullptr;
    pickedVertexData = nullptr;
    pickedRenderState = nullptr;
    bestDistance = kFar;
    if (root) {
        if (updateWorldSpace) {
            if (XoGroup* parent = root->GetParent())
                parent->UpdateWorldSpace();
            root->UpdateMyWorldSpace();
        }
        root->CheckWithRay(*this, ray);
    }
    if (distance)
        *distance = bestDistance;
    return pickedEntity;
}

bool DTreePicker::SetPick(XoEntity* entity, float t)
{
    if (!(t >= 0.0f && t <= bestDistance))
        return false;
    if (entity) {
        pickedEntity = entity;
        bestDistance = t;
    }
    return true;
}
