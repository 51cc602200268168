/*
 * Keeps the sky centred on the viewer: Process takes the camera from the render context, moves the
 * group there, and only then calls the base class, so the children are processed at the new place.
 */
#include "framework/scene/XoSkyGroup.h"

#include "core/render/DRenderContext.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "framework/HxCore.h"

HXCORE_IMPLEMENT_CLASS_EX(XoSkyGroup, XoGroup, "Sky group", "Skylume", true, world)

namespace {
constexpr int32_t kDepthWriteOff = 4;
} // namespace

XoSkyGroup::XoSkyGroup() : XoGroup("$$SKY")
{
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlag(kDepthWriteOff);
    CreateRenderState()->SetRenderProperty(flags);
    LockTransform();
}

void XoSkyGroup::Process(ProcessInfo_t& pi)
{
    const DRenderContext* context = pi.renderInfo.context;
    XoCamera* camera = context ? context->camera : nullptr;
    if (!camera)
        return;
    // Must precede GetWorldPosition, or the sky could trail a camera that has moved.
    camera->UpdateWorldSpace();
    const zephTypes::Vector3& eye = camera->GetWorldPosition();
    MoveTo(eye.x, 0.0f, eye.z);
    XoGroup::Process(pi);
}
