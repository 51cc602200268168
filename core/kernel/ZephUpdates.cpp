/*
 * Forwards timed updates and messages to the update service through one cached pointer shared by
 * all five functions. Adding tests Acquire first, while removing and changing convert the pointer;
 * either way nothing is called on a null service.
 */
#include "core/kernel/ZephUpdates.h"

#include "core/kernel/ServicePtr.h"

namespace {
ServicePtr<XoUpdateManager> g_updates{zeph::kCoreCache};
} // namespace

void zeph_AddUpdate(XoAggregated* object, UpdateCallback callback, int32_t interval, int32_t count)
{
    // The object, callback and both numbers go on unchecked, so their ranges are the service's to
    // judge.
    if (g_updates.Acquire())
        g_updates.Peek()->AddUpdate(object, callback, interval, count);
}

void zeph_RemoveUpdate(XoAggregated* object, UpdateCallback callback)
{
    if (XoUpdateManager* updates = g_updates)
        updates->RemoveUpdate(object, callback);
}

void zeph_ChangeUpdateTime(XoAggregated* object, UpdateCallback callback, int32_t interval)
{
    if (XoUpdateManager* updates = g_updates)
        updates->ChangeUpdateTime(object, callback, interval);
}

void zeph_AddMsg(XoAggregated* object, int32_t msg, const void* data, int32_t delay, int32_t count)
{
    if (g_updates.Acquire())
        g_updates.Peek()->AddMsg(object, msg, data, delay, count);
}

void zeph_RemoveMsg(XoAggregated* object, int32_t msg)
{
    if (XoUpdateManager* updates = g_updates)
        updates->RemoveMsg(object, msg);
}
