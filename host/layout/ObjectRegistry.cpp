/*
 * Stores records about objects in a binary tree keyed by address, with a linked list of records at
 * each node. Nodes, records and texts are all allocated from one text owner, so closing it frees
 * them together and the root must be cleared in the same step. Public functions take the lock once
 * and then use only the helpers that expect it held, because a std::mutex cannot be locked again
 * by its holder. Until RegistryOpen, lookups find nothing and registering fails.
 */
#include "host/layout/ObjectRegistry.h"

#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "host/runtime/ObjectId.h"

#include <cstring>
#include <string_view>

namespace waymark {
namespace {

bool IsOpen(const ObjectRegistry* registry) { return registry && registry->texts.state == kStateOpen; }

// The object's node; with `create`, an empty one is added when missing.
// The caller holds the lock.
RegistryNode* FindNode(ObjectRegistry* registry, const void* object, bool create)
{
    RegistryNode* parent = nullptr;
    // Compared as integers, because < on pointers to unrelated objects has no order the language
    // guarantees.
    const auto key = reinterpret_cast<uintptr_t>(object);
    for (RegistryNode* node = registry->root; node;) {
        const auto at = reinterpret_cast<uintptr_t>(node->object);
        if (at == key)
            return node;
        parent = node;
        node = key < at ? node->lower : node->higher;
    }
    if (!create)
        return nullptr;
    auto* node = static_cast<RegistryNode*>(TextAlloc(&registry->texts, sizeof(RegistryNode)));
    if (!node)
        return nullptr;
    // Only the key is set: the three links are expected to be null already in the memory TextAlloc
    // returns.
    node->object = object;
    // The parent is the last node passed, whose side toward the key was empty. With 50 and 30 in
    // the tree, 40 goes lower at 50, then becomes the higher node of 30.
    if (!parent)
        registry->root = node;
    else if (key < reinterpret_cast<uintptr_t>(parent->object))
        parent->lower = node;
    else
        parent->higher = node;
    return node;
}

RegistryInfo* FindInfo(RegistryNode* node, int32_t kind)
{
    // Takes a null node as one without records, so the result of FindNode can be passed straight
    // in.
    for (RegistryInfo* info = node ? node->first : nullptr; info; info = info->next) {
        if (info->kind == kind)
            return info;
    }
    return nullptr;
}

// The caller holds the lock.
void* ValueOf(ObjectRegistry* registry, const void* object, int32_t kind)
{
    RegistryInfo* info = FindInfo(FindNode(registry, object, false), kind);
    return info ? info->value : nullptr;
}

// The chain the object id walks, asking the registry (whose lock the
// caller holds) which node is a design group.
struct RegistryChain {
    ObjectRegistry* registry;

    const XoEntity* Parent(const XoEntity* node) const { return node->GetParent(); }
    std::string_view Name(const XoEntity* node) const
    {
        const char* name = node->GetName();
        return name ? std::string_view(name) : std::string_view();
    }
    bool IsDesignGroup(const XoEntity* node) const
    {
        // The record alone decides here, whatever its value; FindDesignObject also wants a value
        // that is not null.
        return FindInfo(FindNode(registry, node, false), kInfoDesignGroup) != nullptr;
    }
    void LocalPosition(const XoEntity* node, float xyz[3]) const
    {
        const zephTypes::Vector3& p = node->GetPosition();
        xyz[0] = p.x;
        xyz[1] = p.y;
        xyz[2] = p.z;
    }
};

// Deep enough for any scene; a longer chain is a loop.
constexpr int kMaxDepth = 4096;

} // namespace

void RegistryOpen(ObjectRegistry* registry)
{
    if (!registry || IsOpen(registry))
        return;
    std::lock_guard lock(registry->lock);
    TextOwnerOpen(&registry->texts);
    registry->root = nullptr;
}

void RegistryClose(ObjectRegistry* registry)
{
    if (!registry)
        return;
    std::lock_guard lock(registry->lock);
    TextOwnerClose(&registry->texts);
    registry->root = nullptr;
}

bool RegisterObjectInfo(ObjectRegistry* registry, const void* object, int32_t kind, void* value, const char* text)
{
    if (!registry || !object)
        return false;
    std::lock_guard lock(registry->lock);
    // Asked under the lock, so a close on another thread cannot fall between this test and the
    // insertion.
    if (!IsOpen(registry))
        return false;
    RegistryNode* node = FindNode(registry, object, true);
    if (!node)
        return false;
    RegistryInfo* info = FindInfo(node, kind);
    if (!info) {
        info = static_cast<RegistryInfo*>(TextAlloc(&registry->texts, sizeof(RegistryInfo)));
        if (!info)
            return false;
        info->kind = kind;
        info->next = node->first;
        node->first = info;
    }
    // Set before the text is copied: when the copy fails the result is false, yet the new value
    // stays, with the old text.
    info->value = value;
    if (text && *text) {
        // Copied before the old text is released, so a failure keeps the old one and the caller
        // may even pass the record's own text.
        char* copy = TextDup(&registry->texts, text);
        if (!copy)
            return false;
        if (info->text)
            TextRelease(&registry->texts, info->text);
        info->text = copy;
        info->length = static_cast<uint32_t>(std::strlen(copy));
    }
    return true;
}

void* RegistryValue(ObjectRegistry* registry, const void* object, int32_t kind)
{
    if (!registry || !object)
        return nullptr;
    std::lock_guard lock(registry->lock);
    return IsOpen(registry) ? ValueOf(registry, object, kind) : nullptr;
}

XoEntity* FindDesignObject(ObjectRegistry* registry, XoEntity* entity)
{
    if (!registry || !entity)
        return nullptr;
    std::lock_guard lock(registry->lock);
    if (!IsOpen(registry))
        return nullptr;
    XoEntity* node = entity;
    for (int depth = 0; node && depth < kMaxDepth; ++depth) {
        if (ValueOf(registry, node, kInfoDesignGroup))
            return node;
        XoEntity* parent = node->GetParent();
        // An object that is its own parent ends the walk at once; longer loops are stopped by the
        // depth limit.
        node = parent == node ? nullptr : parent;
    }
    return nullptr;
}

uint32_t ObjectIdOf(ObjectRegistry* registry, const XoEntity* entity)
{
    if (!registry || !entity)
        return 0;
    std::lock_guard lock(registry->lock);
    // Needs no open test: a closed registry has no root, so no node counts as a design group and
    // the id includes the position.
    return ComputeObjectId(entity, RegistryChain{registry});
}

ObjectRegistry& TheObjectRegistry()
{
    // Left allocated to the end of the process, so it outlasts any static object that still asks
    // it something.
    static auto* registry = new ObjectRegistry;
    return *registry;
}

} // namespace waymark
