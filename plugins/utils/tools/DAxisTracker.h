// DAxisTracker: a sliding time window of measured values that tells whether
// they spread by at least a threshold (the framework's movement code asks it
// whether an axis of the input moved). Its records come from one pool that
// every tracker of the process shares.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/utils/ZephUtils.h"

class ZEPHUTILS_EXPORT DAxisTracker {
public:
    struct meas_t {
        float age;
        float value;
    };

    // Disabled (window -1) until Init.
    DAxisTracker() = default;
    DAxisTracker(const DAxisTracker& other);
    DAxisTracker& operator=(const DAxisTracker& other);
    ~DAxisTracker();

    // Gives every record back and sets the window and threshold.
    void Init(float window, float threshold);
    // Adds the value, ages every record by dt and drops those that reached
    // the window; whether the remaining values spread by at least the
    // threshold. A tracker without a window stores nothing and answers true.
    bool Update(float value, float dt);
    // The mean of the values no older than maxAge (of all for maxAge <= 0);
    // 0 when none qualifies.
    float CalcAverage(float maxAge) const;

    int32_t GetCount() const { return static_cast<int32_t>(records_.size()); }
    const meas_t& GetRecord(int32_t i) const { return *records_[static_cast<size_t>(i)]; }

private:
    void ReleaseAll();

    std::vector<meas_t*> records_;
    float window_ = -1.0f;
    float threshold_ = 0.0f;
};

// The process-wide pool of measurement records: keeps at most 1024 free
// records, deleting those given back beyond that; what it keeps goes at
// library unload.
class ZEPHUTILS_EXPORT MeasPool {
public:
    static constexpr int32_t kMaxFree = 1024;
    static constexpr int32_t kGrowStep = 1024;

    static DAxisTracker::meas_t* Take();
    static void Give(DAxisTracker::meas_t* record);
    static int32_t FreeCount();
};
