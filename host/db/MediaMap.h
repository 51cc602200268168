// MediaMap: the media link of each scene object that has one (an image, a
// Flash file, a video or a page to open when the object is clicked), keyed
// by the object id. Built once at start-up from the project database.
#pragma once

#include "host/runtime/Text.h"

#include <cstdint>

namespace waymark {

enum : int32_t {
    kMediaOther = 0,
    kMediaImage = 1,
    kMediaFlash = 2,
    kMediaFlv = 3,
    kMediaHtml = 4,
};

#pragma pack(push, 4)
struct MediaLink {
    int32_t kind;
    char* path; // path or URL; null when the file was not found
};

// A node of the unbalanced binary search tree.
struct MediaMapNode {
    uint32_t objectId;
    MediaMapNode* lower;
    MediaMapNode* higher;
    MediaLink* link;
};
#pragma pack(pop)

struct MediaMap {
    TextOwner texts;
    MediaMapNode* root = nullptr;
    uint32_t count = 0;
};

void MediaMapOpen(MediaMap* map);
void MediaMapClose(MediaMap* map);
// The node of the id; with `create`, an empty node is added when missing.
MediaMapNode* MediaMapFind(MediaMap* map, uint32_t objectId, bool create);

// The process's media map.
MediaMap& TheMediaMap();

} // namespace waymark
