// Test support of the host's test programs: temporary folders, files
// written byte by byte, databases made with the sqlite3 program, and the
// process-wide TextOwner the start-up would create.
#pragma once

#include <string>

#include "core/testing/TempDir.h"

namespace waymark::testing {

// The tests' fresh folder under the temporary folder, removed with its
// content at the end, with its paths in the host's form too.
class TempDir : public zeph::testing::TempDir {
public:
    TempDir();

    // The folder as a file-system path ("/tmp/host-XXXXXX").
    std::string Path() const { return path().string(); }
    // A path inside it in the host's backslash form.
    std::string HostPath(const std::string& relative = "") const;
};

// "/" made "\".
std::string HostForm(std::string path);

// Writes the bytes, making missing folders.
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Runs the sqlite3 program on the SQL text to make the database file.
void MakeDatabase(const std::string& dbPath, const std::string& sql);

// Parses the text with a second XML reader (libxml2's xmllint); true when
// it is well-formed. Skips (true) when xmllint is not installed.
bool WellFormedForXmllint(const std::string& xml);

} // namespace waymark::testing
