/*
 * Keeps each tree node twice: linked to its relatives, and listed in a flat index that decides
 * whether a node pointer is known. MakeNode allocates and indexes a node, then its caller makes it
 * the root or links it among siblings. Searching and clearing walk the index, not the links.
 * TreeOpen comes first, then TreeCreateRoot before other nodes can be added. TreeClear leaves the
 * tree open for a new root, while TreeClose ends its use until it is opened again.
 */
#include "host/menu/ItemTree.h"

#include <mutex>
#include <vector>

namespace waymark {
namespace {

// Recursive, so a match callback in TreeFind can call tree functions on the same thread without
// deadlock. It is never deleted, so it still works during static destruction.
std::recursive_mutex& TreeLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

bool IsOpen(const ItemTree* tree)
{
    return tree && tree->state == kStateOpen;
}

// Compares addresses only, so a node of another tree is turned down without being read. The cost
// grows with the node count, and callers must hold the lock.
TreeIndexRecord* IndexOf(ItemTree* tree, const TreeNode* node)
{
    if (!node)
        return nullptr;
    for (RecordLink* link = tree->index.first; link; link = link->next) {
        auto* record = static_cast<TreeIndexRecord*>(link->record);
        if (record->node == node)
            return record;
    }
    return nullptr;
}

// A node with its item, indexed under `parent` (whose index record is
// given, or null for the root); not yet linked among siblings.
TreeNode* MakeNode(ItemTree* tree, TreeNode* parent, const TreeIndexRecord* parentRecord)
{
    const uint32_t depth = parentRecord ? parentRecord->depth + 1u : 0u;
    // The record keeps depth in 16 bits, so 65535 is the deepest level.
    if (depth > 0xFFFF)
        return nullptr;
    // Each allocation is tried only if the one before succeeded, and the index record comes last,
    // so a failure leaves no half-built node in the index. Links not set below rely on the block
    // starting zeroed.
    auto* node = static_cast<TreeNode*>(OwnerAlloc(tree->inUse, sizeof(TreeNode)));
    void* item = node ? OwnerAlloc(tree->inUse, tree->itemSize) : nullptr;
    auto* path = item ? static_cast<TreePathEntry*>(OwnerAlloc(tree->inUse, (depth + 1) * sizeof(TreePathEntry))) : nullptr;
    auto* record = path ? static_cast<TreeIndexRecord*>(ListAdd(&tree->index)) : nullptr;
    if (!record) {
        OwnerRelease(tree->inUse, path);
        OwnerRelease(tree->inUse, item);
        OwnerRelease(tree->inUse, node);
        return nullptr;
    }
    node->parent = parent;
    node->item = item;
    // For a node at depth 2, entries 0 and 1 come from the parent and entry 2 is the node itself.
    // At depth 0 the loop does not run, so the root's null parentRecord is not read.
    for (uint32_t i = 0; i < depth; ++i)
        path[i] = parentRecord->path[i];
    path[depth].node = node;
    record->node = node;
    record->path = path;
    record->depth = static_cast<uint16_t>(depth);
    ++tree->count;
    return node;
}

} // namespace

void TreeOpen(ItemTree* tree, uint32_t itemSize, TreeItemDestroy destroy)
{
    if (!tree)
        return;
    std::lock_guard lock(TreeLock());
    if (tree->state == kStateOpen)
        return;
    *tree = {};
    OwnerOpen(&tree->context);
    // Points into the tree itself, so an open ItemTree must not be copied or moved.
    tree->inUse = &tree->context;
    tree->itemSize = itemSize;
    tree->destroy = destroy;
    ListOpen(&tree->index, sizeof(TreeIndexRecord));
    tree->state = kStateOpen;
}

TreeNode* TreeCreateRoot(ItemTree* tree)
{
    std::lock_guard lock(TreeLock());
    if (!IsOpen(tree) || tree->root || tree->itemSize == 0)
        return nullptr;
    tree->root = MakeNode(tree, nullptr, nullptr);
    return tree->root;
}

TreeNode* TreeAppendChild(ItemTree* tree, TreeNode* node)
{
    std::lock_guard lock(TreeLock());
    if (!IsOpen(tree))
        return nullptr;
    const TreeIndexRecord* parentRecord = IndexOf(tree, node);
    if (!parentRecord)
        return nullptr;
    TreeNode* child = MakeNode(tree, node, parentRecord);
    if (!child)
        return nullptr;
    TreeNode* last = node->firstChild;
    while (last && last->next)
        last = last->next;
    child->previous = last;
    if (last)
        last->next = child;
    else
        node->firstChild = child;
    return child;
}

TreeNode* TreeInsertAfter(ItemTree* tree, TreeNode* node)
{
    std::lock_guard lock(TreeLock());
    if (!IsOpen(tree) || !node || node == tree->root || !IndexOf(tree, node))
        return nullptr;
    // Using the parent's record puts the sibling at the node's own depth.
    TreeNode* sibling = MakeNode(tree, node->parent, IndexOf(tree, node->parent));
    if (!sibling)
        return nullptr;
    sibling->previous = node;
    sibling->next = node->next;
    if (node->next)
        node->next->previous = sibling;
    node->next = sibling;
    return sibling;
}

TreeNode* TreeFind(ItemTree* tree, const std::function<bool(const void* item)>& match)
{
    std::lock_guard lock(TreeLock());
    if (!IsOpen(tree) || !match)
        return nullptr;
    for (RecordLink* link = tree->index.first; link; link = link->next) {
        TreeNode* node = static_cast<TreeIndexRecord*>(link->record)->node;
        // Runs under the lock in the middle of the walk, so match must not remove index records.
        if (match(node->item))
            return node;
    }
    return nullptr;
}

void TreeClear(ItemTree* tree)
{
    // The destroy callback runs outside the lock; the items stay until it is done.
    std::vector<void*> items;
    TreeItemDestroy destroy = nullptr;
    {
        std::lock_guard lock(TreeLock());
        if (!IsOpen(tree))
            return;
        for (RecordLink* link = tree->index.first; link; link = link->next) {
            void* item = static_cast<TreeIndexRecord*>(link->record)->node->item; // read by value: packed
            items.push_back(item);
        }
        destroy = tree->destroy;
    }
    if (destroy) {
        for (void* item : items)
            destroy(tree, item);
    }
    std::lock_guard lock(TreeLock());
    // The lock was dropped for the callbacks, so the tree may have been closed meanwhile.
    if (!IsOpen(tree))
        return;
    for (RecordLink* link = tree->index.first; link; link = link->next) {
        auto* record = static_cast<TreeIndexRecord*>(link->record);
        OwnerRelease(tree->inUse, record->node->item);
        OwnerRelease(tree->inUse, record->path);
        OwnerRelease(tree->inUse, record->node);
    }
    ListClear(&tree->index);
    tree->root = nullptr;
    tree->count = 0;
}

void TreeClose(ItemTree* tree)
{
    // Clearing comes first because destroy callbacks may still release memory through the tree's
    // owner, and before locking so that they run unlocked.
    TreeClear(tree);
    std::lock_guard lock(TreeLock());
    if (!IsOpen(tree))
        return;
    ListClose(&tree->index);
    OwnerClose(&tree->context);
    *tree = {};
    tree->state = kStateClosed;
}

ItemTree* TreeNew(uint32_t itemSize, TreeItemDestroy destroy)
{
    auto* tree = new ItemTree;
    TreeOpen(tree, itemSize, destroy);
    return tree;
}

void TreeDestroy(ItemTree* tree)
{
    TreeClose(tree);
    delete tree;
}

} // namespace waymark
