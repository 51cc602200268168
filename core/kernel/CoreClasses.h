// The core's classes in the order in which the class manager registers them
// (each with all its bases). Classes join this list as they are built.
#pragma once

#include <cstdint>

#include "core/object/ClassDesc.h"

namespace zeph {

struct CoreClassList {
    ClassDesc* const* classes;
    int32_t count;
};

ZEPH_EXPORT CoreClassList GetCoreClasses();

} // namespace zeph
