/*
 * Calls utilstest::AddEnvironment during static initialisation and keeps its result.
 */
#include "plugins/utils/tests/UtilsTestSupport.h"
[[maybe_unused]] static const bool registered = utilstest::AddEnvironment();
