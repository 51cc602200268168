// The state of one run of the scene converter and its passes (private to
// framework/scene). SkylumeScene.cpp holds the run, the path marking and
// the instance, billboard and tag passes; SceneLibraries.cpp the level of
// detail, on-demand and cross-reference passes with the model-file indexes.
//
// A tree loaded by a pass (an instance source, a library) is converted as a
// sub-tree: the passes up to the level of detail start at it, while names
// are still looked up in the tree given as scope.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/types/String.h"

class HxColDet;
class HxScene;
class HxTriggers;
class XoEntity;
class XoGroup;
class XoInterface;
class XoShape;

namespace skylume {

// The tag's text in `text` (see FindFirstPropertyWithPrefixEx).
inline constexpr bool kRemove = true;
inline constexpr bool kKeep = false;
bool Tag(XoInterface* object, const char* word, zephTypes::String& text, bool remove);
// Whether the object has a property whose name begins with the text,
// ignoring case.
bool HasPropertyPrefix(XoInterface* object, const char* prefix);
// Whether factor - 1 is no zero: its exponent shows a magnitude of 2^-16 or
// more.
bool DiffersFromOne(float factor);
// Whether the entity's class is exactly that one (not derived).
bool IsExactly(const XoEntity* entity, uint32_t class_id);
// The children of a group as they are now (passes change the lists they
// walk); empty for any other entity.
std::vector<StrongPtr<XoEntity>> Children(XoEntity* entity);
// Runs `visit` on each child as they are now. A model's group may hold
// thousands of leaves, each pass touching every one of them: the next ones
// are fetched into the cache while the current one is handled, with their
// visual bounding volumes and world transforms when `volumes` is set.
void FetchAhead(const std::vector<StrongPtr<XoEntity>>& children, size_t at, bool volumes);
template <class Visit>
void ForEachChild(XoEntity* entity, Visit&& visit, bool volumes = false)
{
    const std::vector<StrongPtr<XoEntity>> children = Children(entity);
    for (size_t i = 0; i < children.size(); ++i) {
        FetchAhead(children, i, volumes);
        visit(children[i].get());
    }
}

class SceneConverter {
public:
    SceneConverter(HxScene* scene, XoGroup* root);
    ~SceneConverter();
    SceneConverter(const SceneConverter&) = delete;
    SceneConverter& operator=(const SceneConverter&) = delete;

    // The whole conversion of the root.
    void Run();
    // Converts `start` as a sub-tree of `scope` (path marking only when it
    // is a whole loaded tree).
    void ConvertSubTree(XoEntity* start, XoEntity* scope, bool whole);
    // The first entity of that name in the scope (ignoring case), converted
    // first when asked, its visual bounding volume built; answers are cached
    // for the run, a miss too.
    XoEntity* FindSource(XoEntity* scope, const char* name, bool convert);
    // Removed from its parent at the end of the run (once).
    void QueueRemoval(XoEntity* entity);

    HxScene* GetScene() const { return scene_; }

    // Passes over the sub-tree at `entity`, depth-first.
    void MarkPaths(XoEntity* tree);
    void InstancePass(XoEntity* entity, XoEntity* scope);
    void BillboardPass(XoEntity* entity);
    void OnDemandPass(XoEntity* entity, XoEntity* scope);
    void LevelOfDetailPass(XoEntity* entity, XoEntity* scope);
    void TagPass(XoEntity* entity, HxColDet* collision, HxTriggers* triggers);

private:
    // The automatic level of detail of a small geometry.
    void AutoLevelOfDetail(XoEntity* entity);
    // A level-of-detail group above the subject (" [lodded]" and the like
    // appended to its name).
    XoGroup* InsertLevelGroup(XoEntity* subject, const char* suffix);
    // Makes an on-demand group a child of the level group.
    void OnDemandTag(XoEntity* entity, const char* text);
    void CrossReferenceTag(XoEntity* entity, const char* text);
    bool LibraryLoad(XoGroup* target, const char* file, float scale, bool use_cache, const char* sub);
    // A library tree from the scene cache, converted once.
    void ConvertLibrary(XoGroup* tree);
    void CollisionGeometry(XoEntity* entity);
    // The tags of the tag pass that one entity bears.
    void ApplyTags(XoEntity* entity, HxColDet* collision);

    struct Cached {
        SafePtr<XoEntity> entity;
        bool found = false;
    };

    HxScene* scene_;
    XoGroup* root_;
    std::map<std::pair<const XoEntity*, std::string>, Cached> names_;
    std::vector<SafePtr<XoEntity>> removals_;
};

} // namespace skylume
