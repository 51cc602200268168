#include "framework/scene/HxScene.h"

#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/object/StrongPtr.h"
#include "framework/HxCore.h"
#include "framework/safeptr/HxSafePointers.h"

HXCORE_IMPLEMENT_CLASS_EX(HxScene, XoInterface, "Skylume Scene", "Skylume", true, world)

HxScene::HxScene() : world_(new XoGroup("$$SCENE"))
{
    world_->AddRef();
    world_->SetHint(XoEntity::HINT_NO_PROPAGATE);
    world_->SetProcessPoint(true);
    // The world's entities are found by path through the entity service.
    if (auto* entities = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD)))
        entities->AddRoot(world_);
    // Commands name the scene's objects by the keys of its safe pointers.
    StrongPtr<HxSafePointers> pointers = zeph_create<HxSafePointers>(&HxSafePointers::_CD);
    AddObject(pointers.get());
}

HxScene::~HxScene()
{
    // Each object leaves its link to the scene before its reference goes.
    while (objects_.Count() > 0)
        RemoveObject(objects_[objects_.Count() - 1]);
    world_->RemoveRef();
}

int32_t HxScene::Find(const XoAggregated* object) const
{
    for (int32_t i = 0; i < objects_.Count(); ++i)
        if (objects_[i] == object)
            return i;
    return -1;
}

void HxScene::AddObject(XoAggregated* object)
{
    if (!object || Find(object) >= 0)
        return;
    objects_.Add(object);
    object->MakeRef(this);
}

void HxScene::RemoveObject(XoAggregated* object)
{
    const int32_t i = Find(object);
    if (i < 0)
        return;
    object->BreakRef(this);
    // The last object fills the hole; the removed one's reference goes last,
    // as it may be the object's last.
    const int32_t last = objects_.Count() - 1;
    StrongPtr<XoAggregated> removed = object;
    objects_.Set(i, objects_[last]);
    objects_.SetCount(last);
}

XoAggregated* HxScene::FindObject(ClassDesc* cd) const
{
    if (!cd)
        return nullptr;
    for (int32_t i = 0; i < objects_.Count(); ++i)
        if (objects_[i]->GetCD()->IsKindOf(cd))
            return objects_[i];
    return nullptr;
}

int32_t HxScene::FindObjects(ClassDesc* cd, zephTypes::ArrayPtr<XoAggregated>& found) const
{
    int32_t n = 0;
    if (!cd)
        return 0;
    for (int32_t i = 0; i < objects_.Count(); ++i) {
        if (objects_[i]->GetCD()->IsKindOf(cd)) {
            found.Add(objects_[i]);
            ++n;
        }
    }
    return n;
}

void HxScene::DoAddProperties()
{
    XoInterface::DoAddProperties();
    AddPropertyRO("World")->_Set(static_cast<XoGroup* const&>(world_));
}
