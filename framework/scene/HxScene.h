// HxScene: the scene of an application. It owns the world group ("$$SCENE",
// under which every loaded model and every avatar hangs) and the list of
// scene objects: the user and its avatar, the collision and trigger objects,
// and whatever machinery the application adds. Each listed object holds one
// reference and is linked with the scene both ways, so a handler in the list
// finds its scene and the scene's deletion reaches every object.
//
// It loads model files three ways: at once with a progress display, at
// once through the core's scene loader (paths that run through a package,
// and files that are no object stream), or spread over frames by a
// per-frame callback (no thread). Every tree that joins the world passes the
// scene converter and fires its onload triggers; content that an on-demand
// group loads later is converted only. 3D thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/object/XoInterface.h"
#include "core/types/Array.h"
#include "framework/HxExport.h"

class XoGroup;
class XoTreeProcessor;

ZEPH_CLASS_DESC(HxScene)

class HXCORE_EXPORT HxScene : public XoInterface {
    ZEPH_DECLARE_CLASS(HxScene)

    // An empty list and a world group named "$$SCENE" whose bounding
    // volumes stay its own (hint 0x10), a process point; the tree processor
    // that the application variable "TreeProcessor" names, bound to the
    // world; the world a root of the entity service; the safe pointers as
    // the first scene object.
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
    XoTreeProcessor* GetTreeProcessor() const { return processor_.get(); }

    // Loads the file at once and attaches it; the loaded tree, named after
    // the caller's text, or null (the world unchanged). A path through a
    // package (models\pack.rar\house) goes to the core's loader as
    // house@models\pack.rar; any other name is searched along the scene
    // cache's "Path" and read chunk by chunk with a progress display.
    XoGroup* LoadScene(const char* file);
    // Queues a load spread over `duration` ms of frames (4000 for 0 or
    // less), searched along "ModelPath"; true when queued. A file already
    // queued (names compared without regard to case) is refused. The
    // package form loads at once; true when a tree came back.
    bool AsyncLoadScene(const char* file, int32_t duration);
    // The queued loads (the first is being read).
    int32_t GetQueuedLoadCount() const { return static_cast<int32_t>(queue_.size()); }

    // Converts the tree and puts it into the world (hint 0x10, a process
    // point) under the engine's frame lock, then fires its onload triggers.
    virtual void AttachTree(XoGroup* group);
    // Content an on-demand group has just loaded is converted where it is.
    void OnMessage(int32_t msg, void* data) override;

protected:
    void DoAddProperties() override;

private:
    struct SceneLoadJob;

    int32_t Find(const XoAggregated* object) const;
    void MakeTreeProcessor();
    XoGroup* _LoadSceneProgress(const char* name, const char* display);
    XoGroup* _LoadSceneSimple(const char* name, const char* display);
    XoGroup* _PostLoad(XoGroup* group, const char* name);
    bool _ImportStream(const char* path);
    // The scene-loaded event to the user, then to every front end.
    void SceneLoaded(const char* name);
    // The per-frame step of the first queued load.
    void do_asynch_load(int32_t elapsed);

    ArrayStrong<XoAggregated> objects_{16};
    StrongPtr<XoTreeProcessor> processor_;
    // One reference; a plain pointer so that the "World" property can show it.
    XoGroup* world_ = nullptr;
    std::vector<std::unique_ptr<SceneLoadJob>> queue_;
};

// The scene-loaded event: an input event of the user and a notification of
// the front ends whose id is the class id of HxScene; data: the loaded
// tree's name.
inline constexpr int32_t MSG_SCENE_LOADED = static_cast<int32_t>(HxScene::_ID);
// What an on-demand group tells its subscribers after it loaded its content
// (data: the group).
inline constexpr int32_t MSG_ONDEMAND_LOADED = static_cast<int32_t>(0xC3748AD8u);
