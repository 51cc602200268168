/*
 * Turns a file name from a command or a model into a path directly inside the project folder, and
 * writes scene trees there. HxProjectFilePath applies the path rule, and HxWriteProjectTree runs
 * it first, then checks the ending and hands the writing to WriteNewFileIn. The overloads without
 * a folder read "ProjectDir" from the running application. A refusal goes through Refuse, which
 * leaves a debug line.
 */
#include "framework/ProjectFiles.h"

#include <strings.h>

#include <filesystem>
#include <string_view>

#include "core/kernel/ZephFrontEnds.h"
#include "framework/HxCore.h"
#include "platform/NewFile.h"
#include "platform/PathResolve.h"

namespace fs = std::filesystem;

namespace {

// The result is false in every case, so a caller can log and leave in one statement. A null name
// is replaced because %s needs a text.
bool Refuse(const char* name, const char* why)
{
    zeph_Debug("project file %s refused: %s", name ? name : "(none)", why);
    return false;
}

// The length test wants at least one character before the ending: "a.tre" and "A.TRE" pass, ".tre"
// alone does not.
bool EndsWithTre(const std::string& file)
{
    return file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".tre") == 0;
}

// Null when no application can be acquired, which HxProjectFilePath then refuses as a missing
// ProjectDir.
const char* ProjectDirVariable()
{
    HxApplication* app = App.get();
    return app ? app->GetVariables().GetVariable("ProjectDir") : nullptr;
}

} // namespace

bool HxProjectFilePath(const char* project_dir, const char* name, std::string& path)
{
    // Cleared first, so that a refusal never leaves an earlier path with the caller.
    path.clear();
    if (!project_dir || !*project_dir)
        return Refuse(name, "no ProjectDir");
    if (zeph::platform::IsDrivePath(project_dir))
        return Refuse(name, "ProjectDir names a drive");
    // Both kinds of slash cut: "..\..\a.tre" becomes "a.tre", and "scenes/" leaves nothing and is
    // refused below.
    std::string_view file = name ? name : "";
    if (const size_t cut = file.find_last_of("\\/"); cut != std::string_view::npos)
        file.remove_prefix(cut + 1);
    if (file.empty() || file == "." || file == "..")
        return Refuse(name, "no file name");

    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(zeph::platform::ResolvePath(project_dir), ec);
    // weakly_canonical accepts paths that do not exist, hence the separate test for a folder.
    if (ec || !fs::is_directory(folder, ec))
        return Refuse(name, "the project folder does not exist");
    const std::string candidate = zeph::platform::ResolvePath((folder / std::string(file)).string());
    // A link in the folder that points out of it counts as outside.
    const fs::path real = fs::weakly_canonical(candidate, ec);
    // Both sides have their links resolved, so they compare directly. A link to a file in a
    // subfolder is refused too, since its parent is then the subfolder.
    if (ec || real.parent_path() != folder)
        return Refuse(name, "outside the project folder");
    path = candidate;
    return true;
}

bool HxProjectFilePath(const char* name, std::string& path)
{
    return HxProjectFilePath(ProjectDirVariable(), name, path);
}

bool HxWriteProjectTree(const char* project_dir, const char* name, HxOrigin origin,
                        const std::function<bool(const char* path)>& write)
{
    std::string path;
    if (!HxProjectFilePath(project_dir, name, path))
        return false;
    // The ending is judged on the resolved leaf, not on the raw name: "a.tre/b.txt" counts as
    // "b.txt".
    const fs::path file(path);
    const std::string leaf = file.filename().string();
    if (!EndsWithTre(leaf))
        return Refuse(name, "only scene trees (.tre) are written");
    // Models, pages and peers add files; only the user replaces one.
    const auto replace =
        origin == HxOrigin::Local ? zeph::platform::Replace::RegularFile : zeph::platform::Replace::Never;
    std::string why;
    if (!zeph::platform::WriteNewFileIn(file.parent_path().string(), leaf, replace,
                                        [&](const std::string& target) { return write(target.c_str()); }, why))
        return Refuse(name, why.c_str());
    return true;
}

bool HxWriteProjectTree(const char* name, HxOrigin origin, const std::function<bool(const char* path)>& write)
{
    return HxWriteProjectTree(ProjectDirVariable(), name, origin, write);
}
