#include "core/kernel/XoPlugInManager.h"

#include <cstring>
#include <string>
#include <utility>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoClassManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephVersions.h"
#include "core/stream/DFile.h"
#include "platform/DynamicLibrary.h"
#include "platform/PathResolve.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoPlugInLib, XoBasic, "Plug-in library", "zeph")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoPlugInManager, XoManager, "Plug-in manager", "zeph Managers")
ZEPH_IMPLEMENT_CLASS(DefPlugInManager, XoPlugInManager, "Plug-in Manager", "zeph DefMgr")

namespace zeph {

bool IsSafePlugInName(const char* name)
{
    if (!name || !*name)
        return false;
    if (std::strpbrk(name, "/\\"))
        return false;
    return std::strstr(name, "..") == nullptr;
}

} // namespace zeph

namespace {

// The running class manager, never creating one: libraries unregister their
// classes while the core stops, and static library objects go at exit.
XoClassManager* RunningClassManager()
{
    return zeph_cast<XoClassManager>(zeph_FindService(&XoClassManager::_CD));
}

} // namespace

// ---------------------------------------------------------------------------
// XoPlugInLib

XoPlugInLib::XoPlugInLib(const XoPlugInLib& other)
    : XoBasic(other), classes_(other.classes_), versions_(other.versions_)
{
}

XoPlugInLib& XoPlugInLib::operator=(const XoPlugInLib& other)
{
    XoBasic::operator=(other);
    classes_ = other.classes_;
    versions_ = other.versions_;
    return *this;
}

XoPlugInLib::~XoPlugInLib()
{
    if (classes_.IsEmpty())
        return;
    if (XoClassManager* cm = RunningClassManager()) {
        for (ClassDesc* cd : classes_)
            if (cd && cm->FindClassDesc(cd->GetID()) == cd)
                cm->UnregisterClass(cd);
    }
}

void XoPlugInLib::AddClass(ClassDesc* cd)
{
    if (cd && classes_.Find(cd) < 0)
        classes_.Add(cd);
}

void XoPlugInLib::AddVersion(const char* name, int32_t number, const char* description)
{
    if (!name || number == 0)
        return;
    versions_.Add(VersionInfo_t{name, number, description ? description : name});
}

bool XoPlugInLib::RegisterClasses()
{
    if (classes_.IsEmpty())
        AddClasses();
    if (!zeph_CheckVersionInfos(versions_.GetData(), versions_.Count()))
        return false;
    for (ClassDesc* cd : classes_)
        zeph_RegisterClass(cd);
    return true;
}

void XoPlugInLib::UnregisterClasses()
{
    XoClassManager* cm = RunningClassManager();
    if (!cm)
        return; // nothing of ours can be registered without one
    for (ClassDesc* cd : classes_)
        cm->UnregisterClass(cd);
}

int32_t XoPlugInLib::GetClassCount()
{
    if (classes_.IsEmpty())
        AddClasses();
    return classes_.Count();
}

ClassDesc* XoPlugInLib::GetClassNo(int32_t index) const { return classes_.GetNo(index); }

int32_t XoPlugInLib::GetInstancesCount() const
{
    int32_t sum = 0;
    for (ClassDesc* cd : classes_)
        if (cd && cd->GetInstances() > 0)
            sum += cd->GetInstances();
    return sum;
}

// ---------------------------------------------------------------------------
// XoPlugInManager

XoPlugInLib* XoPlugInManager::LoadPlugInFromData(const char* name)
{
    if (!zeph::IsSafePlugInName(name)) {
        WarningMsg((std::string("Failed to load ") + (name ? name : "")).c_str());
        return nullptr;
    }
    return LoadPlugIn(name);
}

// ---------------------------------------------------------------------------
// DefPlugInManager

struct DefPlugInManager::Entry {
    zeph::platform::DynamicLibrary module;
    XoPlugInLib* lib = nullptr;
    zephTypes::String name;
};

namespace {

// Opens one candidate file. A name with a separator (either kind) is a path
// of this file system after resolution; a bare name goes to the loader's
// own search rules, as the plain-name attempt intends.
bool OpenCandidate(zeph::platform::DynamicLibrary& module, const std::string& candidate)
{
    if (candidate.find_first_of("/\\") == std::string::npos)
        return module.Open(candidate.c_str());
    if (zeph::platform::IsDrivePath(candidate))
        return false;
    std::string path = zeph::platform::ResolvePath(candidate);
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    return module.Open(path.c_str());
}

} // namespace

DefPlugInManager::DefPlugInManager()
    : core_folder_(zeph::platform::ModuleFolder(reinterpret_cast<const void*>(&zeph_LoadPlugIn)))
{
    // The plug-ins live beside the core library by default.
    plugin_path_ = core_folder_.c_str();
}

DefPlugInManager::~DefPlugInManager()
{
    // A forced stop has normally emptied the list; never unmap code whose
    // objects still live.
    for (auto& entry : entries_) {
        if (!entry)
            continue;
        if (entry->lib && entry->lib->GetInstancesCount() > 0)
            entry->module.Forget();
    }
}

void DefPlugInManager::DoAddProperties()
{
    XoPlugInManager::DoAddProperties();
    AddPropertyReg("PlugInPath")->_Set(plugin_path_);
    AddPropertyReg("PlugInExtension")->_Set(extension_, static_cast<int>(sizeof extension_));
    AddPropertyReg("DefaultPlugIns")->_Set(default_plugins_, static_cast<int>(sizeof default_plugins_));
}

bool DefPlugInManager::Fail(const char* text, const char* name)
{
    WarningMsg((std::string(text) + (name ? name : "")).c_str());
    return false;
}

XoPlugInLib* DefPlugInManager::LoadPlugIn(const char* name) { return Load(name, false); }

XoPlugInLib* DefPlugInManager::LoadPlugInFromData(const char* name)
{
    if (!zeph::IsSafePlugInName(name)) {
        Fail("Failed to load ", name);
        return nullptr;
    }
    return Load(name, true);
}

XoPlugInLib* DefPlugInManager::Load(const char* name, bool from_data)
{
    const std::string given = name ? name : "";
    std::string folder = plugin_path_.c_str();
    // A name from data is looked for in the plug-in folder only, never along
    // the loader's search path nor in the current folder: without a plug-in
    // path that is the core's own folder.
    if (from_data && folder.empty())
        folder = core_folder_;
    if (from_data && folder.empty()) {
        Fail("Failed to load ", given.c_str());
        return nullptr;
    }

    auto entry = std::make_unique<Entry>();
    std::string used;
    auto attempt = [&](const std::string& file, bool with_folder) {
        if (with_folder ? OpenCandidate(entry->module, folder + file) : OpenCandidate(entry->module, file)) {
            used = file;
            return true;
        }
        return false;
    };

    bool loaded = false;
    if (!given.empty()) {
        loaded = attempt(given, true) || (!from_data && attempt(given, false));
        if (!loaded && given.find('.') == std::string::npos) {
            const std::string with_ext = given + extension_;
            loaded = attempt(with_ext, true) || (!from_data && attempt(with_ext, false));
        }
    }
    if (!loaded) {
        Fail("Failed to load ", given.c_str());
        return nullptr;
    }

    auto entry_point = reinterpret_cast<zeph_DllMain2_t>(entry->module.Symbol("zeph_DllMain2"));
    if (!entry_point)
        return nullptr; // not a plug-in; the module goes with the entry

    XoPlugInLib* lib = entry_point(zeph::ZEPH_CORE_VER);
    if (!lib) {
        Fail("Empty library: ", given.c_str());
        return nullptr;
    }

    // The same library class again: replace the old library when nothing of
    // it lives. (Loading the same file again yields the same object.)
    const char* class_name = lib->GetCD()->GetNameText();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        Entry& old = **it;
        if (!old.lib || std::strcmp(old.lib->GetCD()->GetNameText(), class_name) != 0)
            continue;
        if (old.lib->GetInstancesCount() > 0) {
            Fail("Unable to reload ", given.c_str());
            return nullptr;
        }
        old.lib->UnregisterClasses();
        old.module.Release();
        entries_.erase(it);
        break;
    }

    if (!lib->RegisterClasses()) {
        Fail("Incompatible library: ", given.c_str());
        return nullptr;
    }

    entry->lib = lib;
    entry->name = used.c_str();
    entries_.push_back(std::move(entry));
    zeph::RunExitStopBeforeCurrentStatics();
    InfoMsg(given.c_str(), 2);
    NoError();
    return lib;
}

int32_t DefPlugInManager::LoadAllPlugIns(const char* folder)
{
    std::string dir = folder ? folder : plugin_path_.c_str();
    if (!dir.empty()) {
        for (char& c : dir)
            if (c == '/')
                c = '\\';
        if (dir.back() != '\\')
            dir += '\\';
    }
    DFindFile find;
    int32_t count = 0;
    if (!find.FindFirst((dir + default_plugins_).c_str()))
        return 0;
    // Collect first: loading runs plug-in code, which may search files too.
    std::vector<std::string> files;
    do {
        if (find.size >= 0)
            files.emplace_back(find.name.c_str());
    } while (find.FindNext());
    for (const std::string& file : files) {
        InfoMsg(file.c_str(), 3);
        if (LoadPlugIn(file.c_str()))
            ++count;
    }
    return count;
}

int32_t DefPlugInManager::GetPlugInCount() { return static_cast<int32_t>(entries_.size()); }

XoPlugInLib* DefPlugInManager::GetPlugInLib(int32_t index)
{
    if (index < 0 || index >= GetPlugInCount())
        return nullptr;
    return entries_[static_cast<size_t>(index)]->lib;
}

zephTypes::String DefPlugInManager::GetPlugInName(int32_t index)
{
    if (index < 0 || index >= GetPlugInCount())
        return {};
    return entries_[static_cast<size_t>(index)]->name;
}

bool DefPlugInManager::DoStart() { return NoError(); }

bool DefPlugInManager::DoStop(bool force)
{
    for (auto& entry : entries_) {
        if (entry->lib && entry->lib->GetInstancesCount() > 0) {
            if (!force)
                continue;
            // Objects of its classes live on: their code must stay loaded.
            entry->module.Forget();
        }
        if (entry->lib)
            entry->lib->UnregisterClasses();
        entry.reset(); // releases the library unless forgotten
    }
    // The last entry moves into each cleared place.
    for (size_t i = 0; i < entries_.size();) {
        if (entries_[i]) {
            ++i;
            continue;
        }
        entries_[i] = std::move(entries_.back());
        entries_.pop_back();
    }
    for (auto& entry : entries_)
        InfoMsg((std::string("Couldn't unload: ") + entry->name.c_str()).c_str(), 2);
    if (entries_.empty())
        return NoError();
    return false;
}

// ---------------------------------------------------------------------------
// The plug-in functions of the global interface: loading gets the manager,
// the counts only find a running one.

namespace {

ServicePtr<XoPlugInManager>& GetCache()
{
    static ServicePtr<XoPlugInManager> cache(zeph::kCoreCache);
    return cache;
}

FindServicePtr<XoPlugInManager>& FindCache()
{
    static FindServicePtr<XoPlugInManager> cache(zeph::kCoreCache);
    return cache;
}

} // namespace

XoPlugInLib* zeph_LoadPlugIn(const char* name)
{
    auto& cache = GetCache();
    return cache.Acquire() ? cache.Peek()->LoadPlugIn(name) : nullptr;
}

int32_t zeph_LoadAllPlugIns(const char* path)
{
    auto& cache = GetCache();
    return cache.Acquire() ? cache.Peek()->LoadAllPlugIns(path) : 0;
}

int32_t zeph_GetPlugInCount()
{
    auto& cache = FindCache();
    return cache.Acquire() ? cache.Peek()->GetPlugInCount() : 0;
}

XoPlugInLib* zeph_GetPlugInLib(int32_t index)
{
    auto& cache = FindCache();
    return cache.Acquire() ? cache.Peek()->GetPlugInLib(index) : nullptr;
}
