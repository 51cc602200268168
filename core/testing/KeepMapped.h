// Keeps libraries mapped until the process ends. Unloading a plug-in unloads
// what it brought in (Mesa's driver, fontconfig, the text drawing's
// libraries); the leak check at exit could then no longer name those
// libraries, whose lasting allocations their suppressions cover. Header only:
// the fuzz targets use it too.
#pragma once

#include <dlfcn.h>

#include <fstream>
#include <initializer_list>
#include <string>

namespace zeph::testing {

// Every library mapped now whose path holds one of the parts stays mapped.
inline void KeepMapped(std::initializer_list<const char*> parts)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t path = line.find('/');
        if (path == std::string::npos)
            continue;
        for (const char* part : parts)
            if (line.find(part, path) != std::string::npos)
                dlopen(line.c_str() + path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

// Mesa's driver and what it brings stay mapped: its lasting state is what
// the suppressions (plugins/opengl/tests/lsan.supp) name.
inline void KeepMesaMapped() { KeepMapped({"swrast_dri.so", "libgallium", "libLLVM", "libGLX_mesa.so"}); }

} // namespace zeph::testing
