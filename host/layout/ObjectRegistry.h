// ObjectRegistry: which scene objects the layouts made, and what is known
// of them (kind 1: a design group, its value the design's record). The
// object id of a clicked or picked object is computed against it: a pick
// inside a design resolves to the design group, whose id keys the media
// links of the project database.
//
// Written by the layout loader's tasks on the 3D thread, read by the click
// and pick handling there; every access takes the registry's lock, and
// nothing is called out while it is held. Keys are object addresses only:
// the registry never touches the objects it lists.
#pragma once

#include "host/runtime/Text.h"

#include <cstdint>
#include <mutex>

class XoEntity;

namespace waymark {

enum : int32_t {
    kInfoDesignGroup = 1,
};

#pragma pack(push, 4)
struct RegistryInfo {
    int32_t kind;
    void* value;
    char* text;
    uint32_t length;
    RegistryInfo* next;
};

// A node of the unbalanced binary search tree, keyed by the object's address.
struct RegistryNode {
    const void* object;
    RegistryNode* lower;
    RegistryNode* higher;
    RegistryInfo* first; // at most one record per kind
};
#pragma pack(pop)

struct ObjectRegistry {
    TextOwner texts;
    RegistryNode* root = nullptr;
    std::mutex lock;
};

// Open: an empty tree in a new owner; opening an open registry does nothing.
void RegistryOpen(ObjectRegistry* registry);
// Every node and text released; the objects themselves are not touched.
void RegistryClose(ObjectRegistry* registry);

// Creates the object's node and its record of that kind when missing, sets
// the value and, for a non-empty text, replaces the record's text with a
// copy. False for a closed registry, a null object or no memory.
bool RegisterObjectInfo(ObjectRegistry* registry, const void* object, int32_t kind, void* value, const char* text);
// The value of the object's record of that kind; null when there is none.
void* RegistryValue(ObjectRegistry* registry, const void* object, int32_t kind);

// From the entity up through its parents: the first object with a design
// group record whose value is set; null when there is none.
XoEntity* FindDesignObject(ObjectRegistry* registry, XoEntity* entity);
// The object id of the entity: its name path and, unless a node of its
// chain is a design group, its local position. 0 for no entity or no name.
uint32_t ObjectIdOf(ObjectRegistry* registry, const XoEntity* entity);

// The process's registry (opened by the main window).
ObjectRegistry& TheObjectRegistry();

} // namespace waymark
