// The avatar tests' one harness: the framework started once for the
// program, pictures from the recording render target.
#include "framework/testing/FrameworkTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

} // namespace
