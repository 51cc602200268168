/*
 * Takes paths apart by looking at their characters alone, without touching the disk.
 * GetFileNamePart finds the last separator, and the folder, title and offset functions build on
 * it; GetCacheName combines them into a shared key. Null paths are accepted throughout.
 */
#include "core/stream/FilePath.h"

#include <cstring>
#include <string>

namespace zephTypes {

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
} // namespace

bool IsRelativePath(const char* path)
{
    if (!path)
        return true;
    return !IsSeparator(path[0]) && !std::strchr(path, ':');
}

const char* GetFileNamePart(const char* path)
{
    if (!path)
        return "";
    // The result points into path itself and lives only as long as it does. A path that ends in a
    // separator gives an empty name.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (IsSeparator(*p))
            name = p + 1;
    return name;
}

String GetFolderPart(const char* path)
{
    String folder;
    if (!path)
        return folder;
    const int32_t length = static_cast<int32_t>(GetFileNamePart(path) - path);
    folder = path;
    folder.Cut(length);
    return folder;
}

String GetPathTitle(const char* path)
{
    String title = GetFileNamePart(path);
    const char* dot = std::strrchr(title.c_str(), '.');
    if (dot && dot != title.c_str() && dot[1] != 0)
        title.Cut(static_cast<int>(dot - title.c_str()));
    return title;
}

void SplitPath(const char* path, int32_t& name_offset, int32_t& ext_offset)
{
    name_offset = ext_offset = 0;
    if (!path)
        return;
    const char* name = GetFileNamePart(path);
    name_offset = static_cast<int32_t>(name - path);
    // Searching from the name keeps a dot in a folder, as in "v1.2\wall", from counting as an
    // extension. "tex\wall.tga" gives offsets 4 and 8.
    const char* dot = std::strrchr(name, '.');
    if (dot && dot[1] != 0)
        ext_offset = static_cast<int32_t>(dot - path);
}

String GetCacheName(const char* name)
{
    if (!name)
        return String();
    std::string cache;
    // "C:\tex\Wall.TGA" ends up as "wall", but "tex\Wall.TGA" as "tex\wall".
    if (!IsRelativePath(name)) {
        cache = GetPathTitle(name).c_str();
    } else {
        int32_t name_offset = 0;
        int32_t ext_offset = 0;
        SplitPath(name, name_offset, ext_offset);
        cache = ext_offset > 0 ? std::string(name, static_cast<size_t>(ext_offset)) : std::string(name);
    }
    if (cache.size() > 255) {
        // Byte 255 is the first one to be dropped. If it continues a character that began at 254,
        // end moves back to 254.
        size_t end = 255;
        // Back off over continuation bytes to the start of the cut character.
        while (end > 0 && (static_cast<unsigned char>(cache[end]) & 0xC0) == 0x80)
            --end;
        cache.resize(end);
    }
    for (char& c : cache)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return String(cache.c_str());
}

String NormalizeFolderPath(const char* path)
{
    String folder = path ? path : "";
    for (char* p = folder.Buffer(); *p; ++p)
        if (*p == '/')
            *p = '\\';
    const int length = folder.Length();
    // An empty path becomes "\", so callers that mean the current folder must test for it first.
    if (length == 0 || folder.c_str()[length - 1] != '\\')
        folder += "\\";
    return folder;
}

const char* SplitFirstPathEntry(const char* list, String& first)
{
    if (!list) {
        first = "";
        return nullptr;
    }
    const char* semicolon = std::strchr(list, ';');
    first = list;
    if (!semicolon)
        return nullptr;
    first.Cut(static_cast<int>(semicolon - list));
    // For "a;" this is an empty string, not null; NextFolder treats both as the end of the list.
    return semicolon + 1;
}

} // namespace zephTypes
