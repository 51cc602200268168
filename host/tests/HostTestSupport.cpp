/*
 * Supplies the host tests with temporary folders, path conversion, file writing, SQLite databases
 * and an XML check. Databases and the XML check run external programs through the shell, so paths
 * go through Quoted first. The process-wide TextOwner is set up once, before any test runs.
 */
#include "HostTestSupport.h"

#include "host/runtime/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace waymark::testing {
namespace {

// The process-wide TextOwner, as the start-up creates it.
class HostEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ProcessTextOwnerCreate(); }
};

// Registered during static initialization; GoogleTest takes ownership of the object, so nothing
// here deletes it.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

std::string Quoted(const std::string& path)
{
    std::string out = "'";
    // A quote inside single quotes has to close, escape and reopen them: it's becomes 'it'\''s'.
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

TempDir::TempDir() : zeph::testing::TempDir("host")
{
    // ADD_FAILURE is used because the ASSERT macros return from the function, which a constructor
    // does not allow.
    if (path().empty())
        ADD_FAILURE() << "mkdtemp failed";
}

std::string TempDir::HostPath(const std::string& relative) const
{
    // With no relative part the folder itself is meant, and it gets a trailing backslash.
    return HostForm(relative.empty() ? Path() + "/" : File(relative));
}

std::string HostForm(std::string path)
{
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

void MakeDatabase(const std::string& dbPath, const std::string& sql)
{
    const std::string sqlPath = dbPath + ".sql";
    // One transaction: one write to the disk instead of one per statement.
    WriteFile(sqlPath, "BEGIN;\n" + sql + "\nCOMMIT;\n");
    // -bail stops at the first failing statement, before COMMIT, so a faulty script leaves none of
    // its changes behind.
    const std::string command = std::string(SQLITE3_PROGRAM) + " -bail " + Quoted(dbPath) + " < " + Quoted(sqlPath);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool WellFormedForXmllint(const std::string& xml)
{
    // Without xmllint installed the check is skipped and counts as passed.
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0)
        return true;
    // A writable array, because mkstemp replaces the X characters in place.
    char name[] = "/tmp/host-xml-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return false;
    const bool written = write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size());
    close(fd);
    const bool ok = written && std::system(("xmllint --noout " + Quoted(name) + " 2>/dev/null").c_str()) == 0;
    std::remove(name);
    return ok;
}

} // namespace waymark::testing
