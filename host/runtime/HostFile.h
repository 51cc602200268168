// HostFile: the host's file wrapper (guideline files). Its texts keep the
// host's path form: the full path is "\\?\" followed by the path, and the
// folder and file name are split at the last backslash ("/" is accepted as
// a backslash). The file itself is opened through the platform's path
// resolver. Failures leave a message in the error text.
#pragma once

#include "host/runtime/Owner.h"

#include <cstdint>

namespace waymark {

inline constexpr uint32_t kFileErrorTextSize = 16384;

struct HostFile {
    OwnerContext context;
    int handle = -1;
    uint32_t size = 0;
    bool open = false;
    char* fullPath = nullptr;
    char* fileName = nullptr;
    char* folder = nullptr;
    char* errorText = nullptr; // kFileErrorTextSize bytes
    uint32_t position = 0;
    uint16_t state = 0;      // 1 ready, 2 done
    uint16_t baseOffset = 0; // positions below it are raised to it
    bool readable = false;
    bool writable = false;
    OwnerContext* inUse = nullptr;
};

void FileInit(HostFile* file);
void FileDone(HostFile* file);
bool FileOpenRead(HostFile* file, const char* path);
// Bytes read at max(position, base offset); the position then follows them.
uint32_t FileRead(HostFile* file, uint32_t position, uint32_t count, void* buffer);
// Needs the writable flag (no operation here sets it).
uint32_t FileWrite(HostFile* file, uint32_t position, uint32_t count, const void* buffer);
void FileSeek(HostFile* file, uint32_t position);
// Closes the handle, keeping the object ready for another open.
void FileClose(HostFile* file);
const char* FileErrorText(const HostFile* file);

} // namespace waymark
