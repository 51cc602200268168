#include "framework/app/HxApplication.h"

#include "framework/HxCore.h"

HXCORE_IMPLEMENT_CLASS_EX(HxApplication, XoApplication, "HX Application", false, framework)
