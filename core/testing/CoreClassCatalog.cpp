#include "core/testing/CoreClassCatalog.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoManager.h"
#include "core/kernel/XoSpectator.h"
#include "core/object/XoStreamed.h"
#include "core/stream/XoImportExport.h"

// Last: its PT_ macros would clash with the property types above.
#include <elf.h>

namespace zeph::testing {
namespace {

constexpr char kPrefix[] = "GetClassDesc_";

// The names of the defined functions in the dynamic symbol table of a
// 64-bit ELF file that start with the prefix.
std::vector<std::string> ExportedFunctions(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64)
        return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    if (header->e_shoff + uint64_t{header->e_shnum} * sizeof(Elf64_Shdr) > image.size())
        return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum)
            continue;
        const Elf64_Shdr& symbols = sections[i];
        const Elf64_Shdr& strings = sections[symbols.sh_link];
        if (symbols.sh_offset + symbols.sh_size > image.size() || strings.sh_offset + strings.sh_size > image.size())
            return names;
        const size_t count = symbols.sh_size / sizeof(Elf64_Sym);
        const auto* table = reinterpret_cast<const Elf64_Sym*>(image.data() + symbols.sh_offset);
        for (size_t s = 0; s < count; ++s) {
            if (table[s].st_shndx == SHN_UNDEF || ELF64_ST_TYPE(table[s].st_info) != STT_FUNC ||
                table[s].st_name >= strings.sh_size)
                continue;
            const char* name = image.data() + strings.sh_offset + table[s].st_name;
            if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) == 0)
                names.emplace_back(name);
        }
    }
    return names;
}

bool ByName(ClassDesc* a, ClassDesc* b) { return std::strcmp(a->GetNameText(), b->GetNameText()) < 0; }

} // namespace

std::vector<ClassDesc*> ExportedCoreClasses()
{
    std::vector<ClassDesc*> classes;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetClassDesc_XoStreamed), &info) || !info.dli_fname)
        return classes;
    void* core = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!core)
        return classes;
    for (const std::string& name : ExportedFunctions(info.dli_fname)) {
        using GetDesc = ClassDesc* (*)();
        if (auto get = reinterpret_cast<GetDesc>(dlsym(core, name.c_str())))
            if (ClassDesc* cd = get())
                classes.push_back(cd);
    }
    dlclose(core);
    std::sort(classes.begin(), classes.end(), ByName);
    return classes;
}

std::vector<ClassDesc*> StreamableCoreClasses()
{
    // Objects that only run, never stored.
    ClassDesc* const running[] = {&XoManager::_CD, &XoDevice::_CD, &XoFrontEnd::_CD, &XoImportExport::_CD,
                                  &XoSpectator::_CD};
    // Generic bases (whose objects files carry as the derived classes) and
    // classes that no object writes.
    const char* const unwritten[] = {"XoStreamed", "XoAggregated", "XoInterface", "XoNamed",      "XoLogged",
                                     "XoCached",   "XoBrowseInfo", "XoMotionSensor"};
    std::vector<ClassDesc*> classes;
    for (ClassDesc* cd : ExportedCoreClasses()) {
        if (cd->IsAbstract() || !cd->IsKindOf(&XoStreamed::_CD))
            continue;
        if (std::any_of(std::begin(running), std::end(running), [cd](ClassDesc* kind) { return cd->IsKindOf(kind); }))
            continue;
        if (std::any_of(std::begin(unwritten), std::end(unwritten),
                        [cd](const char* name) { return std::strcmp(cd->GetNameText(), name) == 0; }))
            continue;
        classes.push_back(cd);
    }
    return classes;
}

} // namespace zeph::testing
