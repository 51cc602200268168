// Shared pieces of the image plug-in's tests: the core started once with the
// plug-in loaded from the build's output folder, importers and exporters
// created by class name as the system creates them, and ImageMagick
// (Debian's imagemagick) making fixtures and reading exports back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/types/tests/BitmapTestSupport.h"

namespace iotest {

using bitmap_test::TempDir;

// Every error-log text since the last ClearLog.
using zeph::testing::Log;
void ClearLog();
// True when some log text contains `part`.
using zeph::testing::LogHas;

StrongPtr<XoBitmapImport> NewImporter(const char* class_name);
StrongPtr<XoBitmapExport> NewExporter(const char* class_name);

// The texture of a successful import, or null.
XoTexture* ImportWith(XoBitmapImport* importer, const std::string& url);

// The bitmap's pixels as BGRA bytes, rows top-down.
std::vector<uint8_t> Bgra(const zephTypes::DBitmap& bitmap);
std::vector<uint8_t> Bgra(XoTexture* texture);

// ImageMagick's reading of the file as 8-bit BGRA, top-down in the file's
// own orientation; empty when it fails.
std::vector<uint8_t> MagickBgra(const std::string& file);
// Runs ImageMagick's convert; stops the test when it fails.
void Magick(const std::string& args);
// Output of a command line (stderr dropped).
std::string CommandOutput(const std::string& command);

// A texture holding a copy of the bitmap.
StrongPtr<XoTexture> TextureOf(const zephTypes::DBitmap& bitmap);
// A width x height bitmap with a pattern in every channel (alpha included
// when `alpha`).
std::unique_ptr<zephTypes::DBitmap> Pattern(int32_t width, int32_t height, bool alpha);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace iotest
