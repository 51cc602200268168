// The rules that text commands follow whatever handler answers them: which
// origin a word needs (a refusal writes one debug line naming the word and
// the origin, and the word does nothing), how a command looks up a class by
// name, which application variables only local commands may set, and the
// folders that commands may read scripts from and write files into.
//
// Below the local origin a class is looked up only among the registered
// classes: the class manager's plug-in-loading form ("Plugin.Class", or a
// name ending in ".") would let a page or a model file load a plug-in by
// naming a class.
#pragma once

#include <string>

#include "framework/HxExport.h"
#include "framework/user/HxOrigin.h"

class ClassDesc;

namespace hxcommands {

// Whether a command of `origin` may use `word`, which needs at least
// `needed`. A refusal writes the debug line "\"<word>\" refused: origin
// <origin>".
HXCORE_EXPORT bool Permits(HxOrigin origin, const char* word, HxOrigin needed);

// The class named, without regard to case (the class manager's rules: the
// name, "Xo" and the name, the description). Local commands use the class
// manager's full lookup; any other origin searches the registered classes
// alone, taking the part after a dot as the class name and loading nothing.
HXCORE_EXPORT ClassDesc* FindClass(const char* name, HxOrigin origin);

// The variables that only local commands may set: the folders (names
// ending in "Dir") and the names that choose code or where it comes from.
HXCORE_EXPORT bool IsLocalOnlyVariable(const char* name);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config; empty
// when neither is known or the text is longer than 255 characters.
HXCORE_EXPORT std::string ConfigFolder();
// Where the user's own scripts live: the configuration folder's "Skylume";
// empty without a configuration folder.
HXCORE_EXPORT std::string UserScriptFolder();
// The application variable "ProjectDir"; empty when unset or without an
// application.
HXCORE_EXPORT std::string ProjectFolder();

// Whether the path, resolved as files are opened ("\" or "/", names without
// regard to case, symbolic links followed, "." and ".." taken), lies inside
// the folder (resolved alike). False for an empty folder.
HXCORE_EXPORT bool IsInside(const std::string& path, const std::string& folder);
// The path as files are opened, absolute, links followed as far as it
// exists.
HXCORE_EXPORT std::string Canonical(const std::string& path);
// One file-name component: not empty, not "." or "..", no "/" or "\".
HXCORE_EXPORT bool IsPlainName(const std::string& name);
// The folder and the name joined with one separator.
HXCORE_EXPORT std::string JoinPath(const std::string& folder, const std::string& name);
// Every "%" doubled, so that the text stands for itself in a file-name
// pattern.
HXCORE_EXPORT std::string EscapePercent(const std::string& text);

} // namespace hxcommands
