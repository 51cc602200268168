/*
 * Loads a project's settings into a list of variables, saves them again and lists the projects
 * installed. Read asks the registry first, then the settings file, then the libraries, and a
 * variable that already has a value normally keeps it, so the order of these steps decides which
 * source wins; "+=" lines and library folders add to a value instead. Write saves to the settings
 * file and falls back to the registry when no file was written. Folders end in "\" throughout, so
 * that paths can be made by plain joining, and a list shared by all objects stops libraries that
 * name each other.
 */
#include "framework/settings/HxSettings.h"

#include <cstring>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/stream/DFile.h"
#include "framework/settings/DRegistryKey.h"
#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "platform/NoCase.h"

using zeph::platform::EqualNoCase;

namespace {

// Texts the settings hold in 256-byte buffers: folders, names, keys and the
// pieces of a settings-file line.
constexpr size_t kMaxText = 255;

// Counts bytes. Read applies it again after joining a folder and a name, as the joined text can
// exceed the limit though its parts did not.
std::string Cut(std::string text)
{
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    return text;
}

bool HasSeparator(const std::string& s) { return s.find_first_of("/\\") != std::string::npos; }

// A name that is a path: it begins with a separator or holds a drive or
// protocol colon.
bool IsPathName(const std::string& s)
{
    // "C:\x", "\x" and "pkg:x" are paths; "sub\x" is not, and is later put below the project
    // folder.
    return (!s.empty() && (s[0] == '\\' || s[0] == '/')) || s.find(':') != std::string::npos;
}

// "/" becomes "\", and a final "\" is added to a text that lacks one.
std::string NormaliseFolder(std::string folder)
{
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    // An empty folder stays empty. Callers test for that, and a lone "\" would instead mean the
    // top of the drive.
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    return folder;
}

// The folder part of a path, up to and with its last separator.
std::string FolderOf(const std::string& path)
{
    const size_t at = path.find_last_of("/\\");
    // "C:\m\car.tre" gives "C:\m\"; a bare file name gives an empty text.
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// A missing variable and an empty one look alike here; code that must tell them apart asks
// HasVariable.
std::string Variable(const DVariantList& list, const char* name)
{
    const char* value = list.GetVariable(name);
    return value ? value : "";
}

bool IsExistingFile(const std::string& name)
{
    DFile file;
    // A name that can be opened but is not a regular file counts as not existing.
    return file.Open(name.c_str(), false) && file.IsRegular();
}

// A value with separators as a path list: items split at ";" and ",",
// protocol items ("pkg:x/y") kept, the others in "\" form and relative ones
// put below the project folder; joined with ";".
std::string ResolvePathList(const std::string& value, const std::string& folder)
{
    // With the folder "C:\p\", the value "Textures/;pkg:a/b,C:\x\" becomes
    // "C:\p\Textures\;pkg:a/b;C:\x\".
    std::string joined;
    size_t start = 0;
    // After the last item start is size() + 1, which ends the loop; the "<=" only admits an empty
    // item behind a final separator, and that is skipped.
    while (start <= value.size()) {
        size_t end = value.find_first_of(";,", start);
        if (end == std::string::npos)
            end = value.size();
        std::string item = value.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        const size_t colon = item.find(':');
        // A colon at index 0 or 1 is taken for a drive ("C:"), one further on for a protocol.
        // Drive paths get their slashes turned but are not put below the folder.
        if (colon == std::string::npos || colon < 2) {
            for (char& c : item)
                if (c == '/')
                    c = '\\';
            if (item[0] != '\\' && colon == std::string::npos) {
                // "." names the project folder itself, so that a value
                // written relative to it (".\Textures\") reads back as the
                // folder it was written from.
                if (!folder.empty() && item.rfind(".\\", 0) == 0)
                    item.erase(0, 2);
                item = folder + item;
            }
        }
        if (!joined.empty())
            joined += ';';
        joined += item;
    }
    // Settings may name servers and session texts: only the debug output
    // sees them.
    zeph::platform::DebugOutput(("Settings path list: " + joined + "\n").c_str());
    return joined;
}

// The variables whose values are lists of blank-separated names (plug-ins,
// handler classes): they keep their words as written, never resolved as
// paths (a "/" in a later word made the first one a path of the project
// folder).
bool IsWordList(const std::string& name)
{
    return zeph::platform::EqualNoCase(name, "Plugins") || zeph::platform::EqualNoCase(name, "modules");
}

// The names being read now, so that libraries naming each other end.
std::vector<std::string>& ReadingNow()
{
    // Outlives the single call and is shared by every HxSettings, since each library is read by an
    // object of its own.
    static std::vector<std::string> names;
    return names;
}

// Holds a name in the list for as long as the object lives, so Read takes it out again at
// whichever return it leaves by. Copying is barred because each copy would erase an entry in its
// destructor.
class ReadGuard {
public:
    explicit ReadGuard(std::string name) : name_(std::move(name)) { ReadingNow().push_back(name_); }
    ~ReadGuard()
    {
        auto& names = ReadingNow();
        for (auto it = names.begin(); it != names.end(); ++it)
            if (EqualNoCase(*it, name_)) {
                names.erase(it);
                break;
            }
    }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

    static bool IsReading(const std::string& name)
    {
        // Compared without case, so "Lib" and "lib" are one project and cannot call each other for
        // ever.
        for (const std::string& n : ReadingNow())
            if (EqualNoCase(n, name))
                return true;
        return false;
    }

private:
    std::string name_;
};

// Every occurrence of `find` replaced by `with`, left to right; the count.
int ReplaceAll(std::string& text, const std::string& find, const std::string& with)
{
    // An empty search text is found at every position, so the loop would never end.
    if (find.empty())
        return 0;
    int count = 0;
    // Goes on behind the inserted text, so a replacement that contains the search text is not
    // replaced again.
    for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size())) {
        text.replace(at, find.size(), with);
        ++count;
    }
    return count;
}

// The settings file's lines: names and values read from one line piece of
// at most 255 bytes.
bool ReadSettingsFile(HxSettings& list, const std::string& file_name, const std::string& folder)
{
    DFile file;
    if (!file.Open(file_name.c_str(), false) || !file.IsRegular()) {
        zeph_Warning(("File not found: " + file_name).c_str());
        return false;
    }
    zeph_Debug(zephTypes::String(("Using settings file: " + file_name).c_str()));
    // Becomes true for any line with a name before its "=", even when its value is then passed
    // over because the variable is already set.
    bool found = false;
    zephTypes::String piece;
    while (file.ReadLine(piece)) {
        const std::string line = piece.c_str();
        const size_t eq = line.find('=');
        // Skips headings such as "[HxSettings]" and lines that begin with "=". From here on the
        // name has at least one character, which back() needs.
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string name = line.substr(0, eq);
        // Only a "+" directly before the "=" means append; "Name+ =" does not.
        const bool append = name.back() == '+';
        if (append)
            name.pop_back();
        size_t first = 0;
        // The cast matters: as signed chars, bytes from 0x80 up would be negative and be trimmed
        // as blanks.
        while (first < name.size() && static_cast<unsigned char>(name[first]) <= 0x20)
            ++first;
        size_t last = name.size();
        while (last > first && static_cast<unsigned char>(name[last - 1]) <= 0x20)
            --last;
        name = name.substr(first, last - first);
        found = true;
        // The first plain value stays, whether it came from the caller, the registry or an earlier
        // line of this file.
        if (!append && list.HasVariable(name.c_str()))
            continue;

        std::string value = line.substr(eq + 1);
        while (!value.empty() && static_cast<unsigned char>(value.back()) <= 0x20)
            value.pop_back();
        // Appended text keeps its leading blanks, because they separate words: "Plugins=a"
        // followed by "Plugins+= b" gives "a b".
        if (!append) {
            size_t lead = 0;
            while (lead < value.size() && static_cast<unsigned char>(value[lead]) <= 0x20)
                ++lead;
            value.erase(0, lead);
        }
        if (HasSeparator(value) && !IsWordList(name))
            value = ResolvePathList(value, folder);
        // Grown values are kept whole: a cut would drop folders of a list.
        if (append)
            value = Variable(list, name.c_str()) + value;
        list.SetVariable(name.c_str(), variant_t(value.c_str()));
    }
    return found;
}

} // namespace

HxSettings::HxSettings(const char* projectName) { SetVariable("ProjectName", variant_t(projectName)); }

// Empties the list first, so that no old variable is left beside the copied ones. Without the test
// for self-assignment that would also wipe the source.
HxSettings& HxSettings::operator=(const HxSettings& other)
{
    if (this != &other) {
        RemoveAll();
        DVariantList::operator=(other);
    }
    return *this;
}

// Null means the name in the ProjectName variable. Returns true when the registry, the settings
// file or an existing model file supplied something; the three project variables are set even when
// it returns false.
bool HxSettings::Read(const char* projectName)
{
    const std::string name = Cut(projectName ? projectName : Variable(*this, "ProjectName"));
    // When A uses library B and B uses A, the inner read of A ends here. The test must come before
    // the guard, which would otherwise find its own name.
    if (name.empty() || ReadGuard::IsReading(name))
        return false;
    ReadGuard guard(name);

    // What the caller has already set comes before the registry and the defaults.
    std::string root = Cut(Variable(*this, "ProjectsRoot"));
    std::string folder = Cut(Variable(*this, "ProjectDir"));
    std::string settings = Cut(Variable(*this, "SettingsFile"));
    bool result = false;

    DRegistryKey key;
    if (key.Open(kProductKey)) {
        std::string text;
        if (root.empty() && key.ReadDefault(text))
            root = NormaliseFolder(text);
        // Opens below the product key, which is the current key at this point.
        if (key.Open(name.c_str())) {
            // Fetched before the loop over the values, as relative paths among them are joined to
            // this folder.
            if (folder.empty() && key.ReadDefault(text))
                folder = NormaliseFolder(text);
            if (settings.empty() && key.Read("SettingsFile", text))
                settings = text;
            for (int32_t i = 0;; ++i) {
                const std::string value_name = Cut(key.EnumValue(i));
                if (value_name.empty())
                    break;
                // A registered value counts as finding the project, even if it is skipped below.
                result = true;
                if (HasVariable(value_name.c_str()))
                    continue;
                std::string value;
                // Values over 255 bytes arrive as empty texts and are left out here, so the
                // settings file can still supply them.
                if (!key.Read(value_name.c_str(), value) || value.empty())
                    continue;
                if (HasSeparator(value) && !IsWordList(value_name))
                    value = ResolvePathList(value, folder);
                SetVariable(value_name.c_str(), variant_t(value.c_str()));
            }
        }
    }

    if (settings.empty())
        settings = kDefaultSettingsFile;
    const bool path_name = IsPathName(name);
    // "Demo" under the root "C:\Projects\" gives "C:\Projects\Demo\" once normalised. For a model
    // file "C:\m\car.tre" the folder is the one above the file's own, "C:\m\..\"; any other path
    // is itself the folder.
    if (folder.empty()) {
        if (!path_name)
            folder = Cut(root + name);
        else if (IsExistingFile(name))
            folder = Cut(FolderOf(name) + "..");
        else
            folder = name;
    }
    folder = Cut(NormaliseFolder(folder));
    if (!IsPathName(settings))
        settings = Cut(folder + settings);

    if (ReadSettingsFile(*this, settings, folder))
        result = true;

    // Set without asking, so they replace whatever the registry or file said under these names.
    // This comes before the libraries, whose own ProjectName and SettingsFile then find the
    // variable taken.
    SetVariable("ProjectDir", variant_t(folder.c_str()));
    SetVariable("SettingsFile", variant_t(settings.c_str()));
    SetVariable("ProjectName", variant_t(name.c_str()));

    // Libraries: their folders join this project's, their other values fill
    // what this project leaves open.
    if (HasVariable("UseLibrary")) {
        const std::string libraries = Variable(*this, "UseLibrary");
        size_t start = 0;
        for (;;) {
            size_t end = libraries.find_first_of(",;", start);
            const bool last = end == std::string::npos;
            if (last) {
                end = libraries.size();
                // The loop works on its own copy of the text, so the variable can be emptied here.
                // A library has done the same by the time its Read returns, with the values of its
                // own libraries already merged in.
                SetVariable("UseLibrary", variant_t(""));
            }
            const std::string item = libraries.substr(start, end - start);
            start = end + 1;
            if (!item.empty() && !EqualNoCase(item, name)) {
                // Read into a separate list, so the library's paths are resolved against its own
                // folder and nothing is merged if its Read fails.
                HxSettings library;
                if (library.Read(item.c_str())) {
                    for (int32_t slot = 0; slot < library.GetVariableCount(); ++slot) {
                        const char* var = library.GetVariableNameNo(slot);
                        const char* value = library.GetVariableValueNo(slot);
                        if (!var || !value || !*value || EqualNoCase(var, "ProjectDir"))
                            continue;
                        const std::string text = value;
                        // A final "\" marks a folder. This project's folders come first:
                        // "C:\p\Tex\" and the library's "C:\lib\Tex\" become
                        // "C:\p\Tex\;C:\lib\Tex\".
                        if (text.back() == '\\') {
                            const std::string mine = Variable(*this, var);
                            SetVariable(var, variant_t((mine.empty() ? text : mine + ";" + text).c_str()));
                        } else if (!HasVariable(var)) {
                            SetVariable(var, variant_t(value));
                        }
                    }
                }
            }
            if (last)
                break;
        }
    }

    // The project was named by a model file, so the folders it leaves open are guessed from the
    // file's place. For "C:\m\car.tre" the model folder is "C:\m\" and textures are sought in
    // "C:\m\..\Textures\".
    if (path_name && IsExistingFile(name)) {
        for (const char* dir : {"TextureDir", "SoundDir", "MapDir"})
            if (!HasVariable(dir)) {
                // The first letter is enough to tell the three names apart; a new name in the list
                // needs a letter of its own.
                const char* below = dir[0] == 'T' ? "Textures\\" : dir[0] == 'S' ? "Sounds\\" : "Maps\\";
                SetVariable(dir, variant_t((folder + below).c_str()));
            }
        if (!HasVariable("ModelDir"))
            SetVariable("ModelDir", variant_t(FolderOf(name).c_str()));
        SetVariable("MainModel", variant_t(name.c_str()));
        result = true;
    }
    return result;
}

// Returns true when the file was written or, failing that, when the project's registry key could
// be made.
bool HxSettings::Write(const char* projectName)
{
    const std::string name = Cut(projectName ? projectName : Variable(*this, "ProjectName"));
    if (name.empty())
        return false;
    const std::string folder = Cut(NormaliseFolder(Variable(*this, "ProjectDir")));
    std::string settings = Cut(Variable(*this, "SettingsFile"));
    bool result = false;
    bool written = false;

    if (!settings.empty()) {
        if (!IsPathName(settings))
            settings = Cut(folder + settings);
        std::string content = "; Auto-generated Skylume settings file\r\n[HxSettings]\r\n";
        for (int32_t slot = 0; slot < GetVariableCount(); ++slot) {
            const char* var = GetVariableNameNo(slot);
            // The project folder goes into the registry key instead, so the file itself holds no
            // fixed place.
            if (!var || !*var || EqualNoCase(var, "ProjectDir"))
                continue;
            variant_t value;
            value = "";
            if (!GetVariable(var, value) || value.type != VT_STRING)
                continue;
            std::string text = value.text ? value.text : "";
            // "C:\p\Tex\;C:\p\Snd\" is written as ".\Tex\;.\Snd\", and ResolvePathList puts the
            // current folder back on reading. With no folder nothing is replaced.
            if (ReplaceAll(text, folder, ".\\") > 0)
                ReplaceAll(text, "\\.\\", "\\");
            content += std::string(var) + "=" + text + "\r\n";
        }
        const std::string path = zeph::platform::WriteTargetOf(settings);
        written = zeph::platform::ReplaceFileContents(path, content);
        result = written;
    }

    DRegistryKey key;
    key.Open(kProductKey);
    if (key.Create(name.c_str())) {
        // The unnamed value, from which Read takes the project folder.
        if (!folder.empty())
            key.Write(nullptr, folder.c_str());
        if (written) {
            // The file now holds these values. Read takes the registry before the file, so old
            // copies left here would hide the new ones.
            for (int32_t slot = 0; slot < GetVariableCount(); ++slot)
                if (const char* var = GetVariableNameNo(slot))
                    key.Delete(var);
            std::string stored = settings;
            // A file inside the project folder is stored without it, "C:\p\my.set" as "my.set",
            // and Read joins the two again.
            if (!folder.empty() && stored.compare(0, folder.size(), folder) == 0)
                stored.erase(0, folder.size());
            key.Write("SettingsFile", stored.c_str());
        } else {
            for (int32_t slot = 0; slot < GetVariableCount(); ++slot) {
                const char* var = GetVariableNameNo(slot);
                if (!var || EqualNoCase(var, "ProjectDir") || EqualNoCase(var, "ProjectName"))
                    continue;
                std::string value = Variable(*this, var);
                if (value.empty()) {
                    key.Delete(var);
                    continue;
                }
                // The ">" keeps a value that is exactly the folder whole, as it would otherwise be
                // stored as an empty text.
                if (!folder.empty() && value.size() > folder.size() &&
                    EqualNoCase(value.substr(0, folder.size()), folder))
                    value.erase(0, folder.size());
                key.Write(var, value.c_str());
            }
            result = true;
        }
    }
    key.Close();
    return result;
}

// Lists registered projects first, then unregistered folders under the projects root that hold a
// ".set" file. Returns the count, which is 0 when the product key is missing.
int32_t HxSettings::GetInstalledProjects(std::vector<zephTypes::String>& projects)
{
    projects.clear();
    DRegistryKey key;
    if (!key.Open(kProductKey))
        return 0;
    std::string root;
    // May fail; root then stays empty and the folder search below is skipped.
    key.ReadDefault(root);
    std::vector<std::string> registered;
    for (int32_t i = 0;; ++i) {
        const std::string sub = key.EnumKey(i);
        if (sub.empty())
            break;
        if (EqualNoCase(sub, "common") || EqualNoCase(sub, "hxserver"))
            continue;
        projects.emplace_back(sub.c_str());
        // A second object with the full path, because opening the subkey through key would move it
        // down and EnumKey would list the wrong level.
        DRegistryKey project;
        std::string folder;
        if (project.Open((std::string(kProductKey) + "\\" + sub).c_str()) && project.ReadDefault(folder))
            registered.push_back(NormaliseFolder(folder));
    }

    if (!root.empty()) {
        root = NormaliseFolder(root);
        DFindFile entries;
        std::vector<std::string> folders;
        if (entries.FindFirst((root + "*").c_str())) {
            do {
                const std::string found = entries.name.c_str();
                // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole
                // name is kept.
                const std::string entry = found.substr(found.find_last_of("/\\") + 1);
                // A size of -1 is how the finder marks a folder. The leading dot rules out "." and
                // "..".
                if (entries.size == -1 && !entry.empty() && entry[0] != '.')
                    folders.push_back(entry);
            } while (entries.FindNext());
        }
        for (const std::string& entry : folders) {
            bool listed = false;
            for (const zephTypes::String& p : projects)
                listed = listed || EqualNoCase(p.c_str(), entry);
            const std::string path = NormaliseFolder(root + entry);
            // Catches a folder that is registered under a different project name.
            for (const std::string& r : registered)
                listed = listed || r == path;
            if (listed)
                continue;
            DFindFile sets;
            if (sets.FindFirst((path + "*.set").c_str()))
                projects.emplace_back(entry.c_str());
        }
    }
    return static_cast<int32_t>(projects.size());
}
