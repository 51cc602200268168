#include "plugins/unrar/UnrarStream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/kernel/ZephErrors.h"
#include "core/stream/FilePath.h"
#include "plugins/unrar/RarNames.h"
#include "plugins/unrar/RarReader.h"
#include "plugins/unrar/ZephUnrar.h"

using zephTypes::String;
using zephunrar::RarReader;

ZEPHUNRAR_IMPLEMENT_CLASS(UnrarStream, XoFileStreamReader, "Unrar stream reader")

namespace {

void Report(const std::string& text) { zeph_Error(text.c_str()); }

} // namespace

UnrarStream::UnrarStream() = default;

UnrarStream::~UnrarStream()
{
    StopReading();
    CloseFile();
}

void UnrarStream::SplitURL(const char* url, String& archive, String& entry)
{
    const std::string text = url ? url : "";
    // Only a ".rar" that a separator follows ends the archive's path, so a
    // folder such as "old.rarities" is no archive.
    for (size_t at = 1; at + 4 < text.size(); ++at) {
        if (::strncasecmp(text.c_str() + at, ".rar", 4) == 0 && (text[at + 4] == '/' || text[at + 4] == '\\')) {
            archive = text.substr(0, at + 4).c_str();
            entry = text.substr(at + 5).c_str();
            return;
        }
    }
    archive = text.c_str();
    // The archive itself: house.hxgeom holds house.tre; a name with a second
    // extension (scene.tre.rar) stands for the archive's first entry.
    const String title = zephTypes::GetPathTitle(text.c_str());
    if (std::strchr(title.c_str() + (title.IsEmpty() ? 0 : 1), '.'))
        entry = "";
    else
        entry = title + ".tre";
}

bool UnrarStream::OpenFile(const char* url)
{
    CloseFile();
    SplitURL(url, archive_, entry_);
    return OpenEntry(String(archive_).c_str(), String(entry_).c_str());
}

bool UnrarStream::OpenEntry(const char* archive, const char* entry)
{
    CloseFile();
    archive_ = archive ? archive : "";
    entry_ = entry ? entry : "";
    string_mode_ = 0;
    failed_ = false;
    reader_ = Position();
    if (!reader_)
        return false;
    url_ = reader_->Name().c_str();
    size_ = reader_->Size();
    if (holding_) {
        // The whole entry is one block, so no position needs a new reading.
        block_ = held_.data();
        block_size_ = static_cast<int64_t>(held_.size());
        at_end_ = true;
    }
    return true;
}

bool UnrarStream::Hold(RarReader& reader)
{
    held_.clear();
    held_.reserve(static_cast<size_t>(reader.Size()));
    for (;;) {
        const void* data = nullptr;
        size_t size = 0;
        int64_t offset = 0;
        switch (reader.ReadData(data, size, offset)) {
        case RarReader::Data::End:
            // (ReadData checks the checksum at the end.)
            return static_cast<int64_t>(held_.size()) == reader.Size();
        case RarReader::Data::Failed:
            return false;
        case RarReader::Data::Block:
            break;
        }
        if (offset != static_cast<int64_t>(held_.size()) ||
            static_cast<int64_t>(size) > reader.Size() - offset)
            return false;
        const auto* bytes = static_cast<const uint8_t*>(data);
        held_.insert(held_.end(), bytes, bytes + size);
    }
}

std::unique_ptr<RarReader> UnrarStream::Position(bool checked)
{
    auto reader = std::make_unique<RarReader>();
    if (!reader->Open(archive_))
        return nullptr;
    for (;;) {
        switch (reader->NextHeader()) {
        case RarReader::Header::Entry:
            if (!entry_.IsEmpty() && !zephunrar::SameName(entry_.c_str(), reader->Name())) {
                reader->SkipData();
                continue;
            }
            if (reader->IsEncrypted()) {
                Report("Encrypted entries are not supported: " + reader->Name());
                return nullptr;
            }
            // A RAR 4 entry read with a wrong password gives other bytes
            // until its checksum at the end: the stream hands out none of
            // them, so the entry is read once to the end first, into
            // memory when it is not too large.
            if (reader->NeedsCheckFirst() && !checked) {
                if (reader->Size() >= 0 && reader->Size() <= kMaxHeldEntry) {
                    holding_ = Hold(*reader);
                    if (!holding_) {
                        held_ = {};
                        Report("Error in file: " + reader->Name());
                        return nullptr;
                    }
                    return reader;
                }
                if (!reader->CheckData()) {
                    Report("Error in file: " + reader->Name());
                    return nullptr;
                }
                return Position(true);
            }
            return reader;
        case RarReader::Header::End:
            Report("RAR ReadHeader failed: " + std::to_string(RarReader::kEndOfArchiveCode));
            return nullptr;
        case RarReader::Header::Failed:
            Report("RAR ReadHeader failed: " + std::to_string(RarReader::kBadDataCode));
            return nullptr;
        case RarReader::Header::HeadersEncrypted:
            Report(std::string("Encrypted entries are not supported: ") + archive_.c_str());
            return nullptr;
        }
    }
}

void UnrarStream::CloseFile()
{
    url_ = "";
    reader_.reset();
    size_ = -1;
    position_ = 0;
    block_ = nullptr;
    block_start_ = block_size_ = 0;
    at_end_ = false;
    holding_ = false;
    held_ = {};
    StopReading();
}

void UnrarStream::Fail()
{
    if (!failed_)
        Report(std::string("Error in file: ") + url_.c_str());
    failed_ = true;
}

bool UnrarStream::NextBlock()
{
    if (!reader_ || at_end_ || failed_)
        return false;
    // The library's block is valid only until the next call.
    const int64_t passed = block_start_ + block_size_;
    block_ = nullptr;
    block_start_ = passed;
    block_size_ = 0;
    const void* data = nullptr;
    size_t size = 0;
    int64_t offset = 0;
    switch (reader_->ReadData(data, size, offset)) {
    case RarReader::Data::End:
        at_end_ = true;
        // An entry that ends before its size was read is damaged.
        if (size_ >= 0 && passed != size_)
            Fail();
        return false;
    case RarReader::Data::Failed:
        Fail();
        return false;
    case RarReader::Data::Block:
        break;
    }
    // RAR entries have no holes: each block follows the last.
    if (offset != passed || (size_ >= 0 && offset + static_cast<int64_t>(size) > size_)) {
        Fail();
        return false;
    }
    block_ = static_cast<const uint8_t*>(data);
    block_size_ = static_cast<int64_t>(size);
    return true;
}

int32_t UnrarStream::ReadBlock(void* buffer, int32_t count)
{
    if (!reader_ || count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const int64_t end = block_start_ + block_size_;
        if (position_ >= block_start_ && position_ < end) {
            const int64_t n = std::min<int64_t>(count - done, end - position_);
            std::memcpy(out + done, block_ + (position_ - block_start_), static_cast<size_t>(n));
            done += static_cast<int32_t>(n);
            position_ += n;
        } else if (!NextBlock()) {
            // The end of the entry (or damage, reported): the reading is over.
            StopReading();
            break;
        }
    }
    return done;
}

int32_t UnrarStream::ReadByte()
{
    uint8_t b = 0;
    return ReadBlock(&b, 1) == 1 ? b : -1;
}

bool UnrarStream::SeekBy(int64_t distance)
{
    if (!reader_ || failed_)
        return false;
    const int64_t to = position_ + distance;
    if (to < 0 || (size_ >= 0 && to > size_))
        return false;
    if (to < block_start_) {
        // Behind the current block: the entry is read again from its start
        // and the next read passes forward to the position.
        std::unique_ptr<RarReader> again = Position();
        if (!again) {
            Fail();
            return false;
        }
        reader_ = std::move(again);
        block_ = nullptr;
        block_start_ = block_size_ = 0;
        at_end_ = false;
    }
    position_ = to;
    return true;
}
