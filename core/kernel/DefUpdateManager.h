// The default update service.
//
// Locks: the list lock guards the active list and is held while callbacks
// run; the additions lock guards the pending list, the record pool and this
// manager's entries in the objects' aggregator lists. The list lock is
// always taken first. Adding takes only the additions lock, so any thread
// may schedule while a step runs. New records wait in the pending list
// until the next merge (at the start of a step and of every remove or
// change operation), so a callback may add, change or remove records,
// its own included.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/kernel/XoUpdateManager.h"
#include "core/types/Array.h"

ZEPH_CLASS_DESC(DefUpdateManager)

class ZEPH_EXPORT DefUpdateManager : public XoUpdateManager {
    ZEPH_DECLARE_CLASS(DefUpdateManager)

    DefUpdateManager() = default;
    ~DefUpdateManager() override;

    void Update(int32_t dt) override;
    void RemoveAll(XoAggregated* object) override;
    void AddUpdate(XoAggregated* object, UpdateCallback callback, int32_t interval, int32_t count) override;
    void ChangeUpdateTime(XoAggregated* object, UpdateCallback callback, int32_t interval) override;
    void RemoveUpdate(XoAggregated* object, UpdateCallback callback) override;
    void RemoveUpdates(XoAggregated* object) override;
    void AddMsg(XoAggregated* object, int32_t msg, const void* data, int32_t delay, int32_t count) override;
    void ChangeMsgTime(XoAggregated* object, int32_t msg, int32_t delay) override;
    void ChangeMsgData(XoAggregated* object, int32_t msg, const void* data) override;
    void RemoveMsg(XoAggregated* object, int32_t msg) override;
    void RemoveMsgs(XoAggregated* object) override;
    void SendMsg(XoAggregated* object, int32_t msg, const void* data) override;

    // A deleted object loses every record.
    void OnDelete(XoAggregated* object) override;

    // The active list's length, empty places included, and the number of
    // places emptied since the last compaction.
    int32_t _GetActiveLength();
    int32_t _GetHoles();

protected:
    void DoAddProperties() override;
    bool DoStart() override;
    // Drops every record; nothing fires afterwards.
    bool DoStop(bool force) override;

private:
    struct Record;

    void Add(XoAggregated* object, UpdateCallback callback, int32_t msg, const void* data, int32_t interval,
             int32_t count);
    void Merge();
    void Compact();
    void RemoveAt(int32_t place);
    void Fire(Record* record, int32_t ms);
    void DropAll();
    template <class Match>
    void RemoveWhere(XoAggregated* object, Match match);
    template <class Match>
    Record* FindFirst(XoAggregated* object, Match match);

    std::recursive_mutex list_lock_;
    std::recursive_mutex add_lock_;
    int32_t flush_treshold_ = 40;
    int32_t holes_ = 0;
    zephTypes::ArrayPtr<Record> pool_{1024};
    zephTypes::ArrayPtr<Record> pending_{16};
    zephTypes::ArrayPtr<Record> active_{16};
    bool updating_ = false;
};
