// XoMaterial: the named, streamable surface description that a visual holds
// as its "Material" (colours with use flags, alpha, specular power, render
// switches, texture stages). Only the class is here: its fields and stored
// form belong to the materials.
#pragma once

#include "core/object/XoNamed.h"

ZEPH_CLASS_DESC(XoMaterial)

class ZEPH_EXPORT XoMaterial : public XoNamed {
    ZEPH_DECLARE_CLASS(XoMaterial)
};
