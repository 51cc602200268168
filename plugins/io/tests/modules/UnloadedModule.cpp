// A module the tests never load: it offers resource 101 too, and marks the
// process when its initialisers run, so that a "res://" name naming it can
// be shown to leave it unloaded.
#include <cstdlib>

#include "plugins/io/BitmapResources.h"
#include "plugins/io/tests/modules/TinyBmp.h"

namespace {
constexpr auto kLogo = restest::TinyBmp(0x111111, 0x222222, 0x333333, 0x444444);
const ZephBitmapResource kTable[] = {{101, "LOGO", kLogo.data(), static_cast<uint32_t>(kLogo.size())}};

struct MarkLoaded {
    MarkLoaded() { setenv("ZEPHIO_UNLOADED_MODULE_RAN", "1", 1); }
} mark;
} // namespace

ZEPH_BITMAP_RESOURCES(kTable)
