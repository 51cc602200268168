// Enhanced metafiles: the record reader behind the EMF importer and a player
// that draws them with Cairo. The reader checks the header and the framing
// of every record (size at least 8, a multiple of 4, inside the file) before
// anything is drawn; the player checks each record's own counts against its
// size as it draws it.
//
// Drawn: pens (widths, dashes and dots, end caps, joins and the mitre
// limit), brushes (solid, hatched, pattern bitmaps) and stock objects, moves
// and lines, polylines, polygons and Bezier curves (16- and 32-bit points,
// also in several parts or with a kind for each point), rectangles, rounded
// rectangles, ellipses, arcs, chords and pies, pixels, flood fills,
// gradients, paths (also flattened and widened), regions filled, framed and
// inverted, bitmaps (BITBLT, STRETCHBLT, STRETCHDIBITS, SETDIBITSTODEVICE,
// MASKBLT, PLGBLT, ALPHABLEND, TRANSPARENTBLT), clipping by rectangles,
// regions and paths, window and viewport mapping in every mapping mode
// (extents set and scaled), world transforms, saving and restoring the
// drawing state (clipping included), and text of every text record, also
// turned. Records of state the picture does not show (palettes, colour
// spaces and matching) are taken without drawing; other records are
// skipped and listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/types/DBitmap.h"
#include "plugins/io/ImageCodec.h"

namespace zephio {

struct EmfRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One record as it lies in the file, type and size included.
struct EmfRecord {
    uint32_t type = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

struct EmfFile {
    EmfRect bounds; // device units, inclusive
    EmfRect frame;  // hundredths of a millimetre
    int32_t device_cx = 0;
    int32_t device_cy = 0;
    int32_t millimetres_cx = 0;
    int32_t millimetres_cy = 0;
    // The records after the header up to the end-of-file record; they point
    // into the buffer given to ParseEmf.
    std::vector<EmfRecord> records;

    // Absolute differences of the bounds' edges.
    int64_t Width() const;
    int64_t Height() const;
};

// False with the error set: kUnsupportedFileFormat for what is no
// enhanced metafile, kFileIsCorrupt for a damaged one or one whose bounds
// are empty on either side.
bool ParseEmf(const uint8_t* data, size_t size, EmfFile& file, CodecError& error);

// Plays the metafile into the rectangle (0, 0, width, height) of the
// bitmap, over what the bitmap holds. Without `colour` every pixel of the
// bitmap ends black or white. False with the error set (kFileIsCorrupt) for
// a record whose counts or sizes run past the record, or whose bitmaps or
// clipping regions exceed their bounds; what was drawn before stays.
// `skipped`, when given, receives the types of the records not drawn, each
// once, in the order met.
bool PlayEmf(const EmfFile& file, zephTypes::DBitmap& bitmap, int32_t width, int32_t height, bool colour,
             CodecError& error, std::vector<uint32_t>* skipped = nullptr);

// The format's name of a record type ("EMR_ARC"), or "record type N".
std::string EmfRecordName(uint32_t type);

} // namespace zephio
