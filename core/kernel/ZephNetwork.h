// The network functions of the global interface. The network service has
// interfaces only; without a service that a plug-in supplies these calls
// find nothing to send to.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

class XoStreamed;

ZEPH_C_EXPORT uint32_t zeph_RequestNetworkID();
ZEPH_C_EXPORT uint32_t zeph_AddNetworkObject(XoStreamed* object);
ZEPH_C_EXPORT XoStreamed* zeph_FindNetworkObject(uint32_t id);
ZEPH_C_EXPORT void zeph_RemoveNetworkObject(XoStreamed* object);
ZEPH_C_EXPORT void zeph_SendNetworkMessage(uint32_t id, int32_t msg, int32_t value);
ZEPH_C_EXPORT void zeph_SendNetworkData(uint32_t id, int32_t msg, const void* data, int32_t length);
ZEPH_C_EXPORT void zeph_SendNetworkStream(XoStreamed* object, uint32_t flags);
ZEPH_C_EXPORT void zeph_SendNetworkChunk(XoStreamed* object, uint32_t chunk_id);
