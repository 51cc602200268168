// A module linked into the test program (so loaded before any test runs)
// that offers two bitmap resources: number 101, also named "LOGO", and one
// reachable by the name "Banner" only.
#include "plugins/io/BitmapResources.h"
#include "plugins/io/tests/modules/TinyBmp.h"

namespace {
constexpr auto kLogo = restest::TinyBmp(0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF);
constexpr auto kBanner = restest::TinyBmp(0x102030, 0x405060, 0x708090, 0xA0B0C0);

const ZephBitmapResource kTable[] = {
    {101, "LOGO", kLogo.data(), static_cast<uint32_t>(kLogo.size())},
    {0, "Banner", kBanner.data(), static_cast<uint32_t>(kBanner.size())},
};
} // namespace

ZEPH_BITMAP_RESOURCES(kTable)

// Called by the tests so that the program keeps the module as a dependency.
extern "C" __attribute__((visibility("default"))) int zephio_restest_marker() { return 101; }
