/*
 * Registers the zone's class and clears its entity link here, where XoEntity is a complete type.
 */
#include "framework/onscreen/Hx2DPickZone.h"

#include "core/scene/XoEntity.h"
#include "framework/HxCore.h"

HXCORE_IMPLEMENT_CLASS_EX(Hx2DPickZone, XoAggregated, "2D Pick Zone", "HxCore", true, framework)

Hx2DPickZone::~Hx2DPickZone() { entity = nullptr; }
