/*
 * Holds the program's path, folder and file name and the run's temporary folder in one shared
 * record behind a mutex, and searches folder trees for a file. The program path is found on first
 * use and then split once, so later calls only hand out the stored texts. Backslash texts pass
 * through ResolvePath before they reach the file system. TempFolder has a name only between
 * CreateTempFolder and RemoveTempFolder.
 */
#include "host/config/HostPaths.h"

#include "platform/PathResolve.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

namespace waymark {
namespace {

// Counts the terminating zero: the stored program path and temp value are cut to 2047 characters.
constexpr size_t kPathTextMax = 2048;
// Attempts at a fresh temporary folder name before giving up.
constexpr int kTempFolderAttempts = 16;

struct Paths {
    std::mutex lock;
    std::string program;
    std::string folder;
    std::string fileName;
    std::string temp;
    std::string tempFolder;
};

// Created once and not deleted, so pointers into its texts stay usable even while static objects
// are destroyed at exit.
Paths& ThePaths()
{
    static Paths* paths = new Paths;
    return *paths;
}

std::string Backslashes(std::string text)
{
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}

// "/home/me/waymark/host" gives the folder "\home\me\waymark\" and the file name "host". Without
// any backslash the folder is empty and the whole text is the name. The caller holds the lock.
void SetFrom(Paths& paths, const std::string& fsPath)
{
    paths.program = Backslashes(fsPath).substr(0, kPathTextMax - 1);
    const size_t last = paths.program.rfind('\\');
    paths.folder = last == std::string::npos ? std::string() : paths.program.substr(0, last + 1);
    paths.fileName = last == std::string::npos ? paths.program : paths.program.substr(last + 1);
}

// An empty program text means "not known yet", so after a failed readlink the next call tries
// again. The caller holds the lock.
void EnsureProgram(Paths& paths)
{
    if (!paths.program.empty())
        return;
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the text is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    SetFrom(paths, n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string());
}

// Folds only the ASCII letters; bytes of other UTF-8 characters must match exactly.
bool EqualNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // Both texts must end together, or "map" would equal "map.xml".
    return i == a.size() && !b[i];
}

std::string Joined(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}

std::string Search(const std::string& folder, const std::string& name)
{
    DIR* dir = opendir(zeph::platform::ResolvePath(folder).c_str());
    if (!dir)
        return {};
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        const std::string path = Joined(folder, entryName);
        // lstat describes a link itself, so a link to a folder is not entered and cannot lead the
        // recursion in a circle.
        struct stat st;
        if (lstat(zeph::platform::ResolvePath(path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            found = Search(path, name);
            if (!found.empty())
                break;
        } else if (EqualNoCase(name, entryName.c_str())) {
            found = path;
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace

// The pointer leads into the shared record and holds until SetProgramPath changes the text.
const char* ProgramPath()
{
    Paths& paths = ThePaths();
    std::lock_guard lock(paths.lock);
    EnsureProgram(paths);
    return paths.program.c_str();
}

const char* ProgramFolder()
{
    Paths& paths = ThePaths();
    std::lock_guard lock(paths.lock);
    EnsureProgram(paths);
    return paths.folder.c_str();
}

std::string CoreSettingsFile()
{
    static const char kName[] = "skylume.ini";
    std::string user;
    // A variable that is not an absolute path counts as unset.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        user = std::string(config) + "/zeph/" + kName;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        user = std::string(home) + "/.config/zeph/" + kName;
    struct stat info {};
    if (!user.empty() && ::stat(user.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return user;
    const std::string beside = zeph::platform::ResolvePath(std::string(ProgramFolder()) + kName);
    if (::stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return beside;
    // With neither file present the result still names the place in the user's folder, so the
    // caller must expect a path without a file.
    return user.empty() ? beside : user;
}

const char* ProgramFileName()
{
    Paths& paths = ThePaths();
    std::lock_guard lock(paths.lock);
    EnsureProgram(paths);
    return paths.fileName.c_str();
}

void SetProgramPath(const std::string& path)
{
    Paths& paths = ThePaths();
    std::lock_guard lock(paths.lock);
    paths.program.clear();
    if (!path.empty())
        SetFrom(paths, path);
}

// Reads the environment anew and overwrites the stored text, so an earlier result must not be kept
// across calls.
const char* TempEnvValue()
{
    Paths& paths = ThePaths();
    std::lock_guard lock(paths.lock);
    const char* value = std::getenv("TEMP");
    if (!value || !*value)
        value = std::getenv("TMPDIR");
    if (!value || !*value)
        value = "/tmp";
    paths.temp = std::string(value).substr(0, kPathTextMax - 1);
    return paths.temp.c_str();
}

void CreateTempFolder()
{
    // Taken before the lock: TempEnvValue locks the same mutex, which is not recursive.
    const std::string base = TempEnvValue();
    Paths& paths = ThePaths();
    std::lock_guard lock(paths.lock);
    paths.tempFolder.clear();
    for (int attempt = 0; attempt < kTempFolderAttempts; ++attempt) {
        uuid_t id;
        uuid_generate_random(id);
        char text[37];
        uuid_unparse_lower(id, text);
        std::string folder = base + "\\" + text;
        // A base of "\tmp\" would give "\tmp\\" before the UUID; the search restarts after each
        // erased character, so longer runs shrink to one as well.
        for (size_t at; (at = folder.find("\\\\")) != std::string::npos;)
            folder.erase(at, 1);
        // mkdir fails on any existing name, so a folder we did not make is never used.
        if (mkdir(zeph::platform::ResolvePath(folder).c_str(), 0700) == 0) {
            paths.tempFolder = folder;
            return;
        }
        // Only a name already in use is worth another try; after other errors the folder text
        // stays empty.
        if (errno != EEXIST)
            return;
    }
}

void RemoveTempFolder()
{
    Paths& paths = ThePaths();
    std::lock_guard lock(paths.lock);
    if (paths.tempFolder.empty())
        return;
    // rmdir refuses a folder with files in it; the name is forgotten either way.
    rmdir(zeph::platform::ResolvePath(paths.tempFolder).c_str());
    paths.tempFolder.clear();
}

const char* TempFolder()
{
    Paths& paths = ThePaths();
    std::lock_guard lock(paths.lock);
    return paths.tempFolder.c_str();
}

std::string FindFileInTree(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty())
        return {};
    return Search(folder, name);
}

} // namespace waymark
