// Bitmap resources for "res://module/resource" names. A module offers
// bitmaps by compiling a table of BMP files into itself and exporting it
// with ZEPH_BITMAP_RESOURCES; the BMP importer looks for the table only in
// modules that are loaded already and never loads one. A resource is found
// by its number (id above 0) or, when the number finds nothing, by its name
// (without regard to case). A program (rather than a library) offers its
// table only when it exports its symbols (linked with -rdynamic).
#pragma once

#include <cstdint>

struct ZephBitmapResource {
    int32_t id;               // 0 or less: reachable by name only
    const char* name;         // may be null
    const unsigned char* bmp; // a whole BMP file
    uint32_t size;
};

// The export the importer looks for.
#define ZEPH_BITMAP_RESOURCES_EXPORT "zeph_BitmapResources"
using ZephBitmapResources_t = const ZephBitmapResource* (*)(int32_t* count);

#define ZEPH_BITMAP_RESOURCES(table)                                                              \
    extern "C" __attribute__((visibility("default"))) const ZephBitmapResource* zeph_BitmapResources( \
        int32_t* count)                                                                           \
    {                                                                                             \
        *count = static_cast<int32_t>(sizeof(table) / sizeof((table)[0]));                        \
        return table;                                                                             \
    }
