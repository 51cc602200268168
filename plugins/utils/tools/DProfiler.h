// DProfiler: a scoped stopwatch. Each profiler adds a message when it is
// made, at each check point and when it ends; the messages of nested
// profilers collect and go to the debug output together, in order, when the
// last live profiler ends. All profilers share one timer device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/object/SafePtr.h"
#include "plugins/utils/ZephUtils.h"

namespace zeph {

class ZEPHUTILS_EXPORT DProfiler {
public:
    explicit DProfiler(const char* name);
    DProfiler(const DProfiler& other);
    DProfiler& operator=(const DProfiler& other);
    ~DProfiler();

    // Adds "Inside <name>: "<text>" after <n> ms"; the elapsed milliseconds.
    int32_t CheckPoint(const char* text);
    int32_t operator()(const char* text) { return CheckPoint(text); }

    // The timer every profiler shares, while one holds it.
    static SafePtr<XoTimer> SharedTimer;
    // The number of live profilers.
    static int32_t ProfCount;
    // The messages collected since the outermost profiler began.
    static std::vector<std::string> msgs;

private:
    int32_t Now();
    const char* NameText() const { return name_.c_str(); }
    // Formats one message (at most 255 characters) into the list.
    static void AddMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

    std::string name_;
    int32_t start_ = 0;
    DevicePtr<XoTimer> timer_;
};

} // namespace zeph
