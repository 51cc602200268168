// The registry stand-in: keys and text values as the Windows registry keeps
// them, in INI files. Each key is a section named by its whole path from the
// root ("HKEY_LOCAL_MACHINE\SOFTWARE\Orvane Interactive\Skylume\Demo"),
// each value a line of it; the unnamed value of a key is the line "@" and
// is listed as "(Default)". Key paths and value names compare without
// regard to case, as in the registry.
//
// Two stores: the per-user file $XDG_CONFIG_HOME/zeph/registry.ini (default
// ~/.config), which takes every change, and the machine-wide file
// /etc/zeph/registry.ini, read when present; a value of the user file hides
// the same value of the machine file. With ZEPH_REGISTRY_ROOT set, both
// move below that folder (<root>/config/zeph/registry.ini and
// <root>/etc/zeph/registry.ini), so tests run on stores of their own.
//
// A key exists when its section or a section below it exists in either
// store. As in the registry, no key can be made directly below a root: the
// roots hold only the keys an installation put there ("SOFTWARE\..."), so
// a path of one component is refused.
#pragma once

#include <string>
#include <vector>

namespace zeph::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

// The files behind the stores, as the environment places them now.
std::string RegistryUserFile();
std::string RegistryMachineFile();

// Whether the key exists. `path` is relative to the root; "\" or "/" separate.
bool RegistryKeyExists(RegistryRoot root, const std::string& path);
// Makes the key in the user store (with its parents, implicitly); true when
// it exists afterwards.
bool RegistryCreateKey(RegistryRoot root, const std::string& path);
// A value of the key (an empty name is the unnamed value); false when the
// key or the value is missing.
bool RegistryReadValue(RegistryRoot root, const std::string& path, const std::string& name, std::string& value);
// Sets a text value in the user store, making the key; false when the text
// cannot be stored (a line break) or the store cannot be written.
bool RegistryWriteValue(RegistryRoot root, const std::string& path, const std::string& name,
                        const std::string& value);
// Removes a value from the user store (one of the machine store stays).
bool RegistryDeleteValue(RegistryRoot root, const std::string& path, const std::string& name);
// The value names of the key, user store first, each once; the unnamed
// value as "(Default)".
std::vector<std::string> RegistryValueNames(RegistryRoot root, const std::string& path);
// The names of the key's direct subkeys, user store first, each once.
std::vector<std::string> RegistrySubkeyNames(RegistryRoot root, const std::string& path);

} // namespace zeph::platform
