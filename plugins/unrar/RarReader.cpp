/*
 * Reads a RAR archive entry by entry through libarchive and changes over to a decrypted view once
 * encryption turns up. After Open, NextHeader moves to an entry, whose data then goes through
 * ReadData, either directly or by way of CheckData or CopyData. When NextHeader meets encryption,
 * Decrypt reopens libarchive on the view and replays the headers up to the same entry. From then
 * on view_entry_ carries what the view knows of the entry, and ReadData refuses data or compares
 * checksums by it.
 */
#include "plugins/unrar/RarReader.h"
#include "plugins/unrar/RarFields.h"

#include <archive.h>
#include <archive_entry.h>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <zlib.h>
#include "plugins/unrar/RarNames.h"

namespace zephunrar {
namespace {

constexpr size_t kReadBlock = 64 << 10;
constexpr uint8_t kRar5Signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// Blocks looked at before a file header: the main header and service
// headers (comments, quick-open data) come first.
constexpr int kMaxRar5Blocks = 64;

enum Rar5Block : uint64_t { kMainHeader = 1, kFileHeader = 2, kServiceHeader = 3, kCryptHeader = 4, kEndHeader = 5 };
constexpr uint64_t kCryptRecord = 1;



// Walks the records of a header's extra area, each a length, a type and a body. A record that is
// empty or runs past the area ends the walk with "not encrypted".
bool HasCryptRecord(const uint8_t* extra, size_t size)
{
    Vints records(extra, size);
    while (records.At() < size) {
        const uint64_t length = records.Next();
        const size_t start = records.At();
        if (records.Failed() || length == 0 || length > size - start)
            return false;
        if (records.Next() == kCryptRecord && !records.Failed())
            return true;
        // The length counts from the type field, so the next record is found from `start`, however
        // many bytes the type took.
        records.Seek(start + static_cast<size_t>(length));
    }
    return false;
}

} // namespace

// Walks the blocks from `position` until an encryption header or the first file header decides;
// whatever cannot be read or is out of range gives false. The reads are pread, so the descriptor's
// own offset, which libarchive reads by, does not move.
bool Rar5BlocksEncrypted(int fd, int64_t position)
{
    uint8_t signature[sizeof kRar5Signature];
    // The walk may begin at the file's start or at a later header, so the signature is skipped
    // only where it is found.
    if (ReadAt(fd, signature, sizeof signature, position) && std::memcmp(signature, kRar5Signature, sizeof signature) == 0)
        position += sizeof signature;
    for (int i = 0; i < kMaxRar5Blocks; ++i) {
        // CRC-32, then the header's size.
        uint8_t top[7] = {};
        if (!ReadAt(fd, top, 5, position))
            return false;
        ReadAt(fd, top + 5, 2, position + 5); // a very short header may end the file
        // The size takes one to three bytes, and At() tells how many: 8D 01 is 13 + 128 = 141,
        // with the header starting 6 bytes after `position`.
        Vints head_size(top + 4, 3);
        const uint64_t size = head_size.Next();
        if (head_size.Failed() || size == 0 || size > kMaxRar5Header)
            return false;
        std::vector<uint8_t> header(static_cast<size_t>(size));
        const int64_t header_at = position + 4 + static_cast<int64_t>(head_size.At());
        if (!ReadAt(fd, header.data(), header.size(), header_at))
            return false;
        Vints fields(header.data(), header.size());
        const uint64_t type = fields.Next();
        const uint64_t flags = fields.Next();
        const uint64_t extra = (flags & 1) ? fields.Next() : 0;
        const uint64_t data = (flags & 2) ? fields.Next() : 0;
        if (fields.Failed() || extra > header.size() - fields.At())
            return false;
        if (type == kCryptHeader)
            return true;
        // The extra area closes the header, so its start is counted back from the end.
        if (type == kFileHeader)
            return HasCryptRecord(header.data() + header.size() - extra, static_cast<size_t>(extra));
        if (type != kMainHeader && type != kServiceHeader)
            return false;
        // Bounds the data size before it is cast and added to a signed position.
        if (data > static_cast<uint64_t>(INT64_MAX / 2))
            return false;
        position = header_at + static_cast<int64_t>(size) + static_cast<int64_t>(data);
    }
    return false;
}

RarReader::RarReader() = default;

// The body runs before the members are destroyed, so libarchive is closed while the file and the
// view it reads from still exist.
RarReader::~RarReader()
{
    if (archive_)
        archive_read_free(archive_);
}

bool RarReader::Open(const char* path)
{
    // DFile never waits on a pipe or a device; only plain files are read.
    if (!path || !*path || !file_.Open(path, false) || !file_.IsRegular())
        return false;
    archive_ = archive_read_new();
    if (!archive_)
        return false;
    archive_read_support_format_rar(archive_);
    archive_read_support_format_rar5(archive_);
    // libarchive borrows the descriptor and does not close it; file_ has to stay open as long as
    // archive_ reads from it.
    return archive_read_open_fd(archive_, file_.GetHandle(), kReadBlock) == ARCHIVE_OK;
}

// Clears what belonged to the last entry before reading, so a failed read leaves nothing stale
// behind. headers_read_ grows only on success and is thus the current entry's number, counted from
// 1.
int RarReader::ReadHeader()
{
    entry_ = nullptr;
    name_.clear();
    size_ = -1;
    encrypted_ = false;
    view_entry_ = ViewEntry{};
    crc_ = 0;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(archive_, &entry);
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        return status;
    ++headers_read_;
    entry_ = entry;
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name)
        name = archive_entry_pathname(entry); // not convertible: the bytes as stored
    name_ = CutUtf8(name ? name : "");
    // -1 stands for a size the archive does not state; CopyData then accepts any length.
    size_ = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    return status;
}

RarReader::Header RarReader::NextHeader()
{
    if (!archive_) {
        entry_ = nullptr;
        return Header::Failed;
    }
    const int status = ReadHeader();
    if (status == ARCHIVE_EOF)
        return Header::End;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        // Encrypted headers stop the very first header.
        if (headers_read_ > 0 || view_)
            return Header::Failed;
        // (After a failure libarchive no longer tells where the header began:
        // the first one follows the signature at the file's start.)
        const bool rar5 = archive_format(archive_) == ARCHIVE_FORMAT_RAR_V5;
        if (archive_read_has_encrypted_entries(archive_) > 0 || (rar5 && Rar5BlocksEncrypted(file_.GetHandle(), 0)))
            return Decrypt(true);
        return Header::Failed;
    }
    if (view_) {
        const auto& entries = view_->Entries();
        // The first header takes entries[0]; one beyond the view's list keeps the cleared
        // ViewEntry, which asks for no checks.
        if (static_cast<size_t>(headers_read_) <= entries.size())
            view_entry_ = entries[static_cast<size_t>(headers_read_ - 1)];
        encrypted_ = view_entry_.unsupported || archive_entry_is_encrypted(entry_);
        return Header::Entry;
    }
    // Plain entries ahead of the first encrypted one are served from the file itself; the view is
    // built only here.
    if (archive_entry_is_encrypted(entry_) || Rar5EntryEncrypted())
        return Decrypt(false);
    return Header::Entry;
}

namespace {

la_ssize_t ViewRead(archive*, void* view, const void** buffer)
{
    return static_cast<la_ssize_t>(static_cast<DecryptedView*>(view)->Read(buffer));
}
la_int64_t ViewSkip(archive*, void* view, la_int64_t request)
{
    return static_cast<DecryptedView*>(view)->Skip(request);
}
la_int64_t ViewSeek(archive*, void* view, la_int64_t offset, int whence)
{
    return static_cast<DecryptedView*>(view)->Seek(offset, whence);
}

} // namespace

// Builds the view and puts libarchive on it. With `headers_encrypted` there is no entry to fall
// back on, so failure ends the listing; otherwise an entry that cannot be decrypted may still be
// listed, with encrypted_ set.
RarReader::Header RarReader::Decrypt(bool headers_encrypted)
{
    const int32_t current = headers_read_;
    // The view is tried once per reader. After a failed try, each later encrypted entry comes back
    // here and is only marked, without deriving keys again.
    if (view_tried_) {
        encrypted_ = true;
        return headers_encrypted ? Header::Failed : Header::Entry;
    }
    view_tried_ = true;
    const Header refused = headers_encrypted ? Header::HeadersEncrypted : Header::Entry;
    DecryptedView::Status status = DecryptedView::Status::Failed;
    view_ = DecryptedView::Build(file_.GetHandle(), PackagePassword(), status);
    if (!view_) {
        // A wrong password ends the listing; what cannot be decrypted at
        // all is refused as before.
        encrypted_ = true;
        if (status == DecryptedView::Status::WrongPassword)
            return Header::Failed;
        if (status == DecryptedView::Status::Unsupported)
            return refused;
        return headers_encrypted ? Header::Failed : Header::Entry;
    }
    archive_read_free(archive_);
    // The entry belonged to the archive object just freed.
    entry_ = nullptr;
    headers_read_ = 0;
    archive_ = archive_read_new();
    if (!archive_)
        return Header::Failed;
    archive_read_support_format_rar(archive_);
    archive_read_support_format_rar5(archive_);
    archive_read_set_callback_data(archive_, view_.get());
    archive_read_set_read_callback(archive_, ViewRead);
    archive_read_set_skip_callback(archive_, ViewSkip);
    archive_read_set_seek_callback(archive_, ViewSeek);
    if (archive_read_open1(archive_) != ARCHIVE_OK)
        return Header::Failed;
    // Back to the entry the plain reading stopped at.
    for (int32_t i = 1; i < current; ++i) {
        // With `current` 3, two headers are replayed and NextHeader below reads the third, so
        // headers_read_ is 3 again; with 0 or 1 nothing is replayed.
        const int got = ReadHeader();
        if (got != ARCHIVE_OK && got != ARCHIVE_WARN)
            return Header::Failed;
        archive_read_data_skip(archive_);
    }
    // As view_ is set now, NextHeader cannot come back to Decrypt.
    return NextHeader();
}

bool RarReader::Rar5EntryEncrypted() const
{
    // A libarchive that can tell answers something other than "unsupported".
    if (archive_format(archive_) != ARCHIVE_FORMAT_RAR_V5 ||
        archive_read_has_encrypted_entries(archive_) != ARCHIVE_READ_FORMAT_ENCRYPTION_UNSUPPORTED)
        return false;
    return Rar5BlocksEncrypted(file_.GetHandle(), archive_read_header_position(archive_));
}

// Reads the entry to its end and drops the data; the verdict is ReadData's, including the checksum
// comparison at the end.
bool RarReader::CheckData()
{
    for (;;) {
        const void* data = nullptr;
        size_t size = 0;
        int64_t offset = 0;
        switch (ReadData(data, size, offset)) {
        case Data::End:
            return true;
        case Data::Failed:
            return false;
        case Data::Block:
            break;
        }
    }
}

bool RarReader::IsFolder() const { return entry_ && archive_entry_filetype(entry_) == AE_IFDIR; }

// Skipping does not go through ReadData, so it says nothing about the entry's checksum.
bool RarReader::SkipData() { return archive_ && archive_read_data_skip(archive_) == ARCHIVE_OK; }

RarReader::Data RarReader::ReadData(const void*& data, size_t& size, int64_t& offset)
{
    data = nullptr;
    size = 0;
    offset = 0;
    if (!archive_ || !entry_)
        return Data::Failed;
    // The password check said no: nothing of the entry is served.
    if (view_entry_.wrong_password)
        return Data::Failed;
    la_int64_t at = 0;
    const int status = archive_read_data_block(archive_, &data, &size, &at);
    offset = at;
    // The comparison is possible only after the last block, when the earlier ones have already
    // been handed out: data counts as verified only once End is returned.
    if (status == ARCHIVE_EOF) {
        // A checksum keyed with the password is checked here, as libarchive
        // cannot.
        if (view_entry_.check_crc &&
            (view_entry_.keyed_crc ? Rar5KeyedCrc(crc_, view_entry_.hash_key) : crc_) != view_entry_.crc)
            return Data::Failed;
        return Data::End;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        return Data::Failed;
    // Runs on from the 0 set by ReadHeader, so the result holds only if the entry is read through
    // from its first block.
    if (view_entry_.check_crc)
        crc_ = static_cast<uint32_t>(::crc32_z(crc_, static_cast<const Bytef*>(data), size)); // zlib's is many times faster
    return Data::Block;
}

// Writes the entry block by block to `out`. On failure the bytes written so far stay there, for
// the caller to deal with.
bool RarReader::CopyData(DFile& out)
{
    if (!out.IsOpen())
        return false;
    int64_t written = 0;
    for (;;) {
        const void* data = nullptr;
        size_t count = 0;
        int64_t offset = 0;
        const Data got = ReadData(data, count, offset);
        if (got == Data::End)
            return size_ < 0 || written == size_;
        // Each block must begin where the last one ended: after 65536 bytes the next offset has to
        // be 65536, so an entry with a gap is refused. The count is bounded because Write takes a
        // 32-bit length.
        if (got != Data::Block || offset != written || count > INT32_MAX ||
            out.Write(data, static_cast<int32_t>(count)) != static_cast<int32_t>(count))
            return false;
        written += static_cast<int64_t>(count);
    }
}

} // namespace zephunrar
