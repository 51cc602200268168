// The features' handlers hold the engine's frame lock while they change the
// scene tree between frames (a camera moved to another group, a section put
// into place), so that a pick on another thread never walks a tree being
// changed.
#pragma once

#include "core/kernel/FrameLock.h"

namespace hxfeatures {
using zeph::FrameLock;
} // namespace hxfeatures
