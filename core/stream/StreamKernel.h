// What the object streams ask of the kernel: creating objects by class id,
// loading a plug-in named in a stream, and the plug-in that owns a class.
// Kept in one place so the streams depend on the kernel through these few
// calls only.
#pragma once

#include <cstdint>

#include "core/object/ClassDesc.h"
#include "core/types/String.h"

class XoStreamed;

namespace zeph::stream_kernel {

// A new object of the registered class, or null when the class is unknown,
// abstract or not streamable.
XoStreamed* CreateStreamed(uint32_t class_id);
// The plug-in rule for names taken from data: no separators, no "..".
bool IsSafePlugInName(const char* name);
// Loads a plug-in from the plug-in folder; false when there is no plug-in
// service or the plug-in cannot be loaded.
bool LoadPlugIn(const char* name);
// The name of the plug-in library that holds the class, empty for the core.
zephTypes::String PlugInNameOf(ClassDesc* cd);

} // namespace zeph::stream_kernel
