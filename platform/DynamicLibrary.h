// Dynamic libraries: loading a shared object, finding its exports and the
// folder a loaded module came from. Plug-ins are loaded with RTLD_LOCAL so
// that two plug-ins may carry symbols of the same name.
#pragma once

#include <string>

namespace zeph::platform {

// One reference to a loaded shared object; released when it goes.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Release(); }
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads `file` with all its symbols bound now. A name with a "/" is a
    // path; a name without one follows the loader's search rules. Any
    // library held before is released first. False (and Error() says why)
    // when the library cannot be loaded.
    bool Open(const char* file);
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    // Drops the reference; the code goes when it was the last one.
    void Release();
    // Lets go of the handle without releasing it: the code stays loaded for
    // the rest of the process.
    void Forget() { handle_ = nullptr; }

    bool IsOpen() const { return handle_ != nullptr; }
    void* Handle() const { return handle_; }
    // The loader's message of the last failed Open.
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// The path of the loaded module (executable or shared object) that holds
// `address`, or "" when none does.
std::string ModulePath(const void* address);
// The folder part of ModulePath, with its final "/"; "" when unknown.
std::string ModuleFolder(const void* address);

} // namespace zeph::platform
