// One pass over a RAR archive (RAR 4 or RAR 5) with libarchive: the
// entries' headers in order, and the data of the current entry as the
// library's own blocks. Every operation of the plug-in opens a reader of
// its own, so no archive stays open between calls and readers on
// different threads share nothing.
//
// The file is read as it is until the first encrypted header or entry;
// then the reader goes over to the archive's decrypted view (made with the
// package password) and carries on at the same entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/stream/DFile.h"
#include "plugins/unrar/RarCrypt.h"

struct archive;
struct archive_entry;

namespace zephunrar {

class RarReader {
public:
    enum class Header {
        Entry,            // a header was read
        End,              // the archive has no more entries
        Failed,           // damaged or not a RAR archive
        HeadersEncrypted, // the archive's headers are encrypted in a way that cannot be read
    };
    enum class Data { Block, End, Failed };

    // Error codes of the archive library the plug-in was first written for,
    // which the messages keep: end of archive, and damaged data.
    static constexpr int kEndOfArchiveCode = 10;
    static constexpr int kBadDataCode = 12;

    RarReader();
    ~RarReader();
    RarReader(const RarReader&) = delete;
    RarReader& operator=(const RarReader&) = delete;

    // False when the path names no readable plain file.
    bool Open(const char* archive);
    Header NextHeader();
    // Skips the rest of the current entry's data.
    bool SkipData();
    // The next block of the current entry: its bytes stay valid until the
    // next call. `offset` is the block's position in the entry.
    Data ReadData(const void*& data, size_t& size, int64_t& offset);
    // Writes the current entry's data to the file; false when a read or a
    // write fails or the entry does not come to its unpacked size.
    bool CopyData(DFile& out);

    // Whether the entry's data shows a wrong password only at its end (RAR 4
    // has no password check value): a reader that hands data out as it comes
    // checks it first with CheckData, on a reader of its own.
    bool NeedsCheckFirst() const { return view_entry_.check_crc && !view_entry_.keyed_crc; }
    // Reads the rest of the entry; false when it is damaged or its checksum
    // (the password's proof) is wrong.
    bool CheckData();

    // The current entry's name as stored (UTF-8 when the archive says so),
    // at most 255 bytes.
    const std::string& Name() const { return name_; }
    // Unpacked size; -1 when the archive does not tell.
    int64_t Size() const { return size_; }
    // Encrypted in a way that cannot be read (an entry that the password
    // decrypts is not).
    bool IsEncrypted() const { return encrypted_; }
    bool IsFolder() const;
    archive_entry* Entry() const { return entry_; }

private:
    // Reads the next header from libarchive and takes its fields.
    int ReadHeader();
    // Goes over to the decrypted view and reads the current header again
    // there; `headers_encrypted` when the first header could not be read.
    Header Decrypt(bool headers_encrypted);
    // libarchive 3.6 reads the encryption flags of RAR 4 only: these look at
    // the RAR 5 blocks the last header read began with.
    bool Rar5EntryEncrypted() const;

    DFile file_;
    archive* archive_ = nullptr;
    archive_entry* entry_ = nullptr;
    std::string name_;
    int64_t size_ = -1;
    bool encrypted_ = false;
    int32_t headers_read_ = 0;
    std::unique_ptr<DecryptedView> view_;
    ViewEntry view_entry_;
    uint32_t crc_ = 0;
    bool view_tried_ = false;
};

// Looks at RAR 5 blocks from `position` of the file: true when they hold
// the archive's encryption header, or when the first file header among them
// carries an encryption record. Every size read is checked against the
// block it lies in; any doubt gives false.
bool Rar5BlocksEncrypted(int fd, int64_t position);

} // namespace zephunrar
