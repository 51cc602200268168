#include "core/render/XoMaterial.h"

ZEPH_IMPLEMENT_CLASS(XoMaterial, XoNamed, "Standard Material", "zeph 3D")
