// HxApplication: the framework's application service, the class every
// project application derives from. For now only its place in the class
// model: the application pointer App is declared on it, and its operations
// come with the application service.
#pragma once

#include "core/kernel/XoApplication.h"

ZEPH_CLASS_DESC(HxApplication)

class __attribute__((visibility("default"))) HxApplication : public XoApplication {
    ZEPH_DECLARE_CLASS(HxApplication)
};
