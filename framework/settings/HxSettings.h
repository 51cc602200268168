// HxSettings: the variables of one project (its folders, plug-ins, model,
// application class ...), gathered into a variable list from the caller's
// own values, the project's registry key, its settings file (by default
// "CustomSettings.set" in the project folder, lines "name=value" and
// "name+=more") and the projects it names as libraries in UseLibrary. It
// writes the list back as a settings file or into the registry, and lists
// the projects installed on the machine.
//
// Folders are kept in the project's own form: "\" separators and a final
// "\"; files are opened through the platform's path resolver.
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/Variant.h"
#include "core/types/String.h"
#include "framework/HxExport.h"

class HXCORE_EXPORT HxSettings : public DVariantList {
public:
    HxSettings() = default;
    HxSettings(const HxSettings& other) = default;
    // The other list's variables in place of this one's.
    HxSettings& operator=(const HxSettings& other);
    // A list holding ProjectName.
    explicit HxSettings(const char* projectName);

    // Reads the project (null: the list's ProjectName) into the list; true
    // when anything was found for it. False at once without a name or when
    // the project is being read already (libraries naming each other).
    bool Read(const char* projectName = nullptr);
    // Writes the list as the project's settings file, replacing the old file
    // only once the new one is complete, or, without a settings file or
    // when it cannot be written, into the project's registry key.
    bool Write(const char* projectName = nullptr);
    // The names of the installed projects: those of the registry and the
    // folders of the projects root that hold a "*.set" file.
    static int32_t GetInstalledProjects(std::vector<zephTypes::String>& projects);

    // The product key below HKEY_LOCAL_MACHINE.
    static constexpr const char* kProductKey = "SOFTWARE\\Orvane Interactive\\Skylume";
    static constexpr const char* kDefaultSettingsFile = "CustomSettings.set";
};
