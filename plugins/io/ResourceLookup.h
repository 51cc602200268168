// Finds the bitmap resources of "res://" names in the tables of modules that
// are loaded already (BitmapResources.h). Nothing is ever loaded: a name can
// come from scene data, and loading a library runs its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zephio {

struct ResourceBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// `spec` is the part after "res://": a module path, "/" or "\", and the
// resource's number (decimal, "0x" hexadecimal or leading-0 octal) or name.
// The module is matched by its file title without regard to case, so
// "zephCore.dll", "libzephCore.so" and "zephCore" all name libzephCore.so.
bool FindBitmapResource(const char* spec, ResourceBytes& out);

// The file title a module path is matched by: the last component, without a
// ".so" suffix (versions included) or else its last extension, and without a
// leading "lib".
std::string ModuleTitle(const std::string& path);

} // namespace zephio
