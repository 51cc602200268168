/*
 * Times scopes and logs them through state shared by all profilers. Constructors raise a live
 * count and the destructor lowers it; the messages in between gather in one list, which is printed
 * and cleared when the count reaches zero. Elapsed times are differences between raw readings of
 * one timer, obtained by the first profiler and shared by later ones.
 */
#include "plugins/utils/tools/DProfiler.h"

#include <cstdarg>
#include <cstdio>

#include "core/kernel/ZephFrontEnds.h"

namespace zeph {

SafePtr<XoTimer> DProfiler::SharedTimer;
int32_t DProfiler::ProfCount = 0;
std::vector<std::string> DProfiler::msgs;

void DProfiler::AddMessage(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A negative result means the formatting failed and the buffer cannot be relied on, so an
    // empty message is stored.
    if (n < 0)
        text[0] = 0;
    msgs.emplace_back(text);
}

DProfiler::DProfiler(const char* name) : name_(name ? name : "")
{
    ++ProfCount;
    AddMessage("Entering %s", NameText());
    if (XoTimer* shared = SharedTimer.get()) {
        timer_.Share(shared);
    } else if (XoTimer* timer = timer_.Obtain(-1, true)) {
        SharedTimer = timer;
    }
    start_ = Now();
}

// A copy keeps the original's start time and counts as live, so it adds an exit message without an
// entering one.
DProfiler::DProfiler(const DProfiler& other) : name_(other.name_), start_(other.start_)
{
    ++ProfCount;
    if (other.timer_.get())
        timer_.Share(other.timer_.get());
}

DProfiler& DProfiler::operator=(const DProfiler& other)
{
    if (this == &other)
        return *this;
    name_ = other.name_;
    start_ = other.start_;
    timer_.Release();
    if (other.timer_.get())
        timer_.Share(other.timer_.get());
    return *this;
}

DProfiler::~DProfiler()
{
    // Added before the count drops, so the last profiler's own exit message is still part of the
    // printed list.
    AddMessage("Exiting %s after %i ms", NameText(), static_cast<int>(Now() - start_));
    if (--ProfCount == 0) {
        for (const std::string& text : msgs)
            zeph_Debug("%s", text.c_str());
        msgs.clear();
    }
    timer_.Release();
}

int32_t DProfiler::Now()
{
    XoTimer* timer = timer_.get();
    return timer ? timer->GetRawTime() : 0;
}

int32_t DProfiler::CheckPoint(const char* text)
{
    const int32_t elapsed = Now() - start_;
    AddMessage("Inside %s: \"%s\" after %i ms", NameText(), text ? text : "", static_cast<int>(elapsed));
    return elapsed;
}

} // namespace zeph
