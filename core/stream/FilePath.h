// Path helpers of the type library. Paths keep the forms they are given
// ("\" or "/" separators); only the file layer turns them into paths of this
// file system.
#pragma once

#include <cstdint>

#include "core/object/Export.h"
#include "core/types/String.h"

namespace zephTypes {

// False when the path begins with "/" or "\" or holds ":".
ZEPH_EXPORT bool IsRelativePath(const char* path);
// The part after the last separator ("/" or "\").
ZEPH_EXPORT const char* GetFileNamePart(const char* path);
// Up to and including the last separator (at most 255 characters); empty
// without one.
ZEPH_EXPORT String GetFolderPart(const char* path);
// The file name without its extension; the whole file name when its last dot
// is its first or last character (or when it has none).
ZEPH_EXPORT String GetPathTitle(const char* path);
// Offsets of the file name and of the extension dot (0 when there is none or
// the dot ends the name).
ZEPH_EXPORT void SplitPath(const char* path, int32_t& name_offset, int32_t& ext_offset);
// "/" becomes "\"; a "\" is appended when missing.
ZEPH_EXPORT String NormalizeFolderPath(const char* path);
// Copies the part before the first ";" to `first` and returns the rest, or
// null when the list has no ";" (then all of it is copied).
ZEPH_EXPORT const char* SplitFirstPathEntry(const char* list, String& first);
// The name under which the resource services (textures, sounds, cached
// scenes) share a file: an absolute name (beginning with "/" or "\", or
// holding ":") gives its title, any other name loses only the extension of
// its last part; cut to 255 bytes (never inside a UTF-8 character) and
// lower-cased (ASCII letters; other characters are kept as they are).
ZEPH_EXPORT String GetCacheName(const char* name);

} // namespace zephTypes
