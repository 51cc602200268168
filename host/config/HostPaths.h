// The program's own paths, the temporary folder of a run and the search of
// a folder tree for a file. Path texts keep the host's backslash form
// ("\home\me\waymark\"); the file system is reached through the platform's
// path resolver.
#pragma once

#include <string>

namespace waymark {

// Full path of the program file (from /proc/self/exe unless set).
const char* ProgramPath();
// The program's folder with a trailing backslash.
const char* ProgramFolder();
// The program's file name.
const char* ProgramFileName();
// Points the program paths at another program file (tools and tests that
// run the host's code from elsewhere); an empty path restores the real one.
void SetProgramPath(const std::string& path);

// The toolkit core's settings file "skylume.ini" (persistent properties,
// among them the plug-in folder): the user's own in $XDG_CONFIG_HOME/zeph/
// (else ~/.config/zeph/) when it exists, otherwise the one beside the
// program, as a path of this file system. Never the working folder's: a
// viewer started in a folder someone else controls reads nothing of it.
std::string CoreSettingsFile();

// The temporary folder of the system: $TEMP, else $TMPDIR, else /tmp.
const char* TempEnvValue();

// Makes the per-run temporary folder (mode 0700, named after a random
// UUID; a name that exists already is never used). Failure is ignored.
void CreateTempFolder();
// Removes it when it still exists and is empty; files left in it stay.
void RemoveTempFolder();
// The folder's path text, empty before CreateTempFolder or after a failure.
const char* TempFolder();

// Depth-first search of the folder and its subfolders in the order the file
// system lists them: the first file whose name equals `name` without regard
// to case gives folder + backslash + its name; "" when none. Symbolic links
// to folders are not followed.
std::string FindFileInTree(const std::string& folder, const std::string& name);

} // namespace waymark
