/*
 * Decides what a text command may reach, given the origin it came from, and works out the folders
 * and paths such commands use. Permits compares origins and leaves the debug line to Refuse;
 * FindClass picks between the full class lookup and a search of the registered classes. The folder
 * functions answer an empty string when they have nothing to offer, and IsInside treats an empty
 * folder as containing nothing, so a missing folder ends in a refusal. Path checks go through
 * Canonical on both sides before any text is compared.
 */
#include "framework/user/HxCommandRules.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/ClassDesc.h"
#include "framework/app/HxApplication.h"
#include "platform/PathResolve.h"

namespace hxcommands {
namespace {

constexpr size_t kMaxFolderText = 255;

bool SameIC(const char* a, const std::string& b) { return a && strcasecmp(a, b.c_str()) == 0; }

// The size test comes first because the subtraction would wrap for a text shorter than the tail.
// "ProjectDir" with "Dir" compares from offset 10 - 3 = 7.
bool EndsWithIC(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() &&
           strncasecmp(text.c_str() + text.size() - tail.size(), tail.data(), tail.size()) == 0;
}

// Among the registered classes only, by the class manager's three passes.
ClassDesc* FindRegistered(const std::string& name)
{
    if (name.empty())
        return nullptr;
    const int32_t count = zeph_GetClassDescCount();
    const std::string prefixed = "Xo" + name;
    // The pass is the outer loop, so a match by name on a late class wins over a match by
    // description on an early one. For "Camera" the passes look for the name "Camera", the name
    // "XoCamera", then the description "Camera".
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t i = 0; i < count; ++i) {
            ClassDesc* cd = zeph_GetClassDescNo(i);
            if (!cd)
                continue;
            const bool match = pass == 0   ? SameIC(cd->GetNameText(), name)
                               : pass == 1 ? SameIC(cd->GetNameText(), prefixed)
                                           : SameIC(cd->GetDesc().c_str(), name);
            if (match)
                return cd;
        }
    }
    return nullptr;
}

std::string FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

bool Permits(HxOrigin origin, const char* word, HxOrigin needed)
{
    if (HxAllows(origin, needed))
        return true;
    Refuse(origin, word);
    return false;
}

void Refuse(HxOrigin origin, const char* word)
{
    zephTypes::String line = "\"";
    line += word ? word : "";
    line += "\" refused: origin ";
    line += HxOriginName(origin);
    zeph_Debug(line);
}

ClassDesc* FindClass(const char* name, HxOrigin origin)
{
    if (!name || !*name)
        return nullptr;
    if (origin == HxOrigin::Local)
        return zeph_FindClassDescByNameIC(name);
    // The cut is at the first dot: "Plugin.Class" searches for "Class", and "Plugin." leaves an
    // empty name, for which FindRegistered answers null.
    const char* dot = std::strchr(name, '.');
    return FindRegistered(dot ? std::string(dot + 1) : std::string(name));
}

bool IsLocalOnlyVariable(const char* name)
{
    if (!name)
        return false;
    // The upload's server, its session text, the layout's and the guide
    // lines' sources: a model or a session must not point them at a server
    // of its own (nor make the viewer fetch from anywhere it likes).
    static const char* const kNames[] = {"Modules",          "Plugins",      "Packages",           "MainModel",
                                         "UseLibrary",       "OverrideServerIP", "URL_RootPath",
                                         "URL_PostUploadFile", "QueryASP",     "GuideLineXml",      "SessionCooky"};
    const std::string text = name;
    if (EndsWithIC(text, "Dir"))
        return true;
    for (const char* listed : kNames)
        if (SameIC(listed, text))
            return true;
    return false;
}

std::string ConfigFolder()
{
    std::string folder = FromEnvironment("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset, so HOME is tried next.
    if (folder.empty()) {
        const std::string home = FromEnvironment("HOME");
        if (!home.empty())
            folder = home + "/.config";
    }
    return folder.size() > kMaxFolderText ? std::string() : folder;
}

std::string UserScriptFolder()
{
    const std::string config = ConfigFolder();
    return config.empty() ? std::string() : JoinPath(config, "Skylume");
}

std::string ProjectFolder()
{
    HxApplication* app = App.get();
    const char* value = app ? app->GetVariables().GetVariable("ProjectDir") : nullptr;
    return value ? std::string(value) : std::string();
}

std::string Canonical(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path resolved = fs::absolute(zeph::platform::ResolvePath(path), ec);
    if (ec)
        return {};
    fs::path canonical = fs::weakly_canonical(resolved, ec);
    // If links cannot be followed, the absolute path is still tidied as text, with "." and ".."
    // taken out but links left as they are.
    return ec ? resolved.lexically_normal().string() : canonical.string();
}

// The folder itself does not count as inside; the path must name something below it.
bool IsInside(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.empty() || zeph::platform::IsDrivePath(folder) || zeph::platform::IsDrivePath(path))
        return false;
    std::string base = Canonical(folder);
    const std::string target = Canonical(path);
    if (base.empty() || target.empty())
        return false;
    // Trailing slashes go so that the separator test below looks at the right position; the size
    // test keeps "/" from becoming empty.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // The root already ends in the separator, so the general test, which expects another "/" after
    // the base, would reject "/etc".
    if (base == "/")
        return target.size() > 1 && target[0] == '/';
    // The character after the prefix must be a separator. With base "/home/u/proj", the path
    // "/home/u/project/x" shares the 12 characters but has "e" at index 12, so it is outside.
    return target.size() > base.size() && target.compare(0, base.size(), base) == 0 && target[base.size()] == '/';
}

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // Without a folder the name stays relative; adding a separator would turn it into a path from
    // the root.
    if (folder.empty())
        return name;
    const char last = folder.back();
    return (last == '/' || last == '\\') ? folder + name : folder + "/" + name;
}

std::string EscapePercent(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped;
}

} // namespace hxcommands
