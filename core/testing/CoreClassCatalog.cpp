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

// `size` bytes of the file from `offset`; empty when they are not there.
std::string ReadPart(std::ifstream& in, uint64_t offset, uint64_t size)
{
    std::string bytes(size, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
        return {};
    return bytes;
}

// The names of the defined functions in the dynamic symbol table of a
// 64-bit ELF file that start with the prefix. Only the headers and the two
// tables are read: a library with debug information is large.
std::vector<std::string> ExportedFunctions(const std::string& path)
{
    std::vector<std::string> names;
    std::ifstream in(path, std::ios::binary);
    const std::string head = ReadPart(in, 0, sizeof(Elf64_Ehdr));
    if (head.size() != sizeof(Elf64_Ehdr) || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0 ||
        head[EI_CLASS] != ELFCLASS64)
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, head.data(), sizeof header);
    const std::string table = ReadPart(in, header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr));
    if (table.empty())
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), table.data(), table.size());
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;
        const std::string symbols = ReadPart(in, section.sh_offset, section.sh_size);
        const std::string strings = ReadPart(in, sections[section.sh_link].sh_offset, sections[section.sh_link].sh_size);
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, symbols.data() + at, sizeof symbol);
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
                symbol.st_name >= strings.size())
                continue;
            const char* name = strings.c_str() + symbol.st_name;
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
