// The update service: any aggregated object may ask to be called back
// periodically with the elapsed time, or to receive a message through its
// OnMessage after a delay, once, a number of times or for ever. The engine
// drives it with one Update per frame. DefUpdateManager is the default
// implementation.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"

// A periodic callback: a member function of the receiving object, given the
// milliseconds since its previous call (or its interval). A derived class
// passes its own member as static_cast<UpdateCallback>(&Derived::Tick).
using UpdateCallback = void (XoAggregated::*)(int32_t ms);

ZEPH_CLASS_DESC(XoUpdateManager)

class ZEPH_EXPORT XoUpdateManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoUpdateManager)

    // One step of dt milliseconds: fires every record that is due.
    virtual void Update(int32_t dt) = 0;
    // Every record of the object.
    virtual void RemoveAll(XoAggregated* object) = 0;
    // Interval 0 calls back in every step. Count: firings left (1 = once);
    // 0 or negative repeats for ever.
    virtual void AddUpdate(XoAggregated* object, UpdateCallback callback, int32_t interval, int32_t count) = 0;
    // The first record of the object with that callback; the running
    // countdown is kept.
    virtual void ChangeUpdateTime(XoAggregated* object, UpdateCallback callback, int32_t interval) = 0;
    virtual void RemoveUpdate(XoAggregated* object, UpdateCallback callback) = 0;
    // Every callback record of the object (its messages stay).
    virtual void RemoveUpdates(XoAggregated* object) = 0;
    // The message arrives after `delay` ms and then every `delay` ms, `count`
    // times as for AddUpdate.
    virtual void AddMsg(XoAggregated* object, int32_t msg, const void* data, int32_t delay, int32_t count) = 0;
    virtual void ChangeMsgTime(XoAggregated* object, int32_t msg, int32_t delay) = 0;
    virtual void ChangeMsgData(XoAggregated* object, int32_t msg, const void* data) = 0;
    // Every record of the object with that message id (callback records
    // carry id 0).
    virtual void RemoveMsg(XoAggregated* object, int32_t msg) = 0;
    // Every message record of the object (its callbacks stay).
    virtual void RemoveMsgs(XoAggregated* object) = 0;
    // Delivers the message at once.
    virtual void SendMsg(XoAggregated* object, int32_t msg, const void* data) = 0;
};
