// UnrarStream: an object stream whose bytes come from one entry of a RAR
// archive, unpacked while they are read and never written to disk. The
// scene loader creates it by its class id for paths that run through a
// ".rar" file; the tree importer and the package's OpenStream use it too.
//
// A URL names the archive and the entry: "models\house.rar\walls.tre" is
// the entry walls.tre of models\house.rar. A URL without ".rar" followed by
// a separator is the archive itself: "house.hxgeom" reads its entry
// house.tre, "scene.tre.rar" its first entry.
//
// The stream holds one open archive reader positioned in the entry and the
// library's current block. Moving back before that block reads the entry
// again from its start, so every position stays reachable. An entry that
// must be checked whole before its first byte is served (a RAR 4 encrypted
// entry, whose wrong password shows only in its checksum) is read once
// into memory and served from there, up to kMaxHeldEntry bytes; a larger
// one is read through once to check it and again to serve it. A stream is
// opened, read and closed on one thread; streams share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream/FileStream.h"
#include "core/types/String.h"

namespace zephunrar {
class RarReader;
}

ZEPH_CLASS_DESC(UnrarStream)

class UnrarStream : public XoFileStreamReader {
    ZEPH_DECLARE_CLASS(UnrarStream)

    UnrarStream();
    ~UnrarStream() override;

    // The entry's name while open, empty after CloseFile.
    const char* GetCurrentURL() const override { return url_.c_str(); }
    int64_t GetCurrentPosition() const override { return position_; }
    int32_t ReadBlock(void* buffer, int32_t count) override;
    int32_t ReadByte() override;
    bool WriteBlock(const void*, int32_t) override { return false; }
    // Moves the position; the next read gets there. False before the
    // entry's start or beyond its end.
    bool SeekBy(int64_t distance) override;
    bool OpenFile(const char* url) override;
    bool CreateFile(const char*) override { return false; }
    void CloseFile() override;

    // Opens an entry of an archive given apart; an empty entry name opens
    // the archive's first entry.
    bool OpenEntry(const char* archive, const char* entry);
    // Whether the entry's data turned out damaged or cut short (reported
    // once, with the entry's name).
    bool HasReadError() const { return failed_; }

    // The archive and the entry a URL names.
    static void SplitURL(const char* url, zephTypes::String& archive, zephTypes::String& entry);

protected:
    // The entry's unpacked size, -1 when the archive does not tell.
    int64_t GetDataEnd() const override { return reader_ ? size_ : -1; }

private:
    // Entries checked whole before they are served are held in memory up
    // to this size.
    static constexpr int64_t kMaxHeldEntry = 64 << 20;

    // A reader positioned on the entry, or null (reported).
    // `checked`: the entry's data was found whole already. An entry read
    // whole into `held_` leaves the reader at its end.
    std::unique_ptr<zephunrar::RarReader> Position(bool checked = false);
    // Reads the rest of the reader's entry into `held_`; false when it is
    // damaged, cut short or its checksum is wrong.
    bool Hold(zephunrar::RarReader& reader);
    bool NextBlock();
    void Fail();

    zephTypes::String archive_;
    zephTypes::String entry_;
    zephTypes::String url_;
    std::unique_ptr<zephunrar::RarReader> reader_;
    int64_t size_ = -1;
    // The read position, and the library's current block.
    int64_t position_ = 0;
    const uint8_t* block_ = nullptr;
    int64_t block_start_ = 0;
    int64_t block_size_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
    // The whole entry, checked, when it is served from memory.
    bool holding_ = false;
    std::vector<uint8_t> held_;
};
