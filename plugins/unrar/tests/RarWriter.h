// A writer of small RAR archives for the tests and the fuzz seeds: stored
// (uncompressed) entries in the RAR 4 or RAR 5 format, with folders,
// Unix symbolic links and the encryption flags set on request. No tool of
// the distribution writes RAR; lsar (package unar) checks what this writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/types/Crc32.h"

namespace rartest {

enum class Format { Rar4, Rar5 };

struct Entry {
    Entry(std::string name_, std::string data_, bool folder_ = false, bool encrypted_ = false, std::string link_ = {})
        : name(std::move(name_)), data(std::move(data_)), folder(folder_), encrypted(encrypted_), link(std::move(link_))
    {
    }
    std::string name;
    std::string data;
    bool folder;
    // Only the flag: the data stays as given.
    bool encrypted;
    // Not empty: a symbolic link to this target.
    std::string link;
    // The unpacked size the header claims; -1: the data's own.
    int64_t claimed = -1;
};

class RarWriter {
public:
    // `encrypted_headers`: the archive says its headers are encrypted (and
    // holds nothing after saying so).
    static std::vector<uint8_t> Write(Format format, const std::vector<Entry>& entries, bool encrypted_headers = false)
    {
        RarWriter w;
        return format == Format::Rar4 ? w.Rar4(entries, encrypted_headers) : w.Rar5(entries, encrypted_headers);
    }

private:
    std::vector<uint8_t> out_;

    void Bytes(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }
    static void Le(std::string& s, uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(v >> (8 * i));
    }
    static void Vint(std::string& s, uint64_t v)
    {
        for (; v >= 0x80; v >>= 7)
            s += static_cast<char>(0x80 | (v & 0x7F));
        s += static_cast<char>(v);
    }
    static uint32_t Crc(const std::string& s) { return zephTypes::Crc32(s.data(), s.size()); }

    // RAR 4: a 16-bit CRC (low half of the CRC-32 from the type on), type,
    // flags, size, then the type's fields.
    void Block4(uint8_t type, uint16_t flags, const std::string& fields, const std::string& data = {})
    {
        std::string head;
        head += static_cast<char>(type);
        Le(head, flags, 2);
        Le(head, 2 + 1 + 2 + 2 + fields.size(), 2);
        head += fields;
        std::string block;
        Le(block, Crc(head) & 0xFFFF, 2);
        Bytes(block + head + data);
    }

    std::vector<uint8_t> Rar4(const std::vector<Entry>& entries, bool encrypted_headers)
    {
        Bytes(std::string("Rar!\x1A\x07\x00", 7));
        Block4(0x73, encrypted_headers ? 0x80 : 0, std::string(6, '\0'));
        if (encrypted_headers)
            return out_;
        for (const Entry& e : entries) {
            const std::string& data = e.link.empty() ? e.data : e.link;
            const uint32_t mode = e.folder ? 040755 : !e.link.empty() ? 0120777 : 0100644;
            std::string f;
            Le(f, data.size(), 4);       // packed size
            Le(f, e.claimed >= 0 ? static_cast<uint64_t>(e.claimed) : data.size(), 4); // unpacked size
            f += '\x03';                 // Unix
            Le(f, Crc(data), 4);         // data CRC
            Le(f, 0x5A8B6000, 4);        // 2025-04-11 12:00 as a DOS time
            f += '\x14';                 // version 2.0 to extract
            f += '\x30';                 // stored
            Le(f, e.name.size(), 2);
            Le(f, mode, 4);
            f += e.name;
            const uint16_t flags = 0x8000 | (e.encrypted ? 0x04 : 0) | (e.folder ? 0xE0 : 0);
            Block4(0x74, flags, f, data);
        }
        Block4(0x7B, 0x4000, "");
        return out_;
    }

    // RAR 5: CRC-32 of the size and header, the header's size, then the
    // header (type, flags, fields, extra records).
    void Block5(uint64_t type, const std::string& fields, const std::string& extra = {}, const std::string* data = nullptr)
    {
        std::string head;
        Vint(head, type);
        Vint(head, (extra.empty() ? 0 : 1) | (data ? 2 : 0));
        if (!extra.empty())
            Vint(head, extra.size());
        if (data)
            Vint(head, data->size());
        head += fields + extra;
        std::string sized;
        Vint(sized, head.size());
        sized += head;
        std::string block;
        Le(block, Crc(sized), 4);
        Bytes(block + sized + (data ? *data : std::string()));
    }

    std::vector<uint8_t> Rar5(const std::vector<Entry>& entries, bool encrypted_headers)
    {
        Bytes(std::string("Rar!\x1A\x07\x01\x00", 8));
        if (encrypted_headers) {
            std::string crypt;
            Vint(crypt, 0);              // AES-256
            Vint(crypt, 0);              // no check value
            crypt += '\x0F';             // KDF count
            crypt += std::string(16, 'S');
            Block5(4, crypt);
            return out_;
        }
        Block5(1, std::string(1, '\0'));
        for (const Entry& e : entries) {
            std::string f, extra, record;
            Vint(f, e.folder ? 1 : 4);   // folder, or a data CRC follows
            Vint(f, e.claimed >= 0 ? static_cast<uint64_t>(e.claimed) : e.data.size());
            Vint(f, e.folder ? 040755 : !e.link.empty() ? 0120777 : 0100644);
            if (!e.folder)
                Le(f, Crc(e.data), 4);
            Vint(f, 0);                  // version 0, stored
            Vint(f, 1);                  // Unix
            Vint(f, e.name.size());
            f += e.name;
            if (e.encrypted) {
                Vint(record, 1);         // encryption record
                Vint(record, 0);
                Vint(record, 0);
                record += '\x0F' + std::string(32, 'S');
            } else if (!e.link.empty()) {
                Vint(record, 5);         // redirection: a Unix link
                Vint(record, 1);
                Vint(record, 0);
                Vint(record, e.link.size());
                record += e.link;
            }
            if (!record.empty()) {
                Vint(extra, record.size());
                extra += record;
            }
            Block5(2, f, extra, &e.data);
        }
        Block5(5, std::string(1, '\0'));
        return out_;
    }
};

} // namespace rartest
