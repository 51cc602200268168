// The file service: every file the toolkit reads or writes by name goes
// through it. It resolves names along search folders and inside package
// files, searches across packages and disk, reports opened files to the
// front ends and keeps the password of encrypted packages. DefFileManager
// is the default implementation.
#pragma once

#include <cstdint>
#include <memory>

#include "core/kernel/XoCrypto.h"
#include "core/kernel/XoManager.h"

class DFile;
class DFindFile;
class FileStream;

// Last-error word of the failed open, create and append operations.
inline constexpr int32_t ZEPH_FILE_ERROR_WORD = 0x22000001;
// Front-end notification sent with the text of every opened file.
inline constexpr int32_t NOTIFY_FILE_OPENED = static_cast<int32_t>(0xFE310002u);

ZEPH_CLASS_DESC(XoFileManager)

class ZEPH_EXPORT XoFileManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoFileManager)

    virtual bool AddPackage(const char* name) = 0;
    // Adds every package file the pattern finds; the number added.
    virtual int32_t LoadPackages(const char* pattern) = 0;
    virtual bool RemovePackage(const char* name) = 0;
    // A new file stream open for reading, or null.
    virtual std::unique_ptr<FileStream> OpenStream(const char* name) = 0;
    // A new file stream created for writing, or null.
    virtual std::unique_ptr<FileStream> CreateStream(const char* name) = 0;
    // Only the packages; `size` (may be null) gets the entry's size.
    virtual std::unique_ptr<DFile> OpenInPackages(const char* name, int32_t* size) = 0;
    // Plain files first (unless they are not allowed), then the packages;
    // packages are never written.
    virtual std::unique_ptr<DFile> Open(const char* name, bool write) = 0;
    virtual std::unique_ptr<DFile> Create(const char* name, bool write) = 0;
    virtual std::unique_ptr<DFile> Append(const char* name) = 0;
    virtual bool FindFirst(const char* pattern, DFindFile& record, bool with_packages) = 0;
    virtual bool FindNext(DFindFile& record) = 0;
    virtual void FindClose(DFindFile& record) = 0;
    virtual void AddSearchPath(const char* folder) = 0;
    virtual bool RemoveSearchPath(const char* folder) = 0;
    // Keeps a copy of the password; with a crypto object the copy is the
    // encrypted form, which GetPackagePassword decrypts.
    virtual bool SetPackagePassword(const CryptoBlock_t& password, XoCrypto* crypto) = 0;
    // An empty block (no data) receives a malloc'd copy the caller frees.
    virtual bool GetPackagePassword(CryptoBlock_t& password) = 0;
};
