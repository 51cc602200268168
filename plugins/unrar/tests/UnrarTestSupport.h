// Shared pieces of the RAR plug-in's tests: the core started once with
// zephUnrar and zephIO loaded from the output folder, archives written by
// the tests' own writer, lsar (package unar) as the independent reader of
// those archives, and the error-log texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/stream/FileStream.h"
#include "core/stream/XoPackageFile.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/TempDir.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "plugins/unrar/tests/RarWriter.h"

namespace unrartest {

using zeph::testing::TempDir;
using zeph::testing::TempFolder;
using rartest::Entry;
using rartest::Format;

// Both formats, for tests that must answer alike for them.
inline const Format kFormats[] = {Format::Rar4, Format::Rar5};
const char* FormatName(Format format);

// Error-log texts since the last ClearLog.
using zeph::testing::Log;
void ClearLog();
// How many texts contain `part`.
int LogCount(const std::string& part);
std::string LogText();

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Writes the archive; returns the path.
std::string WriteArchive(const std::string& path, Format format, const std::vector<Entry>& entries);

// lsar's listing of the archive (names, one per line) and whether its test
// of every entry's checksum passed.
std::vector<std::string> LsarNames(const std::string& archive);
bool LsarTestPasses(const std::string& archive);
// The flags lsar shows for the entry (D folder, L link, E encrypted).
std::string LsarFlags(const std::string& archive, const std::string& name);

// node-unrar-js's listing of the archive read with the password: one line
// per entry, "name size crc" (the CRC-32 of what it extracted, in hex, or
// "FAILED"), and a last line "ERROR <reason>" when it stopped.
std::vector<std::string> UnrarJsListing(const std::string& archive, const std::string& password);
std::string Crc32Hex(const std::string& bytes);
// What unar extracts of the entry with the password ("" when nothing).
std::string UnarExtracts(const std::string& archive, const std::string& password, const std::string& name);
// Everything a new UnrarStream reads from the URL ("" when it does not open).
std::string UnrarStreamFirstEntry(const std::string& url);

// New objects of the plug-in's classes, created by name as the system does.
StrongPtr<XoPackageFile> NewPackage();
// A stream made by class id, as the scene loader makes it; deleted through
// the object model.
struct StreamDeleter {
    void operator()(XoFileStreamReader* stream) const;
};
using StreamPtr = std::unique_ptr<XoFileStreamReader, StreamDeleter>;
StreamPtr NewStream();

// Everything a stream gives from its position on.
std::string ReadRest(XoFileStreamReader& stream);
// Names in the folder beginning with the prefix.
std::vector<std::string> FilesWithPrefix(const std::string& folder, const std::string& prefix);
// Open file descriptors of this process.
int OpenDescriptors();

// Deterministic bytes: no run repeats, so a misplaced byte shows.
std::string Pattern(size_t size, uint32_t seed = 1);

} // namespace unrartest
