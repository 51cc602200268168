// The error-log and front-end functions of the global interface: a cached
// service pointer each, plus the one operation they forward to.
#include "core/kernel/ZephErrors.h"

#include <cstdarg>
#include <cstdio>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/ZephFrontEnds.h"

namespace {

// Cleared by zeph_Deinit. The error log is got (created on first use); the
// front-end service is only found: notifying nobody must not create it.
ServicePtr<XoErrorManager> g_errors{zeph::kCoreCache};
FindServicePtr<XoFrontEndManager> g_front_ends{zeph::kCoreCache};

XoErrorManager* ErrorLog() { return g_errors.Acquire() ? g_errors.Peek() : nullptr; }

void SendDebug(const char* text)
{
    if (text && *text)
        zeph_Notify(nullptr, ZEPH_NOTIFY_DEBUG_STRING, text);
}

void SendInfo(const char* text) { zeph_Info(text, nullptr); }

// Formats into at most 255 characters and sends the line; a result that is
// empty or does not fit is not sent.
void SendFormatted(void (*send)(const char*), const char* format, va_list args)
{
    if (!format)
        return;
    char line[256];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    if (n > 0 && n < static_cast<int>(sizeof line))
        send(line);
}

} // namespace

namespace zeph {

void zeph_ErrorCode(int32_t code, XoBasic* source, const char* message)
{
    if (XoErrorManager* log = ErrorLog())
        log->ErrorCode(code, source, message);
}

int32_t zeph_GetErrorsCount()
{
    XoErrorManager* log = g_errors.get();
    return log ? log->GetErrorsCount() : 0;
}

const errorstruct_t* zeph_GetErrorNo(int32_t index)
{
    XoErrorManager* log = g_errors.get();
    return log ? log->GetErrorNo(index) : nullptr;
}

const char* zeph_ErrorKindWord(int32_t code)
{
    switch (static_cast<uint32_t>(code) >> 28) {
    case 0x2:
        return "Warning";
    case 0x9:
        return "WARNING";
    case 0xA:
        return "ERROR";
    case 0xB:
        return "FATAL";
    case 0xC:
        return "INTERNAL";
    default:
        return nullptr;
    }
}

} // namespace zeph

void zeph_Info(const char* message, XoBasic* source)
{
    if (XoErrorManager* log = ErrorLog())
        log->Info(message, source);
}

void zeph_Warning(const char* message, XoBasic* source)
{
    if (XoErrorManager* log = ErrorLog())
        log->Warning(message, source);
}

void zeph_Error(const char* message, XoBasic* source)
{
    if (XoErrorManager* log = ErrorLog())
        log->Error(message, source);
}

void zeph_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendFormatted(SendInfo, format, args);
    va_end(args);
}

void zeph_Notify(XoBasic* sender, int32_t code, const void* data)
{
    if (g_front_ends.Acquire())
        g_front_ends.Peek()->Notify(sender, code, data);
}

void zeph_Debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendFormatted(SendDebug, format, args);
    va_end(args);
}

void zeph_Debug(const zephTypes::String& text) { SendDebug(text.c_str()); }

void zeph_Debug(const zephTypes::DynString& text) { SendDebug(text.get()); }
