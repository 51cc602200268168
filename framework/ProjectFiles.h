// Where the framework writes a file that a command or a model names. A name
// from a group, a command or a trigger text may hold folders, "..\..\" or a
// symbolic link's name: it is reduced to its last file-name component, put
// into the project folder, and the result must lie inside that folder (links
// followed). "SAVETRE" and the trigger command "dumpscene " write through
// this rule: only scene trees (".tre"), created new unless the command is
// local, never through a link.
#pragma once

#include <functional>
#include <string>

#include "framework/HxExport.h"
#include "framework/user/HxOrigin.h"

// The file-system path for `name` in `project_dir`; false (and a debug line
// saying why) when there is no project folder, it names a drive or cannot be
// resolved, the name has no file-name component, or the file would lie
// outside the folder.
HXCORE_EXPORT bool HxProjectFilePath(const char* project_dir, const char* name, std::string& path);

// The same with the application variable "ProjectDir".
HXCORE_EXPORT bool HxProjectFilePath(const char* name, std::string& path);

// Writes the scene tree `name` names into the project folder: the name must
// end in ".tre"; `write` gets the path to write and answers whether it wrote
// the whole file. The file is created new; a command of the local origin
// may also replace an existing plain file. Never through a link, never over
// another kind of file. False (and a debug line saying why) otherwise.
HXCORE_EXPORT bool HxWriteProjectTree(const char* project_dir, const char* name, HxOrigin origin,
                                      const std::function<bool(const char* path)>& write);

// The same with the application variable "ProjectDir".
HXCORE_EXPORT bool HxWriteProjectTree(const char* name, HxOrigin origin,
                                      const std::function<bool(const char* path)>& write);
