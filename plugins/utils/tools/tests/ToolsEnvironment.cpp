// The core and the plug-in's classes for the tools' tests.
#include "plugins/utils/tests/UtilsTestSupport.h"

[[maybe_unused]] static const bool registered = utilstest::AddEnvironment();
