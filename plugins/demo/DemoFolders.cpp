/*
 * Finds the folders for demo files and decides whether a record name from outside may be used.
 * UntrustedRecordPath joins the helpers into one chain: it checks the form of the name, puts it
 * under the desktop folder, follows links and compares the result with three resolved folders. It
 * creates nothing itself; DemoFile::CreateNew is the separate step that makes the file.
 */
#include "plugins/demo/DemoFolders.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "framework/app/HxApplication.h"
#include "platform/NewFile.h"
#include "platform/PathResolve.h"

namespace fs = std::filesystem;

namespace hxdemo {

namespace {

// An empty folder stays empty; adding the separator would turn "unknown" into the root folder.
std::string WithSeparator(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The folder resolved with links followed; empty when it does not exist.
fs::path RealFolder(const std::string& folder)
{
    if (folder.empty())
        return {};
    std::error_code ec;
    fs::path real = fs::canonical(zeph::platform::ResolvePath(folder), ec);
    if (ec || !fs::is_directory(real, ec))
        return {};
    return real;
}

// Compares whole path components, so "/a/Desk2" is not inside "/a/Desk". The folder itself does
// not count as inside, because a component must remain after the match.
bool Inside(const fs::path& path, const fs::path& folder)
{
    // RealFolder answers empty for a missing folder; without this test the loop would not run and
    // any non-empty path would pass.
    if (folder.empty())
        return false;
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return false;
    return p != path.end();
}

} // namespace

std::string DesktopFolder()
{
    // A fixed command: nothing of the caller's reaches the shell.
    std::string folder;
    if (FILE* pipe = ::popen("xdg-user-dir DESKTOP 2>/dev/null", "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, pipe))
            folder = buffer;
        ::pclose(pipe);
    }
    // fgets keeps the line end, which must not become part of the path.
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r'))
        folder.pop_back();
    // Reached when the command could not be run or printed nothing.
    if (folder.empty())
        if (const char* home = std::getenv("HOME"); home && *home)
            folder = std::string(home) + "/Desktop";
    return WithSeparator(folder.substr(0, 255));
}

std::string AppVariable(const char* name)
{
    HxApplication* app = App.get();
    if (!app) {
        std::printf("zeph Assertion in HxDemo: %s\n", "ServicePtr<>::Acquire()");
        return {};
    }
    const char* value = app->GetVariables().GetVariable(name);
    return value ? value : "";
}

bool IsRelativeName(const std::string& name)
{
    return !name.empty() && name[0] != '\\' && name[0] != '/' && name.find(':') == std::string::npos;
}

bool DemoFile::CreateNew(const char* path)
{
    Close();
    const int fd = zeph::platform::OpenNewFile(path, 0600);
    if (fd < 0)
        return false;
    BorrowHandle(fd);
    return true;
}

bool UntrustedRecordPath(const std::string& name, std::string& path, std::string& why)
{
    // Cleared first, so the caller finds an empty path after a refusal.
    path.clear();
    if (!IsRelativeName(name)) {
        why = "not a relative name";
        return false;
    }
    // Whole components are compared, so a name such as "a..b" passes.
    for (const auto& part : fs::path(zeph::platform::ResolvePath(name)))
        if (part == "..") {
            why = "\"..\" in the name";
            return false;
        }
    const std::string desktop = DesktopFolder();
    if (desktop.empty()) {
        why = "no desktop folder";
        return false;
    }
    const std::string candidate = zeph::platform::ResolvePath(desktop + name);
    std::error_code ec;
    // The weak form accepts a tail that does not exist yet, as is normal for a new record file;
    // fs::canonical would report an error.
    const fs::path real = fs::weakly_canonical(candidate, ec);
    if (ec) {
        why = "cannot be resolved";
        return false;
    }
    for (const std::string& folder : {AppVariable("DocDir"), desktop, AppVariable("ProjectDir")})
        if (Inside(real, RealFolder(folder))) {
            path = candidate;
            return true;
        }
    why = "outside the document, desktop and project folders";
    return false;
}

} // namespace hxdemo
