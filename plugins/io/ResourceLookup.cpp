/*
 * Resolves a module-and-resource spec to bitmap bytes inside a module the process has already
 * loaded. FindBitmapResource splits the spec, lists the modules through dl_iterate_phdr, compares
 * their ModuleTitle with the wanted one and lets TableOf ask a match for its exported table. The
 * result points at the bytes the table entry names instead of copying them, so it depends on the
 * module staying loaded.
 */
#include "plugins/io/ResourceLookup.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/io/BitmapResources.h"

namespace zephio {
namespace {

struct Segment {
    uintptr_t begin;
    uintptr_t end;
};

struct LoadedModule {
    std::string path; // empty for the main program
    std::vector<Segment> segments;
};

int CollectModule(struct dl_phdr_info* info, size_t, void* data)
{
    auto* modules = static_cast<std::vector<LoadedModule>*>(data);
    LoadedModule module;
    module.path = info->dlpi_name ? info->dlpi_name : "";
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        // Stored as absolute half-open ranges, load address added, which is the form Contains
        // compares with.
        if (ph.p_type == PT_LOAD)
            module.segments.push_back({info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz});
    }
    modules->push_back(std::move(module));
    return 0;
}

std::string MainProgramPath()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool Contains(const LoadedModule& module, const void* address)
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    for (const Segment& s : module.segments)
        if (a >= s.begin && a < s.end)
            return true;
    return false;
}

// The module's own table, or null. The handle only adds a reference to a
// module that is loaded already (RTLD_NOLOAD); the table must lie inside
// the module itself, not in a library it depends on.
const ZephBitmapResource* TableOf(const LoadedModule& module, int32_t& count)
{
    void* handle = module.path.empty() ? dlopen(nullptr, RTLD_LAZY)
                                       : dlopen(module.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    const ZephBitmapResource* table = nullptr;
    count = 0;
    void* symbol = dlsym(handle, ZEPH_BITMAP_RESOURCES_EXPORT);
    if (symbol && Contains(module, symbol)) {
        auto function = reinterpret_cast<ZephBitmapResources_t>(symbol);
        table = function(&count);
        if (count < 0)
            count = 0;
    }
    // This drops just the reference taken above; the module's earlier references keep it, and so
    // the table, in memory.
    dlclose(handle);
    return table;
}

} // namespace

std::string ModuleTitle(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
    // A ".so" counts as the suffix where the name ends or a dot follows. "libzephCore.so.1" is cut
    // to "libzephCore", while "foo.sound.so" passes over its first hit and becomes "foo.sound".
    size_t so = title.find(".so");
    while (so != std::string::npos && so + 3 < title.size() && title[so + 3] != '.')
        so = title.find(".so", so + 1);
    if (so != std::string::npos && so > 0) {
        title.resize(so);
    } else if (const size_t dot = title.find_last_of('.'); dot != std::string::npos && dot > 0) {
        title.resize(dot);
    }
    if (title.size() > 3 && strncasecmp(title.c_str(), "lib", 3) == 0)
        title.erase(0, 3);
    return title;
}

bool FindBitmapResource(const char* spec, ResourceBytes& out)
{
    if (!spec)
        return false;
    const std::string text(spec);
    const size_t split = text.find_last_of("/\\");
    // A separator at position 0 leaves no module name, so it is refused like a missing one.
    if (split == std::string::npos || split == 0)
        return false;
    const std::string wanted = ModuleTitle(text.substr(0, split));
    const std::string resource = text.substr(split + 1);
    if (wanted.empty())
        return false;

    // The list is complete before any table is asked for, so dlopen and the table functions run
    // outside the iteration's callback.
    std::vector<LoadedModule> modules;
    dl_iterate_phdr(CollectModule, &modules);
    // Base 0 reads "0x10" as 16 and "010" as 8. A name such as "Button" gives 0, which the id loop
    // skips.
    const long number = std::strtol(resource.c_str(), nullptr, 0);
    for (const LoadedModule& module : modules) {
        const std::string title = ModuleTitle(module.path.empty() ? MainProgramPath() : module.path);
        if (strcasecmp(title.c_str(), wanted.c_str()) != 0)
            continue;
        int32_t count = 0;
        const ZephBitmapResource* table = TableOf(module, count);
        if (!table)
            continue;
        const ZephBitmapResource* found = nullptr;
        for (int32_t i = 0; i < count && !found && number > 0; ++i)
            if (table[i].id == number)
                found = &table[i];
        // Names are tried once no id has matched, so a name that looks like a number is still
        // found.
        for (int32_t i = 0; i < count && !found; ++i)
            if (table[i].name && strcasecmp(table[i].name, resource.c_str()) == 0)
                found = &table[i];
        // An entry without bytes does not end the search; a later module of the same title may
        // still answer.
        if (found && found->bmp) {
            out.data = found->bmp;
            out.size = found->size;
            return true;
        }
    }
    return false;
}

} // namespace zephio
