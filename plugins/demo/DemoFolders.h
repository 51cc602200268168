// Where the demo camera finds and writes its files: the user's desktop
// folder, the application's folders, and the rule for a record file named by
// a page, a button, a model or the session.
#pragma once

#include <string>

#include "core/stream/DFile.h"
#include "plugins/demo/HxDemo.h"

namespace hxdemo {

// The desktop folder ("xdg-user-dir DESKTOP", else "$HOME/Desktop") ending
// with "/"; empty when neither is known.
HXDEMO_EXPORT std::string DesktopFolder();
// The application variable as a string; empty when it or the application is
// missing.
HXDEMO_EXPORT std::string AppVariable(const char* name);

// A demo name is relative when it does not begin with "\" or "/" and holds
// no ":".
HXDEMO_EXPORT bool IsRelativeName(const std::string& name);

// A file that the demo camera writes to.
class HXDEMO_EXPORT DemoFile : public DFile {
public:
    // Creates the file only when no file or link of that name exists,
    // readable and writable by the user alone.
    bool CreateNew(const char* path);
};

// The path of a record file named by a less trusted origin: a relative name
// without ".." in the desktop folder, which must lie (links followed) inside
// DocDir, the desktop folder or ProjectDir; false with `why` otherwise.
HXDEMO_EXPORT bool UntrustedRecordPath(const std::string& name, std::string& path, std::string& why);

} // namespace hxdemo
