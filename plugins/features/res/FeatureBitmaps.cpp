// The plug-in's bitmap resources, served to "res://HxFeatures.plug/<number>"
// by the image plug-in's resource lookup. The pictures are drawn at build
// time (MakeBitmaps.cpp); see there for what each one shows.
#include "plugins/io/BitmapResources.h"

namespace {

#include "FeatureBitmaps.inc"

const ZephBitmapResource kTable[] = {
    {101, nullptr, kBitmap101, static_cast<uint32_t>(sizeof kBitmap101)},
    {102, nullptr, kBitmap102, static_cast<uint32_t>(sizeof kBitmap102)},
    {103, nullptr, kBitmap103, static_cast<uint32_t>(sizeof kBitmap103)},
    {104, nullptr, kBitmap104, static_cast<uint32_t>(sizeof kBitmap104)},
};

} // namespace

ZEPH_BITMAP_RESOURCES(kTable)
