// The core's file service: search paths, packages found through the
// registered package classes, the list of opened files (dumped at shut-down
// when asked) and the package password.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/StrongPtr.h"
#include "core/stream/XoFileManager.h"
#include "core/stream/XoPackageFile.h"
#include "core/types/Array.h"
#include "core/types/String.h"

// Keeps the whole state of the service in three arrays, a few settings and the password block. The
// arrays live from DoStart to DoStop, and their order matters: packages and folders are tried from
// index 0 up. The inspection methods read these arrays directly, so an index is good only until
// the next change.
ZEPH_CLASS_DESC(DefFileManager)

class ZEPH_EXPORT DefFileManager : public XoFileManager {
    ZEPH_DECLARE_CLASS(DefFileManager)

    DefFileManager() = default;
    ~DefFileManager() override;

    bool AddPackage(const char* name) override;
    int32_t LoadPackages(const char* pattern) override;
    bool RemovePackage(const char* name) override;
    std::unique_ptr<FileStream> OpenStream(const char* name) override;
    std::unique_ptr<FileStream> CreateStream(const char* name) override;
    std::unique_ptr<DFile> OpenInPackages(const char* name, int32_t* size) override;
    std::unique_ptr<DFile> Open(const char* name, bool write) override;
    std::unique_ptr<DFile> Create(const char* name, bool write) override;
    std::unique_ptr<DFile> Append(const char* name) override;
    bool FindFirst(const char* pattern, DFindFile& record, bool with_packages) override;
    bool FindNext(DFindFile& record) override;
    void FindClose(DFindFile& record) override;
    void AddSearchPath(const char* folder) override;
    bool RemoveSearchPath(const char* folder) override;
    bool SetPackagePassword(const CryptoBlock_t& password, XoCrypto* crypto) override;
    bool GetPackagePassword(CryptoBlock_t& password) override;

    // For inspection.
    int32_t GetPackageCount() const { return packages_.Count(); }
    // A plain pointer to an object that packages_ holds; a caller that needs it after the package
    // is removed must take its own reference.
    XoPackageFile* GetPackageNo(int32_t i) const { return packages_.GetNo(i); }
    int32_t GetSearchPathCount() const { return search_paths_.Count(); }
    const char* GetSearchPathNo(int32_t i) const { return search_paths_[i].c_str(); }
    int32_t GetOpenedCount() const { return opened_.Count(); }
    const char* GetOpenedNo(int32_t i) const { return opened_[i].c_str(); }

protected:
    void DoAddProperties() override;
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    // Tells the front ends and records the text (lower-cased, once).
    void Opened(const char* text);
    // Joins what and name into the error text, so what has to end with its own blank.
    void Failed(const char* what, const char* name);
    void WriteDumpFile();
    void ForgetPassword();

    // Removal moves the last package into the gap, so an index doesn't stay with one package.
    ArrayStrong<XoPackageFile> packages_{16};
    zephTypes::ArrayVal<zephTypes::String> opened_{16};
    // When off, reads and searches that include packages stop there and don't go on to plain
    // files.
    bool allow_normal_files_ = true;
    // Empty means that no list is written at shut-down.
    zephTypes::String dump_file_names_;
    zephTypes::String default_packages_ = "*.vdl";
    // Entries are in SearchPathForm and without duplicates; the empty one stands for the current
    // folder.
    zephTypes::ArrayVal<zephTypes::String> search_paths_{16};
    // Byte count of password_, and 0 whenever that is null; the two change together.
    int32_t password_size_ = 0;
    std::unique_ptr<uint8_t[]> password_;
    // Null when the password is to be handed out just as it was stored.
    StrongPtr<XoCrypto> crypto_;
};
