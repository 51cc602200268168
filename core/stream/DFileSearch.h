// Finding a file along a folder list. DPathSearch finds a pattern as given
// (when it is absolute) and in each folder of a ";"-separated list;
// DFileSearch finds a file name, then the name with any extension, then the
// name with its extension replaced by any other, so that a texture or sound
// named "wall.tga" is still found as "wall.jpg". The texture, sound and
// scene-cache services use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/stream/DFile.h"

class ZEPH_EXPORT DPathSearch {
public:
    bool Start(const char* pattern, const char* folders);
    bool Next();
    void Close();

    DFindFile find;
    int32_t state = 0;
    zephTypes::String pattern;
    std::string folders; // the folders not yet searched
    zephTypes::String path;
    bool open = false;
    // Length of the folder in front of the found name (0 for the pattern
    // itself).
    int32_t prefix = 0;

private:
    bool NextFolder();
};

class ZEPH_EXPORT DFileSearch {
public:
    DFileSearch();
    ~DFileSearch();
    DFileSearch(const DFileSearch&) = delete;
    DFileSearch& operator=(const DFileSearch&) = delete;

    // False for an empty name or when nothing is found.
    bool Start(const char* name, const char* folders);
    bool Next();
    void Close();

    zephTypes::String name; // the full name found
    int32_t size = -1;
    int32_t prefix = 0; // length of the folder prefix of name

    struct Frame;

private:
    bool Step();
    bool Take();

    std::unique_ptr<Frame> frame_;
};
