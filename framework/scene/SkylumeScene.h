// The scene converter: turns a freshly loaded tree into run-time structures
// by reading its authoring tags, the custom properties that modelling tools
// attach to entities (a name=value text beginning with a tag word). It
// replaces dummies by copies of other entities, wraps entities into
// billboard, level-of-detail, on-demand and sky groups, pulls parts of
// library files in, hides entities, shortens animations, marks collision
// nodes and trigger volumes and registers trigger texts. HxScene runs it on
// every tree it attaches and on every on-demand group that has just loaded
// its content.
#pragma once

#include "core/types/String.h"
#include "framework/HxExport.h"

class HxScene;
class XoGroup;
class XoInterface;

// Converts the tree in place. The scene gives the collision and trigger
// objects (its first HxColDet and HxTriggers); without a scene, or without
// them, collision and trigger marks have no effect.
HXCORE_EXPORT void SkylumeScene(HxScene* scene, XoGroup* root);

// The object's first custom property (in property order) whose text begins
// with the tag word, compared byte for byte: true, with the text (cut at 255
// characters, its first "=" replaced by a blank) in `found`, and the
// property removed when `remove` is set. False and `found` empty otherwise.
HXCORE_EXPORT bool FindFirstPropertyWithPrefixEx(XoInterface* object, const char* tag, zephTypes::String& found,
                                                 bool remove);
