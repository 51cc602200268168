// The front-end functions of the global interface. They reach the front-end
// service only when it exists already and never create it.
#pragma once

#include <cstdint>

#include "core/object/Export.h"
#include "core/types/String.h"

class XoBasic;

// Every registered front end's OnNotify with the three values.
ZEPH_C_EXPORT void zeph_Notify(XoBasic* sender, int32_t code, const void* data);

// Debug lines (notification 0xFE300007 without sender). The format form
// sends nothing when the result is empty or longer than 255 characters; the
// text forms send nothing for an empty text.
ZEPH_EXPORT void zeph_Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
ZEPH_EXPORT void zeph_Debug(const zephTypes::String& text);
ZEPH_EXPORT void zeph_Debug(const zephTypes::DynString& text);
