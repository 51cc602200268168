/*
 * Starts the core with the plug-ins before the tests run and gives them helpers for archives, logs
 * and streams. Archives are made in memory by the tests' own writer and put on disk, then read
 * back either through the plug-in's classes or by outside tools run in a shell, so the two
 * readings can be compared. The helpers mostly report trouble by an empty result, so a test must
 * compare with an expected value that isn't empty. The log is one list for the process, and a test
 * that counts texts has to clear it first.
 */
#include "UnrarTestSupport.h"

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/types/Crc32.h"

namespace unrartest {
namespace {

// Hands the shared log to the core's environment, then loads the plug-ins. The base SetUp has to
// run first, since loading needs the core. A failed ASSERT leaves SetUp, so zephIO isn't tried
// when zephUnrar is missing.
class UnrarEnvironment : public zeph::testing::CoreEnvironment {
public:
    UnrarEnvironment() : zeph::testing::CoreEnvironment(Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        ASSERT_NE(zeph_LoadPlugIn("zephUnrar"), nullptr) << "zephUnrar.plug not found beside libzephCore.so";
#if defined(__SANITIZE_ADDRESS__)
        // What the text drawing's libraries (GLib's type system) set up when
        // they are loaded stays theirs until they are unloaded at the exit,
        // after which the leak checker can no longer tell whose it was.
        __lsan::ScopedDisabler loading;
#endif
        ASSERT_NE(zeph_LoadPlugIn("zephIO"), nullptr) << "zephIO.plug not found beside libzephCore.so";
    }
};

// Registered while the program's globals are set up, before gtest runs the tests. gtest owns the
// object and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UnrarEnvironment);

// Runs a shell command and returns its standard output; error output is dropped. `status` gets the
// raw value of pclose, where 0 means the command ended normally with exit code 0. If the pipe
// can't be opened, `status` is left untouched.
std::string Command(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int result = pclose(pipe);
    if (status)
        *status = result;
    return out;
}

} // namespace

const char* FormatName(Format format) { return format == Format::Rar4 ? "RAR 4" : "RAR 5"; }

void ClearLog() { Log().clear(); }

// Counts texts, not occurrences: a text that holds `part` twice adds 1.
int LogCount(const std::string& part)
{
    int n = 0;
    for (const std::string& text : Log())
        n += text.find(part) != std::string::npos;
    return n;
}

std::string LogText()
{
    std::string out;
    for (const std::string& text : Log())
        out += text + "\n";
    return out;
}

// Replaces an existing file but creates no folders, so a test must make subfolders first.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives "", the same as an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteArchive(const std::string& path, Format format, const std::vector<Entry>& entries)
{
    const std::vector<uint8_t> bytes = rartest::RarWriter::Write(format, entries);
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

std::vector<std::string> LsarNames(const std::string& archive)
{
    // The first line names the archive and its format.
    std::istringstream lines(Command("lsar '" + archive + "'"));
    std::vector<std::string> names;
    std::string line;
    // The first getline drops the heading, the loop's own getline takes the names. With no output
    // at all the list stays empty.
    for (std::getline(lines, line); std::getline(lines, line);)
        names.push_back(line);
    return names;
}

bool LsarTestPasses(const std::string& archive)
{
    // Starts at -1 so that a command that never ran doesn't count as passed. Exit code 0 alone
    // isn't enough either; the output must also contain "OK.".
    int status = -1;
    const std::string out = Command("lsar -t '" + archive + "'", &status);
    return status == 0 && out.find("OK.") != std::string::npos;
}

std::string LsarFlags(const std::string& archive, const std::string& name)
{
    // "  1. ---E-     6   0.0%  None  2025-04-11 12:00  name"
    std::istringstream lines(Command("lsar -l '" + archive + "'"));
    for (std::string line; std::getline(lines, line);) {
        // Compares the line's end, as the name is the last column. A name that also ends a longer
        // path, such as "in.tre" in "sub/in.tre", matches too, and the first such line wins.
        if (line.size() <= name.size() || line.compare(line.size() - name.size(), name.size(), name) != 0)
            continue;
        std::istringstream fields(line);
        std::string index, flags;
        // In the sample line `index` takes "1." and `flags` takes "---E-".
        fields >> index >> flags;
        return flags;
    }
    return {};
}

std::vector<std::string> UnrarJsListing(const std::string& archive, const std::string& password)
{
    const std::string module = ZEPH_SOURCE_DIR "/build-tools/node_modules/node-unrar-js";
    // A missing module fails the test instead of skipping it; the empty list lets the caller go
    // on.
    if (!std::filesystem::exists(module + "/package.json")) {
        ADD_FAILURE() << "node-unrar-js is missing: bash scripts/install-deps.sh --tests installs it";
        return {};
    }
    std::istringstream lines(Command("node '" ZEPH_SOURCE_DIR "/plugins/unrar/tests/unrar-js-list.js' '" + module + "' '" +
                                     archive + "' '" + password + "'"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

std::string Crc32Hex(const std::string& bytes)
{
    // Eight hex digits and the closing zero. "%08x" pads, so 0x1a becomes "0000001a".
    char text[9];
    std::snprintf(text, sizeof text, "%08x", zephTypes::Crc32(bytes.data(), bytes.size()));
    return text;
}

std::string UnarExtracts(const std::string& archive, const std::string& password, const std::string& name)
{
    // The folder lasts until the return, after the extracted file has been read into the result.
    TempDir out;
    Command("unar -q -f -D -p '" + password + "' -o '" + out.path().string() + "' '" + archive + "' '" + name + "'");
    return ReadFile((out.path() / name).string());
}

std::string UnrarStreamFirstEntry(const std::string& url)
{
    StreamPtr stream = NewStream();
    if (!stream || !stream->OpenFile(url.c_str()))
        return {};
    return ReadRest(*stream);
}

// Returns null, with the test marked as failed, when the class is missing or of another type.
StrongPtr<XoPackageFile> NewPackage()
{
    XoBasic* object = zeph_CreateClassByName("XoRarPackage");
    auto* package = zeph_cast<XoPackageFile>(object);
    EXPECT_NE(package, nullptr);
    return package;
}

// Ends the stream through its own Delete, not the C++ delete a plain unique_ptr would use.
void StreamDeleter::operator()(XoFileStreamReader* stream) const
{
    if (stream)
        stream->Delete();
}

// The id is found only once the plug-in is loaded. The result may be null, as EXPECT doesn't stop
// the test.
StreamPtr NewStream()
{
    XoBasic* object = zeph_CreateClass(zeph::ClassId("UnrarStream"));
    auto* stream = zeph_cast<XoFileStreamReader>(object);
    EXPECT_NE(stream, nullptr) << "no UnrarStream by its class id";
    return StreamPtr(stream);
}

std::string ReadRest(XoFileStreamReader& stream)
{
    std::string out;
    // 7777 doesn't divide 65536, so reads cross block ends: the ninth covers bytes 62216 to 69992.
    // Any result of 0 or less stops the loop, so an error looks like the end, and callers compare
    // the bytes or the log.
    char buffer[7777];
    for (int32_t n; (n = stream.ReadBlock(buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

std::vector<std::string> FilesWithPrefix(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a missing folder gives an empty list instead of an exception. The file
    // name is matched, but the full path is returned.
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        if (item.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(item.path().string());
    return names;
}

int OpenDescriptors()
{
    // Also counts ".", ".." and the descriptor opened for this listing. They add the same amount
    // to each call, so compare two counts rather than use one alone. Without /proc the result is
    // 0.
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++n;
        ::closedir(dir);
    }
    return n;
}

std::string Pattern(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    // The odd multiplier spreads neighbouring seeds far apart.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte of a sequence that wraps at 32 bits. The lowest byte would repeat
        // every 256 steps, and a read misplaced by 256 bytes would then go unnoticed.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

} // namespace unrartest
