// ItemTree: a generic tree of fixed-size items with an index of its nodes,
// every block carved from the tree's own owner. The menu builder keeps its
// menu items in one. One lock makes each operation on any tree atomic.
#pragma once

#include "host/runtime/Owner.h"
#include "host/runtime/RecordList.h"

#include <cstdint>
#include <functional>

namespace waymark {

#pragma pack(push, 4)
struct TreeNode {
    TreeNode* parent;
    TreeNode* previous;
    TreeNode* next;
    TreeNode* firstChild;
    void* item; // a zero-filled block of the tree's item size
};

// One entry of a node's path.
struct TreePathEntry {
    TreeNode* node;
};

// One index record per node: the node, the nodes from the root down to it
// (depth + 1 entries) and the depth.
struct TreeIndexRecord {
    TreeNode* node;
    TreePathEntry* path;
    uint16_t depth;
};
#pragma pack(pop)

struct ItemTree;
using TreeItemDestroy = void (*)(ItemTree* tree, void* item);

struct ItemTree {
    OwnerContext context;
    OwnerContext* inUse = nullptr;
    uint16_t state = 0;
    uint32_t itemSize = 0;
    uint32_t count = 0;
    TreeNode* root = nullptr;
    TreeItemDestroy destroy = nullptr; // called with each item when the tree is cleared
    RecordList index;
};

void TreeOpen(ItemTree* tree, uint32_t itemSize, TreeItemDestroy destroy);
// The root node and its item; null when the tree is closed or has a root.
TreeNode* TreeCreateRoot(ItemTree* tree);
// A new last child of the node; null when the node is not in the index.
TreeNode* TreeAppendChild(ItemTree* tree, TreeNode* node);
// A new node right after the given one among its parent's children; null
// for the root or a node that is not in the index.
TreeNode* TreeInsertAfter(ItemTree* tree, TreeNode* node);
// The first indexed node (in index order) whose item matches.
TreeNode* TreeFind(ItemTree* tree, const std::function<bool(const void* item)>& match);
// The destroy callback for every item, then every node, item and path given back.
void TreeClear(ItemTree* tree);
void TreeClose(ItemTree* tree);
// Heap-allocated trees.
ItemTree* TreeNew(uint32_t itemSize, TreeItemDestroy destroy);
void TreeDestroy(ItemTree* tree);

} // namespace waymark
