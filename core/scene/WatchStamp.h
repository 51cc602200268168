// The stamp by which an index over the scene (the collision node index)
// tells that what it placed may have changed. It marks the entities, shapes
// and vertex data it read; every later change of a marked one (transform,
// locks, parent, children, collision volume, extent, positions) moves this
// one process-wide counter. Unmarked objects, such as an animated avatar,
// change freely without moving it. 3D thread only.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

namespace zeph {

ZEPH_EXPORT uint32_t WatchStamp();
ZEPH_EXPORT void MoveWatchStamp();

} // namespace zeph
