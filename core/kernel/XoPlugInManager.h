// Plug-ins: shared libraries that add classes to the toolkit. Each carries
// one static plug-in library object (a subclass of XoPlugInLib) listing its
// class descriptors and the version numbers it needs and provides. The
// plug-in manager loads a library by name, gets that object through the
// library's exported zeph_DllMain2, has the version manager check its list
// and registers its classes with the class manager.
//
// A plug-in provides (ZEPH_PLUGIN_EXPORTS writes the two exports):
//   extern "C" XoPlugInLib* zeph_DllMain2(int32_t core_version);
//       the library object when core_version is ZEPH_CORE_VER, else null;
//   extern "C" bool RegisterPlugInClasses_<name>();
//       for a library that is linked rather than loaded;
//   class descriptors (ZEPH_IMPLEMENT_CLASS_EX) whose GetPlugInLib answers
//   the library object; the library class itself has the class id 0
//   (ZEPH_DECLARE_CLASS_ID(X, 0)) and is never registered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/XoManager.h"
#include "core/kernel/XoVersionManager.h"
#include "core/types/Array.h"
#include "core/types/String.h"

namespace zeph {
// The core's version numbers: the core passes ZEPH_CORE_VER to every
// plug-in's zeph_DllMain2, and plug-ins require both.
inline constexpr int32_t ZEPH_CORE_VER = 559;
inline constexpr int32_t ZEPH_TYPES_VER = 327;

// Plug-in names that come from data (the plug-in name of an object file's
// header, "plugin.Class" names) must not choose what code runs: true only
// for a non-empty name without "/", "\" and "..".
ZEPH_EXPORT bool IsSafePlugInName(const char* name);
} // namespace zeph

// Signatures of the exports the plug-in manager looks up.
using zeph_DllMain2_t = XoPlugInLib* (*)(int32_t core_version);
using RegisterPlugInClasses_t = bool (*)();

ZEPH_CLASS_DESC(XoPlugInLib)

class ZEPH_EXPORT XoPlugInLib : public XoBasic {
    ZEPH_DECLARE_CLASS(XoPlugInLib)

    XoPlugInLib() = default;
    XoPlugInLib(const XoPlugInLib& other);
    XoPlugInLib& operator=(const XoPlugInLib& other);
    // Unregisters every listed class that is still the active descriptor of
    // its id (the library's code is about to go).
    ~XoPlugInLib() override;

    // The library's name; the object stream writes it as the plug-in name of
    // the library's objects.
    virtual zephTypes::String GetName() const = 0;
    // Adds the library's descriptors (and usually the version record it
    // provides) with AddClass and AddVersion.
    virtual void AddClasses() = 0;

    // Checks the version list (all or nothing) and registers every listed
    // class in list order; false, and nothing registered, when the check fails.
    bool RegisterClasses();
    void UnregisterClasses();
    // Fills the class list first when it is empty.
    int32_t GetClassCount();
    // Null outside the list.
    ClassDesc* GetClassNo(int32_t index) const;
    // The sum of the positive live-instance counts of the listed classes.
    int32_t GetInstancesCount() const;

protected:
    // Appends the descriptor when it is not yet listed.
    void AddClass(ClassDesc* cd);
    // Appends a record when the name is not null and the number not 0; a null
    // description becomes the name. The texts are not copied.
    void AddVersion(const char* name, int32_t number, const char* description);

    zephTypes::ArrayPtr<ClassDesc> classes_{16};
    zephTypes::ArrayVal<VersionInfo_t> versions_{16};
};

ZEPH_CLASS_DESC(XoPlugInManager)

class ZEPH_EXPORT XoPlugInManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoPlugInManager)

    // The library object, or null (the failure is logged).
    virtual XoPlugInLib* LoadPlugIn(const char* name) = 0;
    // Loads every library of the folder (null: the plug-in path) that
    // matches the default pattern; the number loaded.
    virtual int32_t LoadAllPlugIns(const char* folder) = 0;
    virtual int32_t GetPlugInCount() = 0;
    // Null outside the list.
    virtual XoPlugInLib* GetPlugInLib(int32_t index) = 0;
    // The name the library was loaded under; empty outside the list.
    virtual zephTypes::String GetPlugInName(int32_t index) = 0;
    // For plug-in names that come from data (the class manager's
    // "plugin.Class" rule, object-file headers): refuses an unsafe name with
    // the "Failed to load " warning and loads only from the plug-in path
    // (the core's folder when the path is empty).
    // This base form refuses unsafe names and otherwise calls LoadPlugIn.
    virtual XoPlugInLib* LoadPlugInFromData(const char* name);
};

ZEPH_CLASS_DESC(DefPlugInManager)

// The core's plug-in manager. Settings: "PlugInPath" (default: the folder of
// libzephCore.so, with its final "/"), "PlugInExtension" (".plug") and
// "DefaultPlugIns" ("*.plug").
class ZEPH_EXPORT DefPlugInManager : public XoPlugInManager {
    ZEPH_DECLARE_CLASS(DefPlugInManager)

    DefPlugInManager();
    ~DefPlugInManager() override;

    XoPlugInLib* LoadPlugIn(const char* name) override;
    int32_t LoadAllPlugIns(const char* folder) override;
    int32_t GetPlugInCount() override;
    XoPlugInLib* GetPlugInLib(int32_t index) override;
    zephTypes::String GetPlugInName(int32_t index) override;
    XoPlugInLib* LoadPlugInFromData(const char* name) override;

protected:
    void DoAddProperties() override;
    bool DoStart() override;
    // Unloads every library whose classes have no live objects; a forced
    // stop also lets go of the others, keeping their code loaded. True when
    // no library is left.
    bool DoStop(bool force) override;

private:
    struct Entry;

    XoPlugInLib* Load(const char* name, bool from_data);
    bool Fail(const char* text, const char* name);

    // The folder of the core library, with its final "/".
    std::string core_folder_;
    zephTypes::DynString plugin_path_;
    char extension_[256] = ".plug";
    char default_plugins_[256] = "*.plug";
    std::vector<std::unique_ptr<Entry>> entries_;
};

// The two exports of a plug-in: zeph_DllMain2 answering `library` (an
// XoPlugInLib object of static lifetime) for the core version the plug-in
// was built for, and RegisterPlugInClasses_<Name>.
#define ZEPH_PLUGIN_EXPORTS_FOR(Name, library, core_version)                            \
    extern "C" __attribute__((visibility("default"))) XoPlugInLib* zeph_DllMain2(         \
        int32_t version)                                                                 \
    {                                                                                    \
        return version == (core_version) ? &(library) : nullptr;                         \
    }                                                                                    \
    extern "C" __attribute__((visibility("default"))) bool RegisterPlugInClasses_##Name() \
    {                                                                                    \
        return (library).RegisterClasses();                                              \
    }

#define ZEPH_PLUGIN_EXPORTS(Name, library) ZEPH_PLUGIN_EXPORTS_FOR(Name, library, zeph::ZEPH_CORE_VER)
