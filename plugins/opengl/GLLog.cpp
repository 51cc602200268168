/*
 * Turns printf-style calls into finished lines and hands them to the toolkit's debug, warning and
 * error calls. The three methods share one formatter and keep the line on the stack; only Debug
 * consults a switch first.
 */
#include "plugins/opengl/GLLog.h"

#include <cstdarg>
#include <cstdio>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"

namespace rtgl {

namespace {

// A longer line is cut, not dropped: a cut diagnostic still helps.
void Format(char (&line)[256], const char* format, va_list args)
{
    line[0] = '\0';
    // A negative result means the formatting failed and the buffer cannot be relied on, so it is
    // emptied.
    if (std::vsnprintf(line, sizeof line, format, args) < 0)
        line[0] = '\0';
}

} // namespace

void GLLog::Debug(const char* format, ...) const
{
    // Tested before any formatting, so a switched-off line costs one comparison.
    if (!debug)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    Format(line, format, args);
    va_end(args);
    zeph_Debug(zephTypes::String(line));
}

void GLLog::Warning(const char* format, ...) const
{
    char line[256];
    va_list args;
    va_start(args, format);
    Format(line, format, args);
    va_end(args);
    zeph_Warning(line);
}

void GLLog::Error(const char* format, ...) const
{
    char line[256];
    va_list args;
    va_start(args, format);
    Format(line, format, args);
    va_end(args);
    zeph_Error(line);
}

} // namespace rtgl
