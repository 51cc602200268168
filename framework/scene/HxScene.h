// HxScene: the scene of an application. It owns the world group
// ("$$SCENE", under which every loaded model and every avatar hangs) and the
// list of scene objects: the user and its avatar, and whatever machinery
// the application adds. Each listed object holds one reference and is
// linked with the scene both ways, so a handler in the list finds its scene
// and the scene's deletion reaches every object.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/object/XoInterface.h"
#include "core/types/Array.h"
#include "framework/HxExport.h"

class XoGroup;

ZEPH_CLASS_DESC(HxScene)

class HXCORE_EXPORT HxScene : public XoInterface {
    ZEPH_DECLARE_CLASS(HxScene)

    // An empty list and a world group named "$$SCENE" whose bounding
    // volumes stay its own (hint 0x10), a process point.
    HxScene();
    HxScene(const HxScene&) = delete;
    HxScene& operator=(const HxScene&) = delete;
    ~HxScene() override;

    const ArrayStrong<XoAggregated>& GetObjects() const { return objects_; }
    // Appends the object unless it is listed; only then it is referenced
    // and linked with the scene. Null is ignored.
    void AddObject(XoAggregated* object);
    // Unlinks and releases the first occurrence (the last object takes its
    // place); an object not listed is ignored.
    void RemoveObject(XoAggregated* object);
    // The first object whose class is or derives from the class; null when
    // none.
    XoAggregated* FindObject(ClassDesc* cd) const;
    // Appends every such object in list order; the number appended.
    int32_t FindObjects(ClassDesc* cd, zephTypes::ArrayPtr<XoAggregated>& found) const;

    XoGroup* GetWorld() const { return world_; }

protected:
    void DoAddProperties() override;

private:
    int32_t Find(const XoAggregated* object) const;

    ArrayStrong<XoAggregated> objects_{16};
    // One reference; a plain pointer so that the "World" property can show it.
    XoGroup* world_ = nullptr;
};
