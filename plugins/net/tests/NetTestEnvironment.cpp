// The core started once for the network tests. Programs that bring their
// own start of the core (the session client's, on the framework's harness)
// use NetTestSupport without this file.
#include "core/testing/CoreTestEnvironment.h"

namespace {
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();
}
