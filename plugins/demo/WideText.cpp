#include "plugins/demo/WideText.h"

#include <cstring>

#include "support/Utf.h"

namespace hxdemo {

size_t Utf8SizeOfWide(const char16_t* text)
{
    size_t size = 0;
    for (const char16_t* p = text; p && *p; ++p)
        size += *p < 0x80 ? 1 : *p < 0x800 ? 2 : 3;
    return size;
}

size_t WideToUtf8Buffer(const char16_t* text, char* destination, size_t capacity)
{
    if (!destination)
        return Utf8SizeOfWide(text);
    if (!text || capacity == 0)
        return 0;
    // The support library's conversion keeps every rule above; a result of
    // -1 means it stopped early, the destination still terminated.
    const int32_t written = zephTypes::WideToUtf8(text, destination, capacity);
    return written > 0 ? static_cast<size_t>(written - 1) : std::strlen(destination);
}

std::string WideToUtf8Copy(const char16_t* text) { return text ? zephTypes::WideToUtf8(text) : std::string(); }

} // namespace hxdemo
