#include "core/kernel/ZephNetwork.h"

// No network service exists in the core; these answer "nothing there" until
// the service lookup of the global interface can find one.
uint32_t zeph_RequestNetworkID() { return 0; }
uint32_t zeph_AddNetworkObject(XoStreamed*) { return 0; }
XoStreamed* zeph_FindNetworkObject(uint32_t) { return nullptr; }
void zeph_RemoveNetworkObject(XoStreamed*) {}
void zeph_SendNetworkMessage(uint32_t, int32_t, int32_t) {}
void zeph_SendNetworkData(uint32_t, int32_t, const void*, int32_t) {}
void zeph_SendNetworkStream(XoStreamed*, uint32_t) {}
void zeph_SendNetworkChunk(XoStreamed*, uint32_t) {}
