// The OpenGL render-device plug-in "RT_GL" (file RT_GL.plug): its library
// object and the descriptor macro of its classes. The toolkit reaches the
// plug-in only through class descriptors, the device service and the
// virtual operations of the render target and hardware IO contracts.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"

ZEPH_CLASS_DESC(RT_GL)

class RT_GL final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(RT_GL, 0)

    RT_GL();
    zephTypes::String GetName() const override { return "RT_GL"; }
    void AddClasses() override;

    static RT_GL library;
};

namespace rtgl {
inline constexpr int32_t kPlugInBuild = 2000;
} // namespace rtgl

// The class descriptor of a class of this plug-in.
#define RTGL_IMPLEMENT_CLASS(X, Base, desc, creatable)                                                     \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, "zeph3D", creatable, &CR_Brix::instance, rtgl::kPlugInBuild, \
                            &RT_GL::library)
