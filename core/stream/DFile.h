// DFile: the thin operating-system file of the type library, one POSIX file
// descriptor. Names are resolved by the platform's path resolver, so "\" and
// "/" both separate and names that differ only in case are found.
// DFindFile: find-first/find-next over one wildcard pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/Export.h"
#include "core/types/String.h"

class ZEPH_EXPORT DFile {
public:
    DFile() = default;
    DFile(const DFile&) = delete;
    DFile& operator=(const DFile&) = delete;
    // Files handed out by packages may clean up after themselves.
    virtual ~DFile();

    // An existing file, for reading (and writing when asked).
    bool Open(const char* name, bool write);
    // Creates or truncates the file.
    bool Create(const char* name, bool write);
    // Opens or creates the file for reading and writing, at its end.
    bool Append(const char* name);
    // Always true.
    bool Close();

    bool IsOpen() const { return fd_ >= 0; }
    // A plain file: not a pipe, a device or a socket.
    bool IsRegular() const;
    int GetHandle() const { return fd_; }
    // True when the position equals the size.
    bool IsEOF() const;
    // Relative move.
    bool Seek(int64_t distance);
    bool SetPos(int64_t position);
    int64_t GetPos() const;
    int64_t GetSize() const;

    // Bytes read or written, 0 on failure.
    int32_t Read(void* buffer, int32_t count);
    int32_t Write(const void* buffer, int32_t count);
    // A 32-bit little-endian number, or -1 when nothing could be read.
    int32_t ReadInt();
    // One line of at most 255 bytes without its end (LF, CR, CR LF, LF CR or
    // NUL); the file is left just after the line end. False at the end.
    bool ReadLine(zephTypes::String& line);
    // The text and CR LF; returns the bytes written.
    int32_t WriteLine(const char* text);

protected:
    // Takes over a descriptor that another object keeps closing.
    void BorrowHandle(int fd);
    void ForgetHandle()
    {
        fd_ = -1;
        pipe_ = false;
    }

private:
    bool OpenWith(const char* name, int flags);

    int fd_ = -1;
    // A pipe or a socket: a write finds the reader gone (answered as a
    // failed write, never as the signal that would end the program).
    bool pipe_ = false;
};

// A new, empty temporary file, open for reading and writing: made safely
// (an unpredictable name "ZEPH" + six characters in the temporary folder,
// $TMPDIR or else /tmp, readable and writable by the user alone) and removed
// when the object goes. Its name stays empty when no file could be made.
class ZEPH_EXPORT DFile_temp : public DFile {
public:
    // The name is the temporary folder, the prefix, six random characters
    // and the suffix (an extension keeps the file recognisable to importers
    // that choose by extension).
    explicit DFile_temp(const char* prefix = "ZEPH", const char* suffix = "");
    ~DFile_temp() override;

    // The full path of the file, at most 255 characters; empty when none.
    const char* GetName() const { return name_.c_str(); }
    // Closes the file and removes it now.
    void Remove();

    // The folder temporary files go to.
    static std::string TemporaryFolder();

private:
    zephTypes::String name_;
};

// One wildcard search on disk: "*" and "?" in the last component, matched
// without regard to case. The record fields are those every search shares
// with the file service (which also searches inside packages).
class ZEPH_EXPORT DFindFile {
public:
    DFindFile() = default;
    DFindFile(const DFindFile&) = delete;
    DFindFile& operator=(const DFindFile&) = delete;
    ~DFindFile() = default;

    // An empty pattern or one ending with a separator gets "*" appended.
    bool FindFirst(const char* pattern);
    bool FindNext();
    void Close();

    // The folder part of the pattern and the found name (or the entry name
    // inside a package).
    zephTypes::String name;
    // Low 32 bits of the size; -1 for a folder.
    int32_t size = -1;
    zephTypes::String pattern;
    // The search position (on disk or in a package); -1 when closed.
    int32_t handle = -1;
    // The package searched, -1 on disk.
    int32_t package = -1;

private:
    bool Deliver();

    struct Match {
        std::string name;
        int32_t size;
    };
    std::vector<Match> matches_;
};
