/*
 * Passes the network calls of the global interface on to one cached service pointer that all the
 * functions share. Each function turns g_network into a plain pointer, tests it and hands its
 * arguments over unchanged. When there is no service, the calls with a result give 0 or null and
 * the others return without effect.
 */
#include "core/kernel/ZephNetwork.h"

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoServiceInterfaces.h"

// The network service has no implementation in the core: without one that a
// plug-in supplies, each call writes the failed acquisition to the debugger
// output and answers nothing.

namespace {
ServicePtr<XoNetworkManager> g_network{zeph::kCoreCache};
} // namespace

uint32_t zeph_RequestNetworkID()
{
    // One conversion into a local puts the test and the call on the same pointer, and attempts the
    // acquisition once per call.
    XoNetworkManager* network = g_network;
    return network ? network->RequestNetworkID() : 0;
}

uint32_t zeph_AddNetworkObject(XoStreamed* object)
{
    XoNetworkManager* network = g_network;
    return network ? network->AddNetworkObject(object) : 0;
}

XoStreamed* zeph_FindNetworkObject(uint32_t id)
{
    XoNetworkManager* network = g_network;
    return network ? network->FindNetworkObject(id) : nullptr;
}

void zeph_RemoveNetworkObject(XoStreamed* object)
{
    if (XoNetworkManager* network = g_network)
        network->RemoveNetworkObject(object);
}

void zeph_SendNetworkMessage(uint32_t id, int32_t msg, int32_t value)
{
    if (XoNetworkManager* network = g_network)
        network->SendNetworkMessage(id, msg, value);
}

void zeph_SendNetworkData(uint32_t id, int32_t msg, const void* data, int32_t length)
{
    // data and length go on as given, so a null pointer or a length of 0 is left to the service.
    if (XoNetworkManager* network = g_network)
        network->SendNetworkData(id, msg, data, length);
}

void zeph_SendNetworkStream(XoStreamed* object, uint32_t flags)
{
    if (XoNetworkManager* network = g_network)
        network->SendNetworkStream(object, flags);
}

void zeph_SendNetworkChunk(XoStreamed* object, uint32_t chunk_id)
{
    if (XoNetworkManager* network = g_network)
        network->SendNetworkChunk(object, chunk_id);
}
