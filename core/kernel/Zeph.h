// Entry and exit of the toolkit core: the counted start and stop a host calls
// around its use of the toolkit.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

ZEPH_C_EXPORT void zeph_Init();
ZEPH_C_EXPORT void zeph_Deinit();

namespace zeph {
// The current start count (for tests and diagnostics).
ZEPH_EXPORT int32_t GetStartCount();
} // namespace zeph
