// The error-log functions of the global interface. They do nothing when the
// error service cannot be obtained; reporting objects keep their own error
// word either way.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

class XoBasic;
struct errorstruct_t;

namespace zeph {
ZEPH_EXPORT void zeph_ErrorCode(int32_t code, XoBasic* source, const char* message);
ZEPH_EXPORT int32_t zeph_GetErrorsCount();
// 0 is the oldest record; null outside the log or without an error log.
ZEPH_EXPORT const errorstruct_t* zeph_GetErrorNo(int32_t index);
// The word a front end shows before a record of the error word's kind (its
// top four bits): "Warning" (0x2), "WARNING" (0x9), "ERROR" (0xA), "FATAL"
// (0xB), "INTERNAL" (0xC); null for every other kind (plain messages).
ZEPH_EXPORT const char* zeph_ErrorKindWord(int32_t code);
} // namespace zeph

ZEPH_C_EXPORT void zeph_Info(const char* message, XoBasic* source = nullptr);
ZEPH_C_EXPORT void zeph_Warning(const char* message, XoBasic* source = nullptr);
ZEPH_C_EXPORT void zeph_Error(const char* message, XoBasic* source = nullptr);
// Formats into at most 255 characters and logs the result as information
// without source; an empty result or one that does not fit logs nothing.
ZEPH_C_EXPORT void zeph_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
