/*
 * Keeps a time window of measurements in records borrowed from a shared free list. Update takes a
 * record, ages all of them and gives the expired ones back; copying, re-initialising and
 * destroying a tracker go through the same pool. A tracker owns the records it holds, so each must
 * be given back exactly once.
 */
#include "plugins/utils/tools/DAxisTracker.h"

#include <memory>

namespace {

using meas_t = DAxisTracker::meas_t;

struct FreeList {
    std::vector<std::unique_ptr<meas_t>> records;
};

FreeList& Pool()
{
    static FreeList pool;
    return pool;
}

} // namespace

meas_t* MeasPool::Take()
{
    auto& free = Pool().records;
    // A reused record still holds its old age and value, so callers overwrite both.
    if (free.empty())
        return new meas_t{0.0f, 0.0f};
    // Ownership leaves the unique_ptr first, so that pop_back destroys an empty one and not the
    // record.
    meas_t* record = free.back().release();
    free.pop_back();
    return record;
}

void MeasPool::Give(meas_t* record)
{
    if (!record)
        return;
    auto& free = Pool().records;
    if (static_cast<int32_t>(free.size()) >= kMaxFree) {
        delete record;
        return;
    }
    if (free.size() == free.capacity())
        free.reserve(free.size() + kGrowStep);
    free.emplace_back(record);
}

int32_t MeasPool::FreeCount() { return static_cast<int32_t>(Pool().records.size()); }

DAxisTracker::DAxisTracker(const DAxisTracker& other) : window_(other.window_), threshold_(other.threshold_)
{
    records_.reserve(other.records_.size());
    for (const meas_t* m : other.records_) {
        meas_t* copy = MeasPool::Take();
        *copy = *m;
        records_.push_back(copy);
    }
}

DAxisTracker& DAxisTracker::operator=(const DAxisTracker& other)
{
    // Without this check, ReleaseAll would empty the source before it is copied.
    if (this == &other)
        return *this;
    ReleaseAll();
    window_ = other.window_;
    threshold_ = other.threshold_;
    for (const meas_t* m : other.records_) {
        meas_t* copy = MeasPool::Take();
        *copy = *m;
        records_.push_back(copy);
    }
    return *this;
}

DAxisTracker::~DAxisTracker() { ReleaseAll(); }

void DAxisTracker::ReleaseAll()
{
    for (meas_t* m : records_)
        MeasPool::Give(m);
    records_.clear();
}

void DAxisTracker::Init(float window, float threshold)
{
    ReleaseAll();
    window_ = window;
    threshold_ = threshold;
}

bool DAxisTracker::Update(float value, float dt)
{
    if (window_ <= 0.0f)
        return true;
    meas_t* record = MeasPool::Take();
    // Starting at -dt cancels the ageing below, so the new record ends at age 0. With window 1 and
    // dt 0.5 a value has ages 0 and 0.5, then is dropped on reaching 1.
    record->age = -dt;
    record->value = value;
    records_.push_back(record);

    for (size_t i = 0; i < records_.size();) {
        meas_t* m = records_[i];
        m->age += dt;
        if (m->age < window_) {
            ++i;
            continue;
        }
        // The last record (not aged yet) takes the place, and the scan goes
        // on from there.
        MeasPool::Give(m);
        records_[i] = records_.back();
        records_.pop_back();
    }
    if (records_.empty())
        return false;
    float lo = records_[0]->value;
    float hi = lo;
    for (const meas_t* m : records_) {
        lo = m->value < lo ? m->value : lo;
        hi = m->value > hi ? m->value : hi;
    }
    // A single remaining value has spread 0, which passes only for a threshold of 0 or less.
    return hi - lo >= threshold_;
}

float DAxisTracker::CalcAverage(float maxAge) const
{
    float sum = 0.0f;
    int32_t n = 0;
    for (const meas_t* m : records_) {
        if (maxAge > 0.0f && m->age > maxAge)
            continue;
        sum += m->value;
        ++n;
    }
    return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}
