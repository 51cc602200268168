#include "core/kernel/CoreClasses.h"

#include "core/object/XoBasic.h"

namespace zeph {

CoreClassList GetCoreClasses()
{
    static ClassDesc* const classes[] = {
        &XoBasicPtr::_CD,
    };
    return {classes, static_cast<int32_t>(sizeof classes / sizeof classes[0])};
}

} // namespace zeph
