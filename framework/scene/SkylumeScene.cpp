/*
 * Rewrites a loaded entity tree in two stages. ConvertSubTree first changes its structure through
 * the instance, billboard, on-demand and detail passes; TagPass then walks the result, acts on the
 * tags still present and fills the collision and trigger objects. The order matters, because an
 * instance takes over the properties of its dummy and those are acted on only in the second stage.
 * FindSource makes the first stage recursive: it may convert a source before that is copied, and
 * keeps its answers in names_ for the run. Tags are fetched as plain texts by
 * FindFirstPropertyWithPrefixEx and split by TagReader.
 */
#include "framework/scene/SkylumeScene.h"

#include <strings.h>

#include <cstring>

#include "core/kernel/FrameLock.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/DProperty.h"
#include "core/object/XoInterface.h"
#include "core/render/XoGeometry.h"
#include "core/scene/XoController.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoPointShape.h"
#include "core/scene/XoShape.h"
#include "core/types/Prefetch.h"
#include "framework/scene/HxScene.h"
#include "framework/scene/SceneConverter.h"
#include "framework/scene/TagReader.h"
#include "framework/scene/XoSkyGroup.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"

using zephTypes::String;

namespace skylume {

// ---- small helpers -------------------------------------------------------------

bool Tag(XoInterface* object, const char* word, String& text, bool remove)
{
    return FindFirstPropertyWithPrefixEx(object, word, text, remove);
}

bool HasPropertyPrefix(XoInterface* object, const char* prefix)
{
    return object && object->FindPropertyPrefix(prefix) != nullptr;
}

// True from a distance of 2^-16 (about 0.000015) on either side of 1. The exponent field of the
// difference is compared with 0x6E, that is 110 or 2^-17: 1.00001 has exponent 110 and counts as
// one, 1.01 has 120 and does not. Infinity and NaN have the highest exponent and count as
// different.
bool DiffersFromOne(float factor)
{
    const float difference = factor - 1.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &difference, sizeof bits);
    return ((bits >> 23) & 0xFFu) > 0x6Eu;
}

// Compares the class ID itself, so an object of a derived class does not match, unlike with a cast
// to the base class.
bool IsExactly(const XoEntity* entity, uint32_t class_id) { return entity && entity->GetCD()->GetID() == class_id; }

// A snapshot holding a reference to each child, so a caller may reparent or hide children while it
// walks the list. An entity that is no group gives an empty list.
std::vector<StrongPtr<XoEntity>> Children(XoEntity* entity)
{
    std::vector<StrongPtr<XoEntity>> children;
    if (auto* group = zeph_cast<XoGroup>(entity)) {
        children.reserve(static_cast<size_t>(group->GetChildCount()));
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            children.emplace_back(group->GetChildNo(i));
    }
    return children;
}

// Purely a speed hint for a loop over the snapshot, with no effect on results. At index 0 it
// fetches child 8 and, with volumes set, the data behind child 4; near the end of the list the
// bounds tests make it do nothing.
void FetchAhead(const std::vector<StrongPtr<XoEntity>>& children, size_t at, bool volumes)
{
    constexpr size_t kAhead = 8;
    if (at + kAhead < children.size())
        zephTypes::PrefetchBytes(children[at + kAhead].get(), sizeof(XoEntity));
    // Half as far ahead the entity itself is at hand: what it points to.
    if (volumes && at + kAhead / 2 < children.size()) {
        const XoEntity* near = children[at + kAhead / 2].get();
        if (const XoShape* volume = near->GetBoundingVolume(XoProcess::KIND_VISUAL))
            zephTypes::PrefetchBytes(volume, 128);
        zephTypes::PrefetchBytes(&near->GetWorldTransform(), sizeof(zephTypes::DTransform));
    }
}

namespace {

// Never null, so the result can go into a "%s" or a std::string.
const char* NameOf(const XoEntity* entity)
{
    const char* name = entity ? entity->GetOwnName() : nullptr;
    return name ? name : "";
}


} // namespace

// ---- the run -------------------------------------------------------------------

SceneConverter::SceneConverter(HxScene* scene, XoGroup* root) : scene_(scene), root_(root) {}

SceneConverter::~SceneConverter() = default;

void SceneConverter::Run()
{
    names_.clear();
    removals_.clear();
    ConvertSubTree(root_, root_, true);

    // Taken after the structural passes and held to the end of the run, over the tag pass and the
    // removals.
    zeph::FrameLock lock;
    HxColDet* collision = scene_ ? zeph_cast<HxColDet>(scene_->FindObject(&HxColDet::_CD)) : nullptr;
    HxTriggers* triggers = scene_ ? zeph_cast<HxTriggers>(scene_->FindObject(&HxTriggers::_CD)) : nullptr;
    TagPass(root_, collision, triggers);

    // Detaching waits until both stages are done, so no pass loses an entity it is still walking.
    // Entries go last to first, and one whose reference has become null is skipped.
    for (size_t i = removals_.size(); i-- > 0;) {
        XoEntity* entity = removals_[i].get();
        if (!entity)
            continue;
        zeph_Debug("converter: removing %s", NameOf(entity));
        // SetParent(nullptr) may drop the last reference; this one keeps the entity alive until
        // the call has returned.
        StrongPtr<XoEntity> hold(entity);
        entity->SetParent(nullptr);
    }
    // The cache is keyed by raw scope pointers, so its entries must not outlive the run.
    removals_.clear();
    names_.clear();
}

// FindSource passes whole as false, which leaves out path marking for a single source. The
// instance pass may detach start itself when it is a dummy, hence the reference held across all
// passes.
void SceneConverter::ConvertSubTree(XoEntity* start, XoEntity* scope, bool whole)
{
    if (!start)
        return;
    StrongPtr<XoEntity> hold(start);
    if (whole)
        MarkPaths(start);
    start->UpdateTreeWorldSpace();
    // Read once before the passes, since the mark is set at the end of this method. Marked trees
    // still get the instance and on-demand passes, but not the billboard and detail passes a
    // second time.
    const bool preprocessed = HasPropertyPrefix(start, "HxPreprocessed");
    InstancePass(start, scope);
    if (!preprocessed)
        BillboardPass(start);
    OnDemandPass(start, scope);
    if (!preprocessed) {
        LevelOfDetailPass(start, scope);
        start->SetProperty("HxPreprocessed", "at run-time");
    }
}

// Queues an entity once however often it is asked for; Run does the detaching.
void SceneConverter::QueueRemoval(XoEntity* entity)
{
    for (const SafePtr<XoEntity>& queued : removals_)
        if (queued.get() == entity)
            return;
    removals_.emplace_back(entity);
}

// Looks a name up below scope, ignoring case, and caches the answer under scope and the exact
// spelling. With convert set, the source goes through its own passes first, so that instances
// nested in it are resolved before it is copied.
XoEntity* SceneConverter::FindSource(XoEntity* scope, const char* name, bool convert)
{
    if (!scope || !name)
        return nullptr;
    const auto key = std::make_pair(static_cast<const XoEntity*>(scope), std::string(name));
    // A known name gives null without a new search if it was missing before or if its entity
    // reference has since become null.
    if (const auto cached = names_.find(key); cached != names_.end())
        return cached->second.found ? cached->second.entity.get() : nullptr;

    XoEntity* found = scope->FindChildByNameIC(name);
    if (found && convert) {
        ConvertSubTree(found, scope, false);
        // A pass may have given the name to a group above it.
        const char* now = found->GetOwnName();
        if (!now || strcasecmp(now, name) != 0)
            found = scope->FindChildByNameIC(name);
    }
    // Fetched only after the conversion, which may add entries of its own through nested lookups.
    // Misses are stored too; the found flag tells them from an entity that has gone.
    Cached& entry = names_[key];
    entry.found = found != nullptr;
    entry.entity = found;
    if (found)
        found->CreateBoundingVolume(XoProcess::KIND_VISUAL);
    return found;
}

// ---- path marking --------------------------------------------------------------

namespace {

// The first entity, depth-first, that either passes its events on or bears
// a property beginning with "HxPath".
XoEntity* FirstMarked(XoEntity* entity)
{
    if ((entity->GetHints() & HxTriggers::HINT_PASS_ON) || HasPropertyPrefix(entity, "HxPath"))
        return entity;
    const std::vector<StrongPtr<XoEntity>> children = Children(entity);
    for (size_t i = 0; i < children.size(); ++i) {
        FetchAhead(children, i, false);
        if (XoEntity* marked = FirstMarked(children[i]))
            return marked;
    }
    return nullptr;
}

// Turns the authoring form into hints: an entity with the property loses it and gets no hint, the
// others get the hint. With a root, a child A and a child B bearing "HxPath", the root and A are
// hinted and B is not.
void MarkAll(XoEntity* entity)
{
    if (DProperty* path = entity->FindPropertyPrefix("HxPath"))
        entity->RemoveProperty(path->GetName().c_str());
    else
        entity->SetHint(HxTriggers::HINT_PASS_ON);
    ForEachChild(entity, [](XoEntity* child) { MarkAll(child); });
}

} // namespace

// Only the first marked entity decides. If it bears the property, the whole tree is marked; if it
// merely has the hint, the tree is taken as marked already and left alone.
void SceneConverter::MarkPaths(XoEntity* tree)
{
    XoEntity* marked = FirstMarked(tree);
    if (marked && HasPropertyPrefix(marked, "HxPath"))
        MarkAll(tree);
}

// ---- instances -----------------------------------------------------------------

void SceneConverter::InstancePass(XoEntity* entity, XoEntity* scope)
{
    String text;
    // The tag comes off before the source is looked up. A chain of instances leading back to this
    // dummy therefore finds no tag and ends instead of recursing forever.
    if (!Tag(entity, "HxInstance", text, kRemove) && !Tag(entity, "HxInst", text, kRemove)) {
        ForEachChild(entity, [&](XoEntity* child) { InstancePass(child, scope); });
        return;
    }
    StrongPtr<XoEntity> dummy(entity);
    TagReader reader(text.c_str(), "HxInst");
    // Drops the tag word itself. "HxInst=Tree 2.5" arrives as "HxInst Tree 2.5", giving the name
    // "Tree" and the factor 2.5; without a number the factor is 1.
    reader.Word();
    const std::string name(reader.Word());
    const float factor = reader.Number(1.0f);

    XoEntity* source = FindSource(scope, name.c_str(), true);
    if (!source) {
        zeph_Debug("convertor: instance %s not found on %s", name.c_str(), NameOf(dummy));
        return;
    }
    // A source below the dummy would be taken out of the tree together with it.
    if (dummy->FindChild(source)) {
        zeph_Debug("convertor: instance %s is child of dummy %s", name.c_str(), NameOf(dummy));
        return;
    }
    StrongPtr<XoEntity> copy(source->Copy());
    if (!copy)
        return;
    dummy->MakeOtherTwin(copy);
    // An earlier instance may have disabled the source already, so the copy is enabled explicitly.
    copy->Enable();
    dummy->CopyPropertiesTo(copy, true);
    if (XoEntityController* controller = dummy->GetController()) {
        // Keeps the controller alive between leaving the dummy and reaching the copy.
        StrongPtr<XoEntityController> moved(controller);
        dummy->SetController(nullptr);
        copy->SetController(controller);
    }
    copy->SetName(dummy->GetOwnName());
    if (DiffersFromOne(factor))
        copy->ScaleBy(factor);
    // The source stays in the tree, disabled, and can serve further dummies.
    source->Disable();
    dummy->SetParent(nullptr);
    copy->SetProcessPoint(true);
}

// ---- billboards ----------------------------------------------------------------

void SceneConverter::BillboardPass(XoEntity* entity)
{
    // A group already converted as an instance source carries the mark and is not wrapped again.
    if (zeph_cast<XoGroup>(entity) && HasPropertyPrefix(entity, "HxPreprocessed"))
        return;
    String text;
    if (Tag(entity, "billboard", text, kRemove)) {
        StrongPtr<XoEntity> hold(entity);
        StrongPtr<XoBillBoardGroup> group = new XoBillBoardGroup;
        group->SetBillBoardType(XoBillBoardGroup::BB_AXIAL);
        entity->InsertGroupAbove(group);
        // The tag text goes into the name: "Tree" tagged "billboard=1" becomes "Tree [billboard
        // 1]".
        const std::string name = std::string(NameOf(entity)) + " [" + text.c_str() + "]";
        entity->SetName(name.c_str());
        entity->SetHint(HxTriggers::HINT_PASS_ON);
        // The hint moves to the new group, which now stands above the entity.
        if (entity->GetHints() & XoEntity::HINT_NO_PICK) {
            group->SetHint(XoEntity::HINT_NO_PICK);
            entity->ClearHint(XoEntity::HINT_NO_PICK);
        }
        group->UseBoundingVolume(entity->CreateBoundingVolume(XoProcess::KIND_VISUAL), XoProcess::KIND_VISUAL);
        // The group turns to the camera; the entity keeps its own turn.
        entity->SetRotation(group->GetRotation());
        group->LockRotation();
        group->ResetRotation();
    }
    ForEachChild(entity, [&](XoEntity* child) { BillboardPass(child); });
}

// ---- the tag pass --------------------------------------------------------------

void SceneConverter::CollisionGeometry(XoEntity* entity)
{
    XoEntity* leaf = entity;
    while (auto* group = zeph_cast<XoGroup>(leaf)) {
        if (group->GetChildCount() == 0)
            return;
        leaf = group->GetChildNo(0);
    }
    if (leaf->GetCollisionVolume())
        return;
    XoShape* shape = nullptr;
    StrongPtr<XoShape> made;
    if (auto* geometry = zeph_cast<XoGeometry>(leaf); geometry && geometry->GetVertexDataCount() > 0) {
        // The shape holds its geometry: a detached one sharing the leaf's
        // triangles, so that the leaf and its volume do not hold each other.
        StrongPtr<XoGeometry> mesh = new XoGeometry;
        for (int32_t i = 0; i < geometry->GetVertexDataCount(); ++i)
            mesh->Add(geometry->GetVertexDataNo(i));
        made = new XoGeometryShape(mesh);
        shape = made.get();
    }
    // Leaves without vertex data fall back to their visual bounding volume.
    if (!shape)
        shape = leaf->CreateBoundingVolume(XoProcess::KIND_VISUAL);
    if (!shape) {
        zeph_Debug("convertor: no geometry for collision detection: %s", NameOf(leaf));
        return;
    }
    leaf->SetCollisionVolume(shape);
    leaf->SetHint(XoEntity::HINT_COLLISION);
}

// Each Tag call overwrites text, so a value must be read before the next call. Tags fetched with
// kKeep stay on the entity for later readers, those with kRemove act once.
void SceneConverter::ApplyTags(XoEntity* entity, HxColDet* collision)
{
    String text;
    if (Tag(entity, "HxPicker", text, kKeep)) {
        if (IsExactly(entity, XoGroup::_ID)) {
            // The hint goes to the direct children except plain groups; a child of a derived group
            // class does get it.
            for (const StrongPtr<XoEntity>& child : Children(entity))
                if (!IsExactly(child, XoGroup::_ID))
                    child->SetHint(XoEntity::HINT_NO_PICK);
        } else {
            entity->SetHint(XoEntity::HINT_NO_PICK);
        }
    }
    if (Tag(entity, "HxHide", text, kKeep))
        entity->Hide();
    if (Tag(entity, "HxInvisible", text, kKeep)) {
        if (zeph_cast<XoGroup>(entity)) {
            for (const StrongPtr<XoEntity>& child : Children(entity))
                if (child->GetHints() & HxTriggers::HINT_PASS_ON)
                    child->Hide();
        } else {
            entity->Hide();
        }
    }
    if (Tag(entity, "HxKFDuration", text, kRemove)) {
        TagReader reader(text.c_str(), "HxKFDuration");
        reader.Word();
        const float seconds = reader.Number(0.0f);
        auto* controller = zeph_cast<XoKeyFrameController>(entity->GetController());
        // Seconds become whole milliseconds, 2.5 giving 2500. A missing, zero or negative duration
        // leaves the end time as it was.
        if (controller && seconds > 0.00001f)
            controller->SetEndTime(static_cast<int32_t>(seconds * 1000.0f));
    }
    if (Tag(entity, "HxSky", text, kRemove)) {
        TagReader reader(text.c_str(), "HxSky");
        reader.Word();
        const float percent = reader.Number(100.0f);
        StrongPtr<XoSkyGroup> sky = new XoSkyGroup;
        sky->SetParent(root_);
        entity->SetParent(sky);
        // Reset comes before scaling, or it would wipe the scale out. A percentage of 250 scales
        // by 2.5, the default 100 not at all.
        entity->ResetTransform();
        if (DiffersFromOne(percent * 0.01f))
            entity->ScaleBy(percent * 0.01f);
        sky->SetFlags(XoProcess::PASS_BEFORE);
        sky->SetProcessPoint(true);
    }

    const bool box = Tag(entity, "HxTrigger inbox", text, kKeep) || Tag(entity, "HxTrigger outbox", text, kKeep);
    float radius = -1.0f;
    // A zone needs both a proximity trigger and a distance above zero; otherwise the radius stays
    // negative or zero and nothing is registered.
    if ((Tag(entity, "HxTrigger inprox", text, kKeep) || Tag(entity, "HxTrigger outprox", text, kKeep)) &&
        Tag(entity, "HxDistance", text, kKeep)) {
        TagReader reader(text.c_str(), "HxDistance");
        reader.Word();
        radius = reader.Number(-1.0f);
    }
    const bool zone = radius > 0.0f;
    bool node = Tag(entity, "HxTrigger collide", text, kKeep) || Tag(entity, "HxTrigger uncollide", text, kKeep);
    const struct {
        const char* word;
        bool remove;
    } surfaces[] = {{"HxIsFloor", kKeep}, {"HxIsPlane", kRemove}, {"HxIsObstruction", kKeep}};
    for (const auto& surface : surfaces) {
        if (!Tag(entity, surface.word, text, surface.remove))
            continue;
        node = true;
        // Leaving out the first letter matches both "Invisible" and "invisible".
        if (std::strstr(text.c_str(), "nvisible"))
            entity->Hide();
    }

    if (collision) {
        // The volume is prepared before the entity is registered. Proximity zones need only a
        // radius and get none.
        if (node || box)
            CollisionGeometry(entity);
        if (node)
            collision->AddNode(entity);
        if (box)
            collision->AddBox(entity);
        if (zone)
            collision->AddProx(entity, radius);
    }
}

void SceneConverter::TagPass(XoEntity* entity, HxColDet* collision, HxTriggers* triggers)
{
    // The sky tag can move the entity to another parent during this call, so a reference is held.
    StrongPtr<XoEntity> hold(entity);
    // Animations stand still until a trigger starts them.
    if (XoEntityController* controller = entity->GetController())
        controller->Disable();
    // Most entities of a model bear no tag at all.
    if (entity->HasCustomProperties())
        ApplyTags(entity, collision);
    // Comes after ApplyTags, so only the tags kept there are still on the entity.
    if (triggers)
        triggers->Add(entity);

    ForEachChild(entity, [&](XoEntity* child) { TagPass(child, collision, triggers); });
}

} // namespace skylume

// ---- the exported functions --------------------------------------------------

void SkylumeScene(HxScene* scene, XoGroup* root)
{
    if (!root)
        return;
    // Keeps the tree alive for the whole run, whatever the passes detach.
    StrongPtr<XoGroup> hold(root);
    skylume::SceneConverter converter(scene, root);
    converter.Run();
}

bool FindFirstPropertyWithPrefixEx(XoInterface* object, const char* tag, String& found, bool remove)
{
    // Asked several times for every entity of a model, most of which bear
    // no property at all: nothing is built until a text matches.
    found.Buffer()[0] = 0;
    if (!object || !tag)
        return false;
    const int32_t count = object->GetPropertyCount();
    if (count == 0)
        return false;
    const size_t n = std::strlen(tag);
    for (int32_t i = 0; i < count; ++i) {
        DProperty* property = object->GetPropertyNo(i);
        if (!property || property->GetType() != PT_CUSTOM)
            continue;
        const char* text = property->_Name();
        // The raw text is compared, before its "=" becomes a blank. The first-character test
        // rejects most texts cheaply, and the test of n lets an empty tag match the first custom
        // property.
        if (!text || (n && text[0] != tag[0]) || std::strncmp(text, tag, n) != 0)
            continue;
        // Copied before the removal, which may free the text, and edited only in the copy:
        // "HxKFDuration=2.5" becomes "HxKFDuration 2.5", which TagReader can split.
        found = text;
        if (char* equals = std::strchr(found.Buffer(), '='))
            *equals = ' ';
        if (remove)
            object->RemoveProperty(property->GetName().c_str());
        // Returning here also keeps the loop from going on with a count and index made stale by
        // the removal.
        return true;
    }
    return false;
}
