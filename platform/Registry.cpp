/*
 * Keeps a registry of keys and values in two ini files, one of the user and one of the machine. A
 * key becomes a section named by its root and full path, and a value becomes a line in it. Reads
 * and listings go through both files with the user's first, so its values hide the machine's.
 * Changes go to the user file alone, even for keys under LocalMachine.
 */
#include "platform/Registry.h"

#include "platform/IniFile.h"
#include "platform/NoCase.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace zeph::platform {
namespace {

// The file line of the unnamed value, and its name in listings.
constexpr const char* kUnnamedKey = "@";
// Used in listings only: callers read or write the unnamed value with an empty name, which
// ValueKey turns into "@".
constexpr const char* kUnnamedName = "(Default)";

// Compares without case and keeps the spelling that came first, which is the user file's when both
// have the name.
void AddOnce(std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& n : names)
        if (EqualNoCase(n, name))
            return;
    names.push_back(name);
}

// The components of a key path, empty ones dropped.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(std::move(part));
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the next component.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

// The section of a key: the root's name and the components, joined by "\".
std::string Section(RegistryRoot root, const std::string& path)
{
    // Both separators and doubled ones give the same section: "Software//Zeph\" under the current
    // user is "HKEY_CURRENT_USER\Software\Zeph".
    std::string section = root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    for (const std::string& part : Components(path))
        section += "\\" + part;
    return section;
}

std::string ValueKey(const std::string& name) { return name.empty() ? kUnnamedKey : name; }

std::string Folder() { return "/zeph/registry.ini"; }

bool MakeFolders(const std::string& file)
{
    // Starts at 1 to skip the root slash and makes each folder that ends at a later one:
    // "/a/b/registry.ini" makes "/a" and "/a/b". The part after the last slash is the file and is
    // left alone.
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
        const std::string dir = file.substr(0, at);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::vector<std::string> Files() { return {RegistryUserFile(), RegistryMachineFile()}; }

} // namespace

std::string RegistryUserFile()
{
    if (const char* root = std::getenv("ZEPH_REGISTRY_ROOT"); root && *root)
        return std::string(root) + "/config" + Folder();
    // XDG_CONFIG_HOME counts only as an absolute path; a relative or empty one falls through to
    // HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + Folder();
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config" + Folder();
}

std::string RegistryMachineFile()
{
    if (const char* root = std::getenv("ZEPH_REGISTRY_ROOT"); root && *root)
        return std::string(root) + "/etc" + Folder();
    return "/etc" + Folder();
}

bool RegistryKeyExists(RegistryRoot root, const std::string& path)
{
    const std::string section = Section(root, path);
    // The closing separator keeps "Software" from matching "SoftwareX". A key also exists when
    // only a section below it does.
    const std::string below = section + "\\";
    std::vector<std::string> names;
    for (const std::string& file : Files()) {
        if (!IniReadSectionNames(file, names))
            continue;
        for (const std::string& name : names)
            if (EqualNoCase(name, section) || StartsWithNoCase(name, below))
                return true;
    }
    return false;
}

bool RegistryCreateKey(RegistryRoot root, const std::string& path)
{
    // A key directly under a root, such as "Software", can be neither created here nor given
    // values by RegistryWriteValue.
    if (Components(path).size() < 2)
        return false;
    if (RegistryKeyExists(root, path))
        return true;
    const std::string file = RegistryUserFile();
    return MakeFolders(file) && IniAddSection(file, Section(root, path).c_str()) == IniStatus::Ok;
}

bool RegistryReadValue(RegistryRoot root, const std::string& path, const std::string& name, std::string& value)
{
    const std::string section = Section(root, path);
    for (const std::string& file : Files())
        if (IniReadString(file, section.c_str(), ValueKey(name).c_str(), value))
            return true;
    return false;
}

bool RegistryWriteValue(RegistryRoot root, const std::string& path, const std::string& name,
                        const std::string& value)
{
    if (Components(path).size() < 2)
        return false;
    const std::string file = RegistryUserFile();
    return MakeFolders(file) &&
           IniWriteString(file, Section(root, path).c_str(), ValueKey(name).c_str(), value.c_str()) == IniStatus::Ok;
}

bool RegistryDeleteValue(RegistryRoot root, const std::string& path, const std::string& name)
{
    // The null value asks for removal. A machine value of the same name is untouched and shows
    // through again in later reads.
    return IniWriteString(RegistryUserFile(), Section(root, path).c_str(), ValueKey(name).c_str(), nullptr) ==
           IniStatus::Ok;
}

std::vector<std::string> RegistryValueNames(RegistryRoot root, const std::string& path)
{
    const std::string section = Section(root, path);
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& file : Files()) {
        if (!IniReadSection(file, section.c_str(), entries))
            continue;
        for (const auto& entry : entries)
            AddOnce(names, entry.first == kUnnamedKey ? std::string(kUnnamedName) : entry.first);
    }
    return names;
}

std::vector<std::string> RegistrySubkeyNames(RegistryRoot root, const std::string& path)
{
    const std::string below = Section(root, path) + "\\";
    std::vector<std::string> subkeys;
    std::vector<std::string> names;
    for (const std::string& file : Files()) {
        if (!IniReadSectionNames(file, names))
            continue;
        for (const std::string& name : names) {
            if (!StartsWithNoCase(name, below))
                continue;
            // Only the first component below the key is listed: for "Software", the section
            // "Software\Zeph\Recent" yields "Zeph", even when "Zeph" has no section of its own.
            const std::vector<std::string> rest = Components(name.substr(below.size()));
            if (!rest.empty())
                AddOnce(subkeys, rest.front());
        }
    }
    return subkeys;
}

} // namespace zeph::platform
