#include "plugins/unrar/XoRarPackage.h"
#include "plugins/unrar/RarFields.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "core/stream/DFile.h"
#include "core/types/Crc32.h"
#include "plugins/unrar/RarNames.h"
#include "plugins/unrar/RarReader.h"
#include "core/stream/DFile.h"
#include "plugins/unrar/UnrarStream.h"
#include "plugins/unrar/ZephUnrar.h"
#include "platform/PathResolve.h"

using zephTypes::String;
using zephunrar::RarReader;

ZEPHUNRAR_IMPLEMENT_CLASS(XoRarPackage, XoPackageFile, "Rar package file")

namespace {

const char* const kEncrypted = "Encrypted entries are not supported: ";

int32_t SizeField(int64_t size)
{
    if (size < 0)
        return 0;
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// A stored name that would leave the folder it is extracted into.
bool LeavesFolder(std::string_view name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || zeph::platform::IsDrivePath(name))
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// The destination of every entry: the folder as an absolute path without
// links, made when missing.
bool DestinationFolder(const char* folder, std::string& out)
{
    const std::string path = zeph::platform::ResolvePath(folder ? folder : "");
    if (path.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    out = real;
    std::free(real);
    return true;
}

// Whether a RAR 5 archive ends with its end-of-archive block. The reader
// takes a header cut short at the file's end for the archive's end, so an
// archive that stops inside a header is told apart by its missing end
// block: a CRC-32, the header size 3, type 5, no flags, end flags 0 or 1.
// Other formats, and archives whose headers are encrypted, answer true.
bool EndsWhole(const char* archive)
{
    DFile file;
    if (!file.Open(archive, false))
        return false;
    char signature[8] = {};
    if (file.Read(signature, sizeof signature) != sizeof signature ||
        std::memcmp(signature, "Rar!\x1A\x07\x01\x00", 8) != 0)
        return true;
    // Encrypted headers hide the end block too: the decrypted view that
    // reads them tells a cut archive apart.
    uint8_t first[16] = {};
    const int32_t got = file.Read(first, sizeof first);
    if (got > 4) {
        zephunrar::Vints block(first + 4, static_cast<size_t>(got - 4));
        block.Next(); // the header's size
        if (block.Next() == zephunrar::kRar5CryptHeader && !block.Failed())
            return true;
    }
    const int64_t size = file.GetSize();
    uint8_t tail[8] = {};
    if (size < 16 || !file.SetPos(size - 8) || file.Read(tail, sizeof tail) != sizeof tail)
        return false;
    const uint32_t stored = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<uint32_t>(tail[3]) << 24;
    return tail[4] == 3 && tail[5] == 5 && tail[6] == 0 && tail[7] <= 1 && zephTypes::Crc32(tail + 4, 4) == stored;
}

} // namespace

XoRarPackage::XoRarPackage() = default;

XoRarPackage::~XoRarPackage() { Close(); }

void XoRarPackage::DoAddProperties()
{
    XoPackageFile::DoAddProperties();
    AddPropertyRO("RarFile")->_Set(static_cast<const String&>(archive_));
}

bool XoRarPackage::Open(const char* archive)
{
    Close();
    RarReader reader;
    if (!reader.Open(archive))
        return false;
    for (bool more = true; more;) {
        switch (reader.NextHeader()) {
        case RarReader::Header::Entry:
            entries_.Add(Record{zephunrar::LowerName(reader.Name()).c_str(), SizeField(reader.Size())});
            reader.SkipData();
            break;
        case RarReader::Header::HeadersEncrypted:
            entries_.RemoveAll();
            ErrorMsg((std::string(kEncrypted) + archive).c_str());
            return false;
        case RarReader::Header::End:
        case RarReader::Header::Failed:
            // A damaged archive keeps the entries listed before the damage.
            more = false;
            break;
        }
    }
    if (entries_.IsEmpty())
        return false;
    archive_ = zephunrar::CutUtf8(archive).c_str();
    SetName(archive_);
    return true;
}

void XoRarPackage::Close()
{
    entries_.RemoveAll();
    {
        std::lock_guard<std::mutex> guard(refused_lock_);
        refused_.clear();
    }
    if (!archive_.IsEmpty())
        SetName((std::string(archive_.c_str()) + " [Closed]").c_str());
    archive_ = "";
}

int32_t XoRarPackage::Find(const char* name) const
{
    const std::string wanted = zephunrar::LowerName(zephunrar::FilePart(name ? name : ""));
    for (int32_t i = 0; i < entries_.Count(); ++i)
        if (wanted == entries_[i].name.c_str())
            return i;
    return -1;
}

bool XoRarPackage::WasRefused(int32_t index) const
{
    zephunrar::PasswordTag tag;
    {
        std::lock_guard<std::mutex> guard(refused_lock_);
        const auto found = refused_.find(index);
        if (found == refused_.end())
            return false;
        tag = found->second;
    }
    return tag == zephunrar::CurrentPasswordTag();
}

std::unique_ptr<DFile> XoRarPackage::Refuse(int32_t index, const std::string& text)
{
    {
        const zephunrar::PasswordTag tag = zephunrar::CurrentPasswordTag();
        std::lock_guard<std::mutex> guard(refused_lock_);
        refused_[index] = tag;
    }
    ErrorMsg(text.c_str());
    return nullptr;
}

std::unique_ptr<DFile> XoRarPackage::OpenFile(const char* name, int32_t* size)
{
    const int32_t index = Find(name);
    if (index < 0 || WasRefused(index))
        return nullptr;
    const std::string shown = name;
    RarReader reader;
    if (!reader.Open(archive_)) {
        ErrorMsg((std::string("Could not open archive: ") + archive_.c_str()).c_str());
        return nullptr;
    }
    for (;;) {
        if (reader.NextHeader() != RarReader::Header::Entry)
            return Refuse(index, "File not found: " + shown);
        if (zephunrar::LowerName(reader.Name()) == entries_[index].name.c_str())
            break;
        reader.SkipData();
    }
    if (reader.IsEncrypted())
        return Refuse(index, kEncrypted + shown);
    // Every read is checked: a damaged or cut-off entry leaves no file.
    auto file = std::make_unique<DFile_temp>("ZEPH");
    if (!reader.CopyData(*file) || !file->SetPos(0)) {
        file.reset();
        return Refuse(index, "Error in file: " + shown);
    }
    if (size)
        *size = entries_[index].size;
    return file;
}

std::unique_ptr<XoFileStreamReader> XoRarPackage::OpenStream(const char* name)
{
    const int32_t index = Find(name);
    if (index < 0)
        return nullptr;
    auto stream = std::make_unique<UnrarStream>();
    if (!stream->OpenEntry(archive_, entries_[index].name))
        return nullptr;
    return stream;
}

int32_t XoRarPackage::FindFirst(const char* pattern, DFindFile& record, int32_t* size)
{
    return FindNext(0, pattern, record, size);
}

int32_t XoRarPackage::FindNext(int32_t index, const char* pattern, DFindFile& record, int32_t* size)
{
    const std::string wanted =
        zephunrar::LowerName(zephunrar::CutUtf8(zephunrar::FilePart(pattern ? pattern : "")));
    for (int32_t i = index < 0 ? 0 : index; i < entries_.Count(); ++i) {
        if (!zephunrar::MatchPattern(wanted, entries_[i].name.c_str()))
            continue;
        record.name = entries_[i].name;
        if (size)
            *size = entries_[i].size;
        return i + 1;
    }
    return -1;
}

bool XoRarPackage::ExtractAll(const char* folder)
{
    RarReader reader;
    if (!reader.Open(archive_)) {
        ErrorMsg((std::string("Could not open archive: ") + archive_.c_str()).c_str());
        return false;
    }
    std::string destination;
    const auto stop = [this](int code) {
        return ErrorMsg(("Extraction stopped with errorcode " + std::to_string(code)).c_str());
    };
    if (!DestinationFolder(folder, destination))
        return stop(ARCHIVE_FAILED);
    std::unique_ptr<archive, int (*)(archive*)> disk(archive_write_disk_new(), archive_write_free);
    if (!disk)
        return stop(ARCHIVE_FATAL);
    // Names are checked here before the folder is put in front of them
    // (which makes them absolute); libarchive refuses ".." and any path
    // through a link.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    for (;;) {
        const RarReader::Header header = reader.NextHeader();
        // A cut or damaged header ends the extraction as a failure, in
        // either format: the archive was not extracted whole.
        if (header == RarReader::Header::End && !EndsWhole(archive_.c_str()))
            return stop(RarReader::kBadDataCode);
        if (header == RarReader::Header::End)
            break;
        if (header != RarReader::Header::Entry)
            return stop(RarReader::kBadDataCode);
        if (reader.IsEncrypted())
            return ErrorMsg((kEncrypted + reader.Name()).c_str());
        archive_entry* entry = reader.Entry();
        const char* stored = archive_entry_pathname_utf8(entry);
        const std::string name = stored ? stored : reader.Name();
        // Symbolic links are not extracted: their targets (absolute, "../")
        // could lead anywhere, and later entries would be written through
        // them.
        if (archive_entry_filetype(entry) == AE_IFLNK || archive_entry_symlink(entry)) {
            WarningMsg(("Link not extracted: " + name).c_str());
            continue;
        }
        const char* link = archive_entry_hardlink_utf8(entry);
        if (LeavesFolder(name) || (link && LeavesFolder(link)))
            return stop(ARCHIVE_FAILED);
        // The bytes of the names as they are: no conversion to the locale.
        const std::string path = destination + "/" + name;
        archive_entry_copy_pathname(entry, path.c_str());
        if (link)
            archive_entry_copy_hardlink(entry, (destination + "/" + link).c_str());
        const bool file = !link && archive_entry_filetype(entry) == AE_IFREG;
        const int64_t declared = archive_entry_size(entry);
        int status = archive_write_header(disk.get(), entry);
        const bool made = file && status >= ARCHIVE_WARN;
        // 0 while the entry goes well, else the code the message gives.
        int failure = status >= ARCHIVE_WARN ? 0 : status;
        int64_t written = 0;
        while (!failure && declared > 0) {
            const void* data = nullptr;
            size_t count = 0;
            int64_t offset = 0;
            const RarReader::Data got = reader.ReadData(data, count, offset);
            if (got == RarReader::Data::End)
                break;
            if (got != RarReader::Data::Block) {
                failure = RarReader::kBadDataCode;
                break;
            }
            status = static_cast<int>(archive_write_data_block(disk.get(), data, count, offset));
            if (status < ARCHIVE_WARN)
                failure = status;
            written = std::max(written, offset + static_cast<int64_t>(count));
        }
        // An entry that ends before the size its header claims is damaged:
        // finishing it would pad the file with zeros up to that size.
        if (!failure && made && written < declared)
            failure = RarReader::kBadDataCode;
        if (!failure && (status = archive_write_finish_entry(disk.get())) < ARCHIVE_WARN)
            failure = status;
        if (failure) {
            // What the failed entry wrote goes; the file is unlinked before
            // the writer is freed, since freeing it with the entry open
            // pads the file to the claimed size.
            if (made)
                ::unlink(path.c_str());
            disk.reset();
            return stop(failure);
        }
    }
    return true;
}
