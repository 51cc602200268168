// XoRarPackage: a RAR archive as a package of the file service. Open lists
// the entries once; every later operation opens the archive again and
// closes it before it returns.
//
// Packages keep their files at the archive's root: OpenFile and OpenStream
// compare only the part of the given name behind its last separator with
// the whole stored name, so an entry kept in a folder of the archive is
// listed by a search but never opened by name. Encrypted archives are read
// with the package password (RarCrypt.h); an entry whose encryption cannot
// be read is listed but never served.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "plugins/unrar/RarCrypt.h"

#include "core/stream/XoPackageFile.h"
#include "core/types/Array.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(XoRarPackage)

class XoRarPackage : public XoPackageFile {
    ZEPH_DECLARE_CLASS(XoRarPackage)

    XoRarPackage();
    ~XoRarPackage() override;

    bool Open(const char* archive) override;
    // The object's name becomes the archive's followed by " [Closed]".
    void Close() override;
    bool IsOpen() const override { return !archive_.IsEmpty(); }
    // The entry unpacked into a temporary file of its own (removed when the
    // file object goes), positioned at its start; null when the entry is
    // missing, damaged, cut short, encrypted in a way that cannot be read
    // or read with a wrong password.
    std::unique_ptr<DFile> OpenFile(const char* name, int32_t* size) override;
    // An UnrarStream open on the entry, or null.
    std::unique_ptr<XoFileStreamReader> OpenStream(const char* name) override;
    // Search handles are the index behind the entry found.
    int32_t FindFirst(const char* pattern, DFindFile& record, int32_t* size) override;
    int32_t FindNext(int32_t index, const char* pattern, DFindFile& record, int32_t* size) override;
    // Unpacks every entry into the folder. Names that would leave it
    // (absolute names, "..", paths through links) stop the extraction.
    bool ExtractAll(const char* folder) override;

    const char* GetArchive() const { return archive_.c_str(); }
    int32_t GetEntryCount() const { return entries_.Count(); }

protected:
    void DoAddProperties() override;

private:
    struct Record {
        zephTypes::String name; // lower-cased
        int32_t size = 0;
    };
    // The index of the entry named by the file part of `name`, or -1.
    int32_t Find(const char* name) const;
    bool WasRefused(int32_t index) const;
    // Reports the refusal of an entry and keeps it: the file service asks
    // its packages twice for a name they did not give (before and after the
    // plain files), and an entry found encrypted or damaged stays so for as
    // long as the package is open and the package password is the same
    // (another one, typed at a prompt, is tried). Answers null.
    std::unique_ptr<DFile> Refuse(int32_t index, const std::string& text);

    zephTypes::String archive_;
    zephTypes::ArrayVal<Record> entries_{16};
    mutable std::mutex refused_lock_;
    std::unordered_map<int32_t, zephunrar::PasswordTag> refused_;
};
