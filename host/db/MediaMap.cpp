/*
 * Maps object ids to nodes in a binary search tree that is not rebalanced, with the nodes
 * allocated from the map's own TextOwner. MediaMapOpen must come before MediaMapFind, and no node
 * pointer may be used after MediaMapClose.
 */
#include "host/db/MediaMap.h"

namespace waymark {

void MediaMapOpen(MediaMap* map)
{
    if (!map || map->texts.state == kStateOpen)
        return;
    *map = {};
    TextOwnerOpen(&map->texts);
}

void MediaMapClose(MediaMap* map)
{
    if (!map)
        return;
    TextOwnerClose(&map->texts);
    map->root = nullptr;
    map->count = 0;
}

MediaMapNode* MediaMapFind(MediaMap* map, uint32_t objectId, bool create)
{
    if (!map || map->texts.state != kStateOpen)
        return nullptr;
    // Nodes are packed records: the walk keeps the parent, never a member's address.
    MediaMapNode* parent = nullptr;
    for (MediaMapNode* node = map->root; node;) {
        if (node->objectId == objectId)
            return node;
        parent = node;
        node = objectId < node->objectId ? node->lower : node->higher;
    }
    if (!create)
        return nullptr;
    // The child pointers are not set here, so the new leaf relies on TextAlloc giving zeroed
    // memory.
    auto* node = static_cast<MediaMapNode*>(TextAlloc(&map->texts, sizeof(MediaMapNode)));
    if (!node)
        return nullptr;
    node->objectId = objectId;
    // No parent means that the tree was empty.
    if (!parent)
        map->root = node;
    else if (objectId < parent->objectId)
        parent->lower = node;
    else
        parent->higher = node;
    ++map->count;
    return node;
}

MediaMap& TheMediaMap()
{
    static auto* map = new MediaMap;
    return *map;
}

} // namespace waymark
