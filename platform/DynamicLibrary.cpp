/*
 * Wraps one dlopen handle in a movable owner and maps addresses back to module files. A null
 * handle means nothing is held; moving and releasing leave null behind, so a reference is closed
 * once. ModuleFolder builds on ModulePath and passes its empty result through.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

namespace zeph::platform {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    // Self-assignment must be skipped: Release would close the very handle about to be taken.
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::Open(const char* file)
{
    Release();
    error_.clear();
    if (!file || !*file) {
        error_ = "no file name";
        return false;
    }
    handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = why ? why : "cannot load";
        return false;
    }
    return true;
}

void* DynamicLibrary::Symbol(const char* name) const
{
    if (!handle_ || !name)
        return nullptr;
    return ::dlsym(handle_, name);
}

void DynamicLibrary::Release()
{
    if (void* h = std::exchange(handle_, nullptr))
        ::dlclose(h);
}

std::string ModulePath(const void* address)
{
    Dl_info info{};
    // dladdr returns 0 when no loaded object holds the address, the reverse of the usual C
    // convention.
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    // A module loaded by a relative name reports that name: make it absolute.
    if (path[0] != '/') {
        if (char* full = ::realpath(path.c_str(), nullptr)) {
            path = full;
            std::free(full);
        }
    }
    return path;
}

std::string ModuleFolder(const void* address)
{
    std::string path = ModulePath(address);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // Cutting after the slash keeps it: "/opt/app/x.so" gives "/opt/app/".
    return path.substr(0, slash + 1);
}

} // namespace zeph::platform
