// Handles of live objects: the 32-bit numbers by which texts and commands
// (safe-pointer keys, menu actions, "entity:clicked:" and the like) name an
// object. An object keeps its handle while it lives; handles come from a
// counter that never repeats, so a handle whose object was deleted, or one
// never handed out, names nothing for ever, even when a new object takes the
// old one's address. A number read from a text is only ever turned into an
// object through zeph_GetObjectByHandle.
//
// The registry sits in each object's aggregator list (a weak link: it holds
// no reference) and forgets the object when it is deleted. Look handles up on
// the thread that owns the objects: a pointer handed back is only as safe as
// the object's owner keeps it.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

class XoAggregated;

// Handles run from 1 up and stay below 2^31, so they read the same as signed
// or unsigned decimals; 0 is no handle.
inline constexpr uint32_t ZEPH_NO_HANDLE = 0;

// The object's handle, handed out on first request; 0 for null (or once all
// 2^31 - 1 handles have been handed out).
ZEPH_EXPORT uint32_t zeph_GetObjectHandle(XoAggregated* object);
// The live object a handle names, or null.
ZEPH_EXPORT XoAggregated* zeph_GetObjectByHandle(uint32_t handle);
