/*
 * Calls objects back, or sends them messages, after a delay counted in milliseconds. Add puts a
 * record in a pending list; Update moves pending records to the active list, counts each one down
 * by the length of the step and fires those that reach zero or less, with a heap for records that
 * missed further periods. Removing a record empties its place and returns it to a pool that Add
 * draws from. list_lock_ guards the active list and is held through a whole step, while add_lock_
 * guards the pending list and the pool. Code that needs both takes list_lock_ first; the opposite
 * order could deadlock with a running step.
 */
#include "core/kernel/DefUpdateManager.h"

#include <algorithm>
#include <utility>
#include <vector>

ZEPH_IMPLEMENT_CLASS(DefUpdateManager, XoUpdateManager, "Message manager", "zeph DefMgr")

namespace {
constexpr int32_t kPoolLimit = 1024;

// Millisecond counts wrap like the 32-bit clock they come from.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// A negative period would never catch up: it counts as "every step".
int32_t Period(int32_t ms) { return ms < 0 ? 0 : ms; }
} // namespace

// One scheduled callback (callback set) or message (callback null).
struct DefUpdateManager::Record {
    XoAggregated* object = nullptr; // no reference held
    UpdateCallback callback = nullptr;
    int32_t msg = 0;
    const void* data = nullptr;
    int32_t count = 0;     // firings left: 1 = last; 0 or less = for ever
    int32_t interval = 0;  // 0 = every step
    int32_t time_left = 0; // countdown to the next firing; may go negative
    int32_t last = 0;      // interval 0: time_left at the previous firing
};

DefUpdateManager::~DefUpdateManager() { DropAll(); }

void DefUpdateManager::DoAddProperties()
{
    XoUpdateManager::DoAddProperties();
    AddPropertyReg("FlushTreshold")->_Set(flush_treshold_);
}

// Only empty lists are replaced, so records added before the start stay scheduled.
bool DefUpdateManager::DoStart()
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    std::lock_guard<std::recursive_mutex> add(add_lock_);
    holes_ = 0;
    // A running service grows its lists in larger steps.
    if (pending_.Count() == 0)
        pending_ = zephTypes::ArrayPtr<Record>(128);
    if (active_.Count() == 0)
        active_ = zephTypes::ArrayPtr<Record>(128);
    return true;
}

bool DefUpdateManager::DoStop(bool)
{
    DropAll();
    return true;
}

void DefUpdateManager::DropAll()
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    std::lock_guard<std::recursive_mutex> add(add_lock_);
    // Merging first lets one loop detach and delete the pending records as well.
    Merge();
    for (Record* r : active_) {
        if (!r)
            continue;
        r->object->RemoveAggregator(this);
        delete r;
    }
    active_.RemoveAll();
    for (Record* r : pool_)
        delete r;
    pool_.RemoveAll();
    pending_.RemoveAll();
    holes_ = 0;
}

// The length includes emptied places, but not records still waiting in the pending list.
int32_t DefUpdateManager::_GetActiveLength()
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    return active_.Count();
}

int32_t DefUpdateManager::_GetHoles()
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    return holes_;
}

// --- adding ------------------------------------------------------------------

void DefUpdateManager::Add(XoAggregated* object, UpdateCallback callback, int32_t msg, const void* data,
                           int32_t interval, int32_t count)
{
    if (!object)
        return;
    // Only the additions lock: any thread may schedule while a step runs its
    // callbacks under the list lock (a callback may wait for that thread).
    // This manager touches objects' aggregator lists under this lock only.
    std::lock_guard<std::recursive_mutex> add(add_lock_);
    Record* r;
    if (pool_.Count() > 0) {
        r = pool_[pool_.Count() - 1];
        pool_.SetCount(pool_.Count() - 1);
    } else {
        r = new Record;
    }
    r->object = object;
    r->callback = callback;
    r->msg = callback ? 0 : msg;
    // Only the pointer is kept, so the data must stay valid until the last firing.
    r->data = callback ? nullptr : data;
    r->count = count;
    // The first firing comes after a full interval. With interval 100 and steps of 40 the
    // countdown runs 60, 20, -20: the third step fires, and the next countdown starts at 80, so
    // the lateness is not lost.
    r->interval = r->time_left = r->last = Period(interval);
    // One aggregator entry is made per record and taken back when that record goes, so an object
    // scheduled twice is entered twice.
    object->AddAggregator(this);
    pending_.Add(r);
}

void DefUpdateManager::AddUpdate(XoAggregated* object, UpdateCallback callback, int32_t interval, int32_t count)
{
    Add(object, callback, 0, nullptr, interval, count);
}

void DefUpdateManager::AddMsg(XoAggregated* object, int32_t msg, const void* data, int32_t delay, int32_t count)
{
    Add(object, nullptr, msg, data, delay, count);
}

// The caller holds list_lock_, because this appends to active_. New records go to the end, so
// existing places keep their indices even when a callback causes the merge.
void DefUpdateManager::Merge()
{
    std::lock_guard<std::recursive_mutex> add(add_lock_);
    for (Record* r : pending_)
        active_.Add(r);
    pending_.SetCount(0);
}

// Closes the gaps and keeps the order of the records. Places shift, so it must not run while a
// step holds indices.
void DefUpdateManager::Compact()
{
    int32_t kept = 0;
    for (int32_t i = 0; i < active_.Count(); ++i)
        if (active_[i])
            active_[kept++] = active_[i];
    active_.SetCount(kept);
    holes_ = 0;
}

// --- removing and changing ---------------------------------------------------

void DefUpdateManager::RemoveAt(int32_t place)
{
    // The caller holds list_lock_ and passes an occupied place. Afterwards the record may be
    // deleted or reused by Add on another thread, so it must not be read again.
    Record* r = active_[place];
    active_[place] = nullptr;
    {
        std::lock_guard<std::recursive_mutex> add(add_lock_);
        r->object->RemoveAggregator(this);
        if (pool_.Count() < kPoolLimit)
            pool_.Add(r);
        else
            delete r;
    }
    // During a step places only empty, so that the walk keeps its indices.
    if (!updating_ && place == active_.Count() - 1)
        active_.SetCount(place);
    else
        ++holes_;
}

// Removes every matching record, including those not yet merged.
template <class Match>
void DefUpdateManager::RemoveWhere(XoAggregated* object, Match match)
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    Merge();
    for (int32_t i = 0; i < active_.Count(); ++i) {
        Record* r = active_[i];
        if (r && r->object == object && match(*r))
            RemoveAt(i);
    }
}

// The caller must hold list_lock_ for as long as it uses the returned record; a removal could
// otherwise recycle it.
template <class Match>
DefUpdateManager::Record* DefUpdateManager::FindFirst(XoAggregated* object, Match match)
{
    Merge();
    for (Record* r : active_)
        if (r && r->object == object && match(*r))
            return r;
    return nullptr;
}

void DefUpdateManager::RemoveAll(XoAggregated* object)
{
    RemoveWhere(object, [](const Record&) { return true; });
}

void DefUpdateManager::RemoveUpdate(XoAggregated* object, UpdateCallback callback)
{
    RemoveWhere(object, [callback](const Record& r) { return r.callback == callback; });
}

void DefUpdateManager::RemoveUpdates(XoAggregated* object)
{
    RemoveWhere(object, [](const Record& r) { return r.callback != nullptr; });
}

void DefUpdateManager::RemoveMsg(XoAggregated* object, int32_t msg)
{
    RemoveWhere(object, [msg](const Record& r) { return r.msg == msg; });
}

void DefUpdateManager::RemoveMsgs(XoAggregated* object)
{
    RemoveWhere(object, [](const Record& r) { return r.callback == nullptr; });
}

// Changes the first match only, and leaves the current countdown alone: going from 100 to 20 with
// 70 left still fires after 70, then every 20.
void DefUpdateManager::ChangeUpdateTime(XoAggregated* object, UpdateCallback callback, int32_t interval)
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    if (Record* r = FindFirst(object, [callback](const Record& x) { return x.callback == callback; }))
        r->interval = Period(interval);
}

void DefUpdateManager::ChangeMsgTime(XoAggregated* object, int32_t msg, int32_t delay)
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    if (Record* r = FindFirst(object, [msg](const Record& x) { return x.msg == msg; }))
        r->interval = Period(delay);
}

void DefUpdateManager::ChangeMsgData(XoAggregated* object, int32_t msg, const void* data)
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    if (Record* r = FindFirst(object, [msg](const Record& x) { return x.msg == msg; }))
        r->data = data;
}

// Delivers at once on the calling thread, bypassing the records. It waits for a step running on
// another thread, but a callback may call it because the lock is recursive.
void DefUpdateManager::SendMsg(XoAggregated* object, int32_t msg, const void* data)
{
    if (!object)
        return;
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    object->OnMessage(msg, const_cast<void*>(data));
}

// Records hold no reference, so they must be gone before the object is; otherwise a later step
// would call into a dead object.
void DefUpdateManager::OnDelete(XoAggregated* object)
{
    RemoveAll(object);
    XoUpdateManager::OnDelete(object);
}

// --- the step ----------------------------------------------------------------

void DefUpdateManager::Fire(Record* r, int32_t ms)
{
    if (r->callback)
        (r->object->*(r->callback))(ms);
    else
        r->object->OnMessage(r->msg, const_cast<void*>(r->data));
}

void DefUpdateManager::Update(int32_t dt)
{
    std::lock_guard<std::recursive_mutex> list(list_lock_);
    // Done before the walk, while no place is remembered yet.
    if (holes_ > flush_treshold_)
        Compact();
    Merge();

    // Records late by more than one period, the most overdue on top.
    struct Late {
        int32_t time_left;
        int32_t place;
        Record* record;
    };
    std::vector<Late> heap;
    // The reversed comparison puts the smallest value on top: -25 comes before -5.
    const auto later = [](const Late& a, const Late& b) { return a.time_left > b.time_left; };
    // A callback may remove its own record or empty the list, so this compares pointers without
    // reading the record. The place matters too: a recycled record can come back under the same
    // address, but at another index.
    const auto in_place = [this](int32_t place, const Record* r) {
        return place < active_.Count() && active_[place] == r;
    };

    updating_ = true;
    // The count is read afresh each time, since a callback that removes or changes something
    // merges pending records, which this walk then reaches.
    for (int32_t i = 0; i < active_.Count(); ++i) {
        Record* r = active_[i];
        if (!r)
            continue;
        r->time_left = WrapSub(r->time_left, dt);
        if (r->time_left > 0)
            continue;
        // Periodic records are told their interval, others the time elapsed: with interval 0 and a
        // step of 16, time_left becomes -16 and the callback gets 0 - (-16) = 16.
        Fire(r, r->interval != 0 ? r->interval : WrapSub(r->last, r->time_left));
        if (!in_place(i, r))
            continue;
        if (r->count == 1) {
            RemoveAt(i);
            continue;
        }
        if (r->count > 1)
            --r->count;
        if (r->interval == 0) {
            // Counted from zero again, so that the countdown cannot run
            // away while the record fires in every step.
            r->time_left = 0;
            r->last = 0;
        } else {
            // With interval 10 and a step of 35, time_left goes from 10 to -25, and to -15 after
            // this firing. The heap then fires with 10 and with 5, so the callback receives 35 in
            // all.
            r->time_left = WrapAdd(r->time_left, r->interval);
            if (r->time_left < 0) {
                heap.push_back({r->time_left, i, r});
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
    }

    // Catch-up: one firing per missed period, the last with the remainder;
    // the record ends at 0 and fires again in the next step.
    while (!heap.empty()) {
        const Late top = heap.front();
        Record* r = top.record;
        bool drop = !in_place(top.place, r);
        if (!drop) {
            // Evaluated again after the firing, because the callback may have changed the
            // interval. Capping at the overdue time makes the countdown end exactly at 0.
            const auto step = [r]() {
                const int64_t overdue = -static_cast<int64_t>(r->time_left);
                return static_cast<int32_t>(r->interval > 0 ? std::min<int64_t>(r->interval, overdue) : overdue);
            };
            Fire(r, step());
            if (!in_place(top.place, r)) {
                drop = true;
            } else if (r->count == 1) {
                RemoveAt(top.place);
                drop = true;
            } else {
                if (r->count > 1)
                    --r->count;
                r->time_left = WrapAdd(r->time_left, step());
                drop = r->time_left >= 0;
            }
        }
        // The heap still holds the old time_left, so its order is intact here; pop_heap moves this
        // entry to the back, where it is dropped or updated and pushed again.
        std::pop_heap(heap.begin(), heap.end(), later);
        if (drop) {
            heap.pop_back();
        } else {
            heap.back().time_left = r->time_left;
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    updating_ = false;
}
