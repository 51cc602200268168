// The converter's passes that keep large models light: levels of detail
// from tags or from object size, groups that load a library model only when
// the viewer comes near, and cross-references that pull a model, or one
// named part of it, from a library file. Library files are found by base
// name through three model-file indexes, each built once per process from
// the scene cache's "Path" on its first lookup (folders added later are not
// indexed).
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/DProperty.h"
#include "core/render/DefSceneCacheManager.h"
#include "core/render/XoGeometry.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoOnDemand.h"
#include "core/scene/XoShape.h"
#include "core/scene/XoSphere.h"
#include "framework/scene/HxScene.h"
#include "framework/scene/SceneConverter.h"
#include "framework/scene/TagReader.h"
#include "framework/world/HxTriggers.h"
#include "support/FileIndex.h"

using zephTypes::String;

namespace skylume {
namespace {

constexpr uint32_t kFadeTime = 500;
// Caps the tag's distance after its conversion by 0.001: a tag number of 5000 gives 5, while 20000
// gives 20 and is cut to 16.
constexpr float kMaxOnDemandDistance = 16.0f;

// A null or unnamed entity gives an empty text, so the result can be appended to a std::string or
// printed with %s without a check.
const char* NameOf(const XoEntity* entity)
{
    const char* name = entity ? entity->GetOwnName() : nullptr;
    return name ? name : "";
}

// Null after a debug message when the service is not there; Lookup and LibraryLoad both test for
// that.
XoSceneCacheManager* SceneCache()
{
    auto* cache = zeph_cast<XoSceneCacheManager>(zeph_GetService(&XoSceneCacheManager::_CD));
    if (!cache)
        zeph_Debug("ServicePtr<>::Acquire()");
    return cache;
}

// ---- the model-file indexes ------------------------------------------------

struct Index {
    const char* extensions;
    zephTypes::FileIndex files;
    // Makes the first Lookup build the index and lets concurrent callers wait for it; it also
    // keeps an Index from being copied.
    std::once_flag built;
};

// LibraryLoad asks the first index for a whole-file reference; OnDemandTag asks the full index for
// its near model and the low one for its far model.
Index g_box_index{".box.tre", {}, {}};
Index g_full_index{".3dxml .xml .tre", {}, {}};
Index g_low_index{".lod.tre", {}, {}};

// The name an index is asked with: without a final ".tre" or ".xml" of its
// last component (ignoring case), cut at 255 characters. Folders stay, so a
// name with folders finds nothing here and is loaded as written.
std::string IndexKey(const std::string& name)
{
    std::string key = name;
    const size_t separator = key.find_last_of("\\/");
    const size_t base = separator == std::string::npos ? 0 : separator + 1;
    // The length is counted from the last component, so a component that is nothing but an
    // extension stays. For models\house.tre, base is 7 and the size 16 is above 11, which gives
    // models\house; a plain ".tre" is left as it is.
    if (key.size() > base + 4) {
        const char* end = key.c_str() + key.size() - 4;
        if (strcasecmp(end, ".tre") == 0 || strcasecmp(end, ".xml") == 0)
            key.resize(key.size() - 4);
    }
    if (key.size() > 255)
        key.resize(255);
    return key;
}

// Replaces the name by the indexed path; false (the name unchanged) when
// the index has none.
bool Lookup(Index& index, std::string& name)
{
    // The lambda runs once per index. If the cache or its property is missing at that moment, the
    // index is built with an empty path, and later lookups do not build it again.
    std::call_once(index.built, [&index] {
        std::string path;
        if (XoSceneCacheManager* cache = SceneCache()) {
            if (DProperty* property = cache->GetPropertyByName("Path"))
                path = property->ToString().c_str();
        }
        zephTypes::BuildFileIndex(index.files, path.c_str(), index.extensions);
    });
    const char* found = index.files.Find(IndexKey(name));
    if (!found)
        return false;
    name = found;
    return true;
}

// The name without a final ".tre" or ".xml".
std::string WithoutModelExtension(const std::string& name)
{
    if (name.size() > 4) {
        const char* end = name.c_str() + name.size() - 4;
        if (strcasecmp(end, ".tre") == 0 || strcasecmp(end, ".xml") == 0)
            return name.substr(0, name.size() - 4);
    }
    return name;
}

bool IsLevelGroup(const XoEntity* entity) { return zeph_cast<XoLODGroup>(entity) != nullptr; }

// Whether the entity or an ancestor bears the tag.
bool TaggedUp(XoEntity* entity, const char* word)
{
    // The walk starts at the entity itself. The tag is kept, because one tag on an ancestor has to
    // answer for all the entities below it.
    String text;
    for (XoEntity* at = entity; at; at = at->GetParent())
        if (Tag(at, word, text, kKeep))
            return true;
    return false;
}

// The radius of the entity's visual bounding sphere in the world (a box's
// sphere reaches its corners, as XoShape::GetBoundingSphere makes it).
float WorldRadius(XoEntity* entity)
{
    // A negative result means that no radius could be found, which AutoLevelOfDetail tests apart
    // from a real radius of 0.
    XoShape* volume = entity->CreateBoundingVolume(XoProcess::KIND_VISUAL);
    if (!volume)
        return -1.0f;
    float radius = 0.0f;
    if (auto* sphere = zeph_cast<XoSphere>(volume)) {
        radius = sphere->GetRadius();
    } else if (auto* box = zeph_cast<XoBox>(volume)) {
        // The length of the half-dimension vector is the distance from the centre to a corner:
        // half sizes 3, 4 and 12 give 13.
        radius = box->GetHalfDimensions().Length();
    } else {
        StrongPtr<XoSphere> sphere(volume->GetBoundingSphere());
        if (!sphere)
            return -1.0f;
        radius = sphere->GetRadius();
    }
    const zephTypes::Matrix33& deform = entity->GetWorldDeform();
    // The longest row of the world deform serves as the scale, so a stretched entity counts with
    // its largest stretch. Squares are compared and one root is taken at the end: row lengths 1, 2
    // and 1 turn a radius of 0.1 into 0.2.
    float longest = 0.0f;
    for (int row = 0; row < 3; ++row) {
        const zephTypes::Vector3& r = deform[row];
        longest = std::max(longest, r.x * r.x + r.y * r.y + r.z * r.z);
    }
    return radius * std::sqrt(longest);
}

// Copies of the source's children under the target; the target then keeps
// the source (a cached library tree) alive as the scene cache's own copies
// do.
void CopyChildren(XoGroup* source, XoGroup* target)
{
    // Works on a snapshot of the child list and leaves the source's own children in place. The
    // hold on the source is not made here: LibraryLoad adds it with HoldLibrary once the copies
    // are made.
    const std::vector<StrongPtr<XoEntity>> originals = Children(source);
    if (!originals.empty())
        target->SetHint(XoEntity::HINT_BOUNDING_VOLUME);
    for (const StrongPtr<XoEntity>& child : originals) {
        StrongPtr<XoEntity> copy(child->Copy());
        if (copy)
            copy->SetParent(target);
    }
}

// The scene cache keeps a tree while copies of it hold it.
void HoldLibrary(XoGroup* target, XoGroup* tree) { target->AddExtraData(new DefSceneCacheManager::XoAutoFlush(tree)); }

} // namespace

// ---- levels of detail ------------------------------------------------------

XoGroup* SceneConverter::InsertLevelGroup(XoEntity* subject, const char* suffix)
{
    StrongPtr<XoLODGroup> group = new XoLODGroup;
    // The group goes between the subject and its parent, so the subject keeps its place in the
    // tree and further levels can be added beside it.
    subject->InsertGroupAbove(group);
    // The old name is copied into a new string before SetName replaces it; "roof" becomes "roof
    // [lodded]".
    const std::string name = std::string(NameOf(subject)) + suffix;
    subject->SetName(name.c_str());
    subject->SetHint(HxTriggers::HINT_PASS_ON);
    // The no-pick hint moves up to the group, where it covers the levels added later as well as
    // the subject.
    if (subject->GetHints() & XoEntity::HINT_NO_PICK) {
        group->SetHint(XoEntity::HINT_NO_PICK);
        subject->ClearHint(XoEntity::HINT_NO_PICK);
    }
    // The group takes the volume of the subject alone, before a caller adds other levels.
    group->UseBoundingVolume(subject->CreateBoundingVolume(XoProcess::KIND_VISUAL), XoProcess::KIND_VISUAL);
    group->SetFadeTime(kFadeTime);
    // A plain pointer is returned while the local reference ends, so callers rely on the tree to
    // hold the group.
    return group.get();
}

void SceneConverter::AutoLevelOfDetail(XoEntity* entity)
{
    // A level group as parent or grandparent means that distances are already managed here. This
    // also stops a second visit from wrapping an entity again, since InsertLevelGroup has made a
    // level group its parent.
    XoGroup* parent = entity->GetParent();
    if (parent && (IsLevelGroup(parent) || (parent->GetParent() && IsLevelGroup(parent->GetParent()))))
        return;
    if (TaggedUp(entity, "HxNoLOD"))
        return;
    // The limit is 25 radii: a world radius of 0.1 gives a distance of 2.5. As radii from 0.3 up
    // are left alone, automatic distances stay below 7.5.
    const float radius = WorldRadius(entity);
    if (radius < 0.0f || radius >= 0.3f)
        return;
    auto* group = static_cast<XoLODGroup*>(InsertLevelGroup(entity, " [autolodded]"));
    group->SetMaxDistance(entity, radius * 25.0f);
}

// Wraps a tagged entity in a level group and adds copies of its simpler levels, or gives small
// untagged geometry an automatic limit, then goes on to the children. A group marked
// HxPreprocessed is skipped with everything below it.
void SceneConverter::LevelOfDetailPass(XoEntity* entity, XoEntity* scope)
{
    if (zeph_cast<XoGroup>(entity) && HasPropertyPrefix(entity, "HxPreprocessed"))
        return;
    StrongPtr<XoEntity> hold(entity);
    String text;
    if (Tag(entity, "HxIsLOD", text, kKeep)) {
        // A level source is queued and not removed at once, because FindSource may still have to
        // find it by name for an entity visited later.
        QueueRemoval(entity);
    } else if (Tag(entity, "NiHide", text, kKeep)) {
        entity->Hide();
    } else {
        XoEntity* subject = nullptr;
        bool tree = false;
        String tree_text;
        if (Tag(entity, "HxLOD", text, kRemove)) {
            subject = entity;
            // In a named group the level group goes above the first child whose name contains the
            // group's name, with case respected: for "house" that is "house_walls" but not
            // "House_walls". Without such a child the group itself is the subject.
            if (auto* group = zeph_cast<XoGroup>(entity); group && group->GetOwnName()) {
                for (int32_t i = 0; i < group->GetChildCount(); ++i) {
                    const char* name = group->GetChildNo(i)->GetOwnName();
                    if (name && std::strstr(name, group->GetOwnName())) {
                        subject = group->GetChildNo(i);
                        break;
                    }
                }
            }
            // Here HxTreeLOD changes nothing but the name suffix; the distances still come from
            // the HxLOD text.
            tree = Tag(subject, "HxTreeLOD", tree_text, kRemove);
        } else if (Tag(entity, "HxTreeLOD", text, kRemove)) {
            subject = entity;
            tree = true;
        }

        if (!subject) {
            if (zeph_cast<XoGeometry>(entity))
                AutoLevelOfDetail(entity);
        } else {
            TagReader reader(text.c_str(), "HxLOD");
            // Drops the leading word. What follows is the subject's distance, then pairs of a
            // level's name and its distance, in thousandths of the scene's unit.
            reader.Word();
            const float first = reader.Number(0.0f) * 0.001f;
            // Without a usable first distance no level group is made. The tag has been removed by
            // then, and the automatic level is not tried either.
            if (first > 0.00001f) {
                StrongPtr<XoEntity> held(subject);
                zeph_Debug("convertor: lodding %s", NameOf(subject));
                auto* group =
                    static_cast<XoLODGroup*>(InsertLevelGroup(subject, tree ? " [treelodded]" : " [lodded]"));
                group->SetMaxDistance(subject, first);
                float previous = first;
                // Distances must rise. With 5000, then "mid 20000" and "low 0", the subject gets 5
                // and mid gets 20; low is added without a maximum distance and ends the list. A
                // name that is not found also ends it, so the levels after it are not read.
                for (;;) {
                    const std::string name(reader.Word());
                    if (name.empty())
                        break;
                    const float distance = reader.Number(0.0f) * 0.001f;
                    // The source is converted before it is copied, so that the copy brings the
                    // results of the conversion along.
                    XoEntity* level = FindSource(scope, name.c_str(), true);
                    if (!level)
                        break;
                    StrongPtr<XoEntity> copy(level->Copy());
                    if (!copy)
                        break;
                    // The copy must lose the mark: when the subject is a child of the tagged
                    // group, this pass reaches the copy too and would queue it for removal.
                    if (DProperty* mark = copy->FindPropertyPrefix("HxIsLOD"))
                        copy->RemoveProperty(mark->GetName().c_str());
                    // Drops the placement the source had in its own spot, so the copy shares the
                    // subject's place under the group.
                    copy->ResetTransform();
                    copy->SetParent(group);
                    if (distance <= previous)
                        break;
                    group->SetMaxDistance(copy, distance);
                    previous = distance;
                }
            }
        }
    }
    // Volumes are fetched ahead because WorldRadius reads the bounding volume and world transform
    // of geometry.
    ForEachChild(entity, [&](XoEntity* child) { LevelOfDetailPass(child, scope); }, true);
}

// ---- on-demand groups and cross-references ---------------------------------

namespace {

// Creates a group that loads its file later. The preset volume, that of the tagged entity, gives
// it an extent before there is content; null leaves it out.
StrongPtr<XoOnDemandLoad> MakeLoader(const char* name, const std::string& file, bool use_cache, int32_t ttl,
                                     XoShape* preset, HxScene* scene)
{
    StrongPtr<XoOnDemandLoad> loader = new XoOnDemandLoad(name);
    loader->SetHint(HxTriggers::HINT_PASS_ON);
    loader->SetUseCache(use_cache);
    loader->SetFilename(file.c_str());
    loader->SetTTL(ttl);
    loader->PresetKind(XoProcess::KB_VISUAL);
    if (preset)
        loader->PresetBoundingVolume(preset, XoProcess::KIND_VISUAL);
    // The scene converts the content when it arrives.
    if (scene)
        loader->MakeRef(scene);
    return loader;
}

} // namespace

void SceneConverter::OnDemandTag(XoEntity* entity, const char* text)
{
    TagReader reader(text, "HxOnDemand");
    reader.Word();
    const std::string library(reader.Word());
    // Distance and time use different factors: "8000 30" gives a distance of 8 and a time to live
    // of 30000.
    float distance = std::min(reader.Number(5000.0f) * 0.001f, kMaxOnDemandDistance);
    const auto ttl = static_cast<int32_t>(reader.Number(20.0f) * 1000.0f);
    const std::string word(reader.Word());
    const bool use_cache = strcasecmp(word.c_str(), "nolib") != 0;

    StrongPtr<XoEntity> hold(entity);
    // Taken before the tree changes and shared by both loaders as their preset extent.
    XoShape* volume = entity->CreateBoundingVolume(XoProcess::KIND_VISUAL);
    StrongPtr<XoLODGroup> group = new XoLODGroup;
    group->SetFadeTime(kFadeTime);
    group->UseClosestPoint(true);
    entity->InsertGroupAbove(group);
    entity->SetHint(HxTriggers::HINT_PASS_ON);

    std::string far = library;
    // A hit that merely repeats the tag's own text is no separate far model, so the near model
    // then keeps the full distance.
    if (Lookup(g_low_index, far) && strcasecmp(far.c_str(), library.c_str()) != 0) {
        StrongPtr<XoOnDemandLoad> loader = MakeLoader("od.lod", far, use_cache, ttl, volume, scene_);
        group->SetMaxDistance(loader, distance);
        // With a far model the near one takes over at a fifth of the range: a tag distance of
        // 10000 sets the far loader to 10 and the near loader to 2.
        distance *= 0.2f;
    }
    std::string near = WithoutModelExtension(library);
    // On a miss the level group stays in place with the entity and, if one was found, the far
    // loader.
    if (!Lookup(g_full_index, near)) {
        zeph_Debug("HxOnDemand error: No file found for libname %s", library.c_str());
        return;
    }
    StrongPtr<XoOnDemandLoad> loader = MakeLoader("od.org", near, use_cache, ttl, volume, scene_);
    group->SetMaxDistance(loader, distance);
}

void SceneConverter::CrossReferenceTag(XoEntity* entity, const char* text)
{
    TagReader reader(text, "HxXRef");
    reader.Word();
    const std::string reference(reader.Word());
    const float scale = reader.Number(1.0f);
    const std::string word(reader.Word());
    const bool use_cache = strcasecmp(word.c_str(), "nolib") != 0;

    // Keeps the entity alive through SetParent(nullptr) below, which may drop the tree's reference
    // to it.
    StrongPtr<XoEntity> hold(entity);
    StrongPtr<XoGroup> target;
    if (auto* group = zeph_cast<XoGroup>(entity)) {
        // A group is reused as the target, so its transform, name and properties stay and just its
        // content is exchanged.
        target = group;
        group->DeleteChildren();
    } else {
        target = new XoGroup;
        // The caller has already taken the HxXRef tag off, so it is not copied to the target and
        // cannot trigger a second load there.
        entity->CopyPropertiesTo(target, true);
        entity->MakeOtherTwin(target);
        target->SetName(entity->GetOwnName());
        entity->SetParent(nullptr);
    }

    // models\lib.tre\roof: the file models\lib.tre, its part roof.
    std::string file = reference;
    std::string sub;
    // A dot before the last separator marks a part. In models\lib.tre\roof the dot is at 10 and
    // the separator at 14, so the text is split; in models\lib.tre the separator is at 6 and the
    // whole text is the file.
    const size_t dot = reference.rfind('.');
    const size_t separator = reference.find_last_of("\\/");
    if (dot != std::string::npos && dot >= 1 && separator != std::string::npos && dot < separator) {
        file = reference.substr(0, separator);
        sub = reference.substr(separator + 1);
    }
    LibraryLoad(target, file.c_str(), scale, use_cache, sub.empty() ? nullptr : sub.c_str());
    target->SetProcessPoint(true);
}

void SceneConverter::OnDemandPass(XoEntity* entity, XoEntity* scope)
{
    String text;
    // Needed because CrossReferenceTag may take the entity out of its parent while this call still
    // uses it.
    StrongPtr<XoEntity> hold(entity);
    if (Tag(entity, "HxOnDemand", text, kRemove)) {
        OnDemandTag(entity, text.c_str());
    } else if (Tag(entity, "HxXRef", text, kRemove)) {
        CrossReferenceTag(entity, text.c_str());
        // What it holds now are copies of a converted library; a replaced
        // entity has left the tree.
        return;
    }
    ForEachChild(entity, [&](XoEntity* child) { OnDemandPass(child, scope); });
}

void SceneConverter::ConvertLibrary(XoGroup* tree)
{
    // A library tree is converted once, however often it is referenced.
    if (HasPropertyPrefix(tree, "HxPreprocessed"))
        return;
    tree->CreateBoundingVolume(XoProcess::KIND_VISUAL);
    ConvertSubTree(tree, tree, true);
}

// Fills the target with a whole library file, or with one part when `sub` is given. False means
// that nothing was loaded or the part was not found; the caller's target stays as it is.
bool SceneConverter::LibraryLoad(XoGroup* target, const char* file_name, float scale, bool use_cache,
                                 const char* sub)
{
    XoSceneCacheManager* cache = SceneCache();
    if (!cache || !file_name)
        return false;
    std::string file = file_name;
    if (!sub) {
        Lookup(g_box_index, file);
        // A tree already in the cache is used even when the tag says "nolib"; that word matters
        // just for a file that has to be loaded.
        if (XoGroup* tree = cache->FindCachedScene(file.c_str())) {
            StrongPtr<XoGroup> hold(tree);
            ConvertLibrary(tree);
            CopyChildren(tree, target);
            HoldLibrary(target, tree);
        } else if (!use_cache) {
            // Loaded straight into the target with the scale handed to the loader. The early
            // return below keeps ScaleTo at the end from applying the scale twice.
            if (!cache->LoadScene(target, file.c_str(), scale, false))
                return false;
            ConvertSubTree(target, target, true);
            return true;
        } else {
            StrongPtr<XoGroup> loaded = new XoGroup;
            // Loaded at scale 1 because the cached tree is shared by references of different
            // scales; the target is scaled at the end instead.
            if (!cache->LoadScene(loaded, file.c_str(), 1.0f, true))
                return false;
            // Fetched by the name that was loaded: a ".box.tre" file found
            // for the tag's name is cached under its own.
            StrongPtr<XoGroup> tree(cache->FindCachedScene(file.c_str()));
            if (!tree) {
                zeph_Warning((std::string("Error in scene cache, fname=") + file_name).c_str());
                return false;
            }
            ConvertLibrary(tree);
            CopyChildren(tree, target);
            HoldLibrary(target, tree);
        }
    } else {
        StrongPtr<XoGroup> tree(cache->FindCachedScene(file.c_str()));
        StrongPtr<XoGroup> loaded;
        if (!tree) {
            loaded = new XoGroup;
            if (!cache->LoadScene(loaded, file.c_str(), 1.0f, use_cache))
                return false;
            // Without the cache the freshly loaded tree is itself the source, and it is released
            // after the part has been copied.
            tree = use_cache ? cache->FindCachedScene(file.c_str()) : loaded.get();
            if (!tree) {
                zeph_Warning((std::string("Error in scene cache, fname=") + file_name).c_str());
                return false;
            }
        }
        ConvertLibrary(tree);
        XoEntity* part = tree->FindChildByNameIC(sub);
        // The library's root does not count as a part of itself.
        if (!part || part == tree.get()) {
            zeph_Debug("convertor: sub-group %s not found on %s", sub, NameOf(target));
            return false;
        }
        // A plain group hands over its children, without its own transform. A derived group, such
        // as a level group, is copied whole, as its behaviour would be lost with its children
        // alone.
        if (IsExactly(part, XoGroup::_ID)) {
            CopyChildren(static_cast<XoGroup*>(part), target);
        } else {
            StrongPtr<XoEntity> copy(part->Copy());
            if (!copy)
                return false;
            copy->ResetTransform();
            copy->SetParent(target);
            const std::string name = std::string(NameOf(part)) + " [xref'ed]";
            copy->SetName(name.c_str());
        }
        // A tree that did not go through the cache needs no hold; the test is true for cached
        // trees, where `loaded` is null or a different group.
        if (tree != loaded)
            HoldLibrary(target, tree);
    }
    if (DiffersFromOne(scale))
        target->ScaleTo(scale);
    return true;
}

} // namespace skylume
