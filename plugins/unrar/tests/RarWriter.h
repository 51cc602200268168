// A writer of small RAR archives for the tests and the fuzz seeds: stored
// (uncompressed) entries in the RAR 4 or RAR 5 format, with folders,
// Unix symbolic links, and encryption with a password on request (entries,
// and headers too). No tool of the distribution writes RAR; lsar and unar
// (package unar) and node-unrar-js check what this writes.
//
// The encryption follows the formats' public descriptions and is written
// here apart from the plug-in's decryption: RAR 4 AES-128 with the SHA-1
// key derivation, RAR 5 AES-256 with PBKDF2-HMAC-SHA256 and its check value.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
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
    // Encrypted with the archive's password.
    bool encrypted;
    // Not empty: a symbolic link to this target.
    std::string link;
    // The unpacked size the header claims; -1: the data's own.
    int64_t claimed = -1;
};

struct Options {
    std::string password = "mqz5081";
    // Headers encrypted too (and with them every entry).
    bool encrypted_headers = false;
    // RAR 5: 2^kdf_log rounds (what rar writes: 15), the password check
    // value, checksums keyed with the password.
    int kdf_log = 15;
    // Written in place of kdf_log when not negative (a hostile archive).
    int stored_kdf_log = -1;
    bool check_value = true;
    bool keyed_crc = true;
    // Salts and IVs are made from it (the same archive every time).
    uint8_t seed = 1;
};

class RarWriter {
public:
    static std::vector<uint8_t> Write(Format format, const std::vector<Entry>& entries, const Options& options)
    {
        RarWriter w(options);
        return format == Format::Rar4 ? w.Rar4(entries) : w.Rar5(entries);
    }
    static std::vector<uint8_t> Write(Format format, const std::vector<Entry>& entries, bool encrypted_headers = false)
    {
        Options options;
        options.encrypted_headers = encrypted_headers;
        return Write(format, entries, options);
    }

    // ---- the formats' key derivations ----
    // RAR 3.x's SHA-1 rewrites each 64-byte block it hashes straight from
    // the password and salt (not through its buffer) with the block's last
    // sixteen schedule words, little-endian; the next round hashes that.
    static void Rar4Key(const std::string& password, const uint8_t salt[8], uint8_t key[16], uint8_t iv[16])
    {
        std::string seed;
        for (char16_t unit : Utf16(password)) {
            seed += static_cast<char>(unit & 0xFF);
            seed += static_cast<char>(unit >> 8);
        }
        seed.append(reinterpret_cast<const char*>(salt), 8);
        EVP_MD_CTX* sha = EVP_MD_CTX_new();
        EVP_MD_CTX* copy = EVP_MD_CTX_new();
        EVP_DigestInit_ex(sha, EVP_sha1(), nullptr);
        uint8_t digest[20];
        uint64_t hashed = 0;
        const int rounds = 0x40000;
        for (int i = 0; i < rounds; ++i) {
            EVP_DigestUpdate(sha, seed.data(), seed.size());
            // The blocks of this update that began at a multiple of 64 in
            // the hashed stream and were taken whole after the buffer filled.
            const size_t pending = static_cast<size_t>(hashed % 64);
            if (pending + seed.size() >= 64)
                for (size_t at = 64 - pending; at + 64 <= seed.size(); at += 64)
                    LastScheduleWords(reinterpret_cast<uint8_t*>(&seed[at]));
            hashed += seed.size();
            const uint8_t n[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16)};
            EVP_DigestUpdate(sha, n, 3);
            hashed += 3;
            if (i % (rounds / 16) == 0) {
                EVP_MD_CTX_copy_ex(copy, sha);
                EVP_DigestFinal_ex(copy, digest, nullptr);
                iv[i / (rounds / 16)] = digest[19];
            }
        }
        EVP_DigestFinal_ex(sha, digest, nullptr);
        for (int i = 0; i < 16; ++i)
            key[i] = digest[(i & ~3) + 3 - (i & 3)];
        EVP_MD_CTX_free(copy);
        EVP_MD_CTX_free(sha);
    }
    static void LastScheduleWords(uint8_t block[64])
    {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t)
            w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
                   block[4 * t + 3];
        for (int t = 16; t < 80; ++t) {
            const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
            w[t] = (x << 1) | (x >> 31);
        }
        for (int k = 0; k < 16; ++k)
            for (int b = 0; b < 4; ++b)
                block[4 * k + b] = static_cast<uint8_t>(w[64 + k] >> (8 * b));
    }
    // UTF-8 to UTF-16 (the text is the test's own, well formed).
    static std::u16string Utf16(const std::string& text)
    {
        std::u16string out;
        for (size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            const int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            uint32_t code = more == 0 ? c : c & (0x3F >> more);
            for (int k = 1; k <= more && i + k < text.size(); ++k)
                code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += 1 + more;
            if (code >= 0x10000) {
                out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                out += static_cast<char16_t>(code);
            }
        }
        return out;
    }
    // PBKDF2 after 2^n rounds (the key), 16 more (the checksum key) and 16
    // more (folded into the 8-byte check value).
    static void Rar5Keys(const std::string& password, const uint8_t salt[16], int log, uint8_t key[32],
                         uint8_t hash_key[32], uint8_t check[8])
    {
        const int n = 1 << log;
        uint8_t v[32];
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, 16, n, EVP_sha256(), 32, key);
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, 16, n + 16, EVP_sha256(), 32,
                          hash_key);
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, 16, n + 32, EVP_sha256(), 32, v);
        for (int i = 0; i < 8; ++i)
            check[i] = 0;
        for (int i = 0; i < 32; ++i)
            check[i % 8] ^= v[i];
    }

private:
    explicit RarWriter(const Options& options) : options_(options) {}

    Options options_;
    std::vector<uint8_t> out_;
    int made_ = 0; // salts and IVs made so far

    std::string Made(size_t size)
    {
        std::string out;
        uint32_t x = options_.seed * 2654435761u + static_cast<uint32_t>(++made_) * 40503u;
        for (size_t i = 0; i < size; ++i) {
            x = x * 1664525u + 1013904223u;
            out += static_cast<char>(x >> 24);
        }
        return out;
    }
    static std::string Cbc(const EVP_CIPHER* cipher, const uint8_t* key, const std::string& iv, std::string data)
    {
        data.resize((data.size() + 15) / 16 * 16, '\0');
        std::string out(data.size(), '\0');
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(c, cipher, nullptr, key, reinterpret_cast<const uint8_t*>(iv.data()));
        EVP_CIPHER_CTX_set_padding(c, 0);
        EVP_EncryptUpdate(c, reinterpret_cast<uint8_t*>(out.data()), &n, reinterpret_cast<const uint8_t*>(data.data()),
                          static_cast<int>(data.size()));
        EVP_CIPHER_CTX_free(c);
        return out;
    }
    std::string Rar4Encrypt(const std::string& salt, const std::string& data)
    {
        uint8_t key[16], iv[16];
        Rar4Key(options_.password, reinterpret_cast<const uint8_t*>(salt.data()), key, iv);
        return Cbc(EVP_aes_128_cbc(), key, std::string(reinterpret_cast<char*>(iv), 16), data);
    }
    struct Keys5 {
        uint8_t key[32], hash_key[32], check[8];
        std::string salt;
    };
    Keys5 Rar5Keys()
    {
        Keys5 k;
        k.salt = Made(16);
        Rar5Keys(options_.password, reinterpret_cast<const uint8_t*>(k.salt.data()), options_.kdf_log, k.key,
                 k.hash_key, k.check);
        return k;
    }
    static std::string CheckValue(const Keys5& k)
    {
        uint8_t sum[32];
        SHA256(k.check, 8, sum);
        return std::string(reinterpret_cast<const char*>(k.check), 8) + std::string(reinterpret_cast<char*>(sum), 4);
    }
    static uint32_t KeyedCrc(uint32_t crc, const uint8_t hash_key[32])
    {
        const uint8_t raw[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
        uint8_t digest[32];
        unsigned int size = 0;
        HMAC(EVP_sha256(), hash_key, 32, raw, 4, digest, &size);
        uint32_t keyed = 0;
        for (int i = 0; i < 32; ++i)
            keyed ^= static_cast<uint32_t>(digest[i]) << ((i & 3) * 8);
        return keyed;
    }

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
    // flags, size, then the type's fields. Encrypted headers: a salt, then
    // the block encrypted with that salt's key.
    void Block4(uint8_t type, uint16_t flags, const std::string& fields, const std::string& data = {})
    {
        std::string head;
        head += static_cast<char>(type);
        Le(head, flags, 2);
        Le(head, 2 + 1 + 2 + 2 + fields.size(), 2);
        head += fields;
        std::string block;
        Le(block, Crc(head) & 0xFFFF, 2);
        block += head;
        if (options_.encrypted_headers && type != 0x73) {
            const std::string salt = Made(8);
            block = salt + Rar4Encrypt(salt, block);
        }
        Bytes(block + data);
    }

    std::vector<uint8_t> Rar4(const std::vector<Entry>& entries)
    {
        Bytes(std::string("Rar!\x1A\x07\x00", 7));
        Block4(0x73, options_.encrypted_headers ? 0x80 : 0, std::string(6, '\0'));
        for (const Entry& e : entries) {
            const std::string& data = e.link.empty() ? e.data : e.link;
            const bool encrypted = (e.encrypted || options_.encrypted_headers) && !e.folder;
            const std::string salt = encrypted ? Made(8) : std::string();
            const std::string packed = encrypted ? Rar4Encrypt(salt, data) : data;
            const uint32_t mode = e.folder ? 040755 : !e.link.empty() ? 0120777 : 0100644;
            std::string f;
            Le(f, packed.size(), 4);     // packed size
            Le(f, e.claimed >= 0 ? static_cast<uint64_t>(e.claimed) : data.size(), 4); // unpacked size
            f += '\x03';                 // Unix
            Le(f, Crc(data), 4);         // data CRC
            Le(f, 0x5A8B6000, 4);        // 2025-04-11 12:00 as a DOS time
            f += encrypted ? '\x1D' : '\x14'; // version 2.9 (AES) or 2.0 to extract
            f += '\x30';                 // stored
            Le(f, e.name.size(), 2);
            Le(f, mode, 4);
            f += e.name + salt;
            const uint16_t flags = 0x8000 | (encrypted ? 0x0404 : 0) | (e.folder ? 0xE0 : 0);
            Block4(0x74, flags, f, packed);
        }
        Block4(0x7B, 0x4000, "");
        return out_;
    }

    // RAR 5: CRC-32 of the size and header, the header's size, then the
    // header (type, flags, fields, extra records). Encrypted headers: an
    // IV, then all that encrypted with the archive's key.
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
        block += sized;
        if (options_.encrypted_headers && type != 4) {
            const std::string iv = Made(16);
            block = iv + Cbc(EVP_aes_256_cbc(), headers_.key, iv, block);
        }
        Bytes(block + (data ? *data : std::string()));
    }

    std::vector<uint8_t> Rar5(const std::vector<Entry>& entries)
    {
        Bytes(std::string("Rar!\x1A\x07\x01\x00", 8));
        const auto crypt_fields = [&](const Keys5& k) {
            std::string c;
            c += static_cast<char>(options_.stored_kdf_log >= 0 ? options_.stored_kdf_log : options_.kdf_log);
            c += k.salt;
            return c;
        };
        if (options_.encrypted_headers) {
            headers_ = Rar5Keys();
            std::string crypt;
            Vint(crypt, 0);              // AES-256
            Vint(crypt, options_.check_value ? 1 : 0);
            crypt += crypt_fields(headers_);
            if (options_.check_value)
                crypt += CheckValue(headers_);
            Block5(4, crypt);
        }
        Block5(1, std::string(1, '\0'));
        bool keyed = false;
        Keys5 files;
        for (const Entry& e : entries) {
            const bool encrypted = (e.encrypted || options_.encrypted_headers) && !e.folder;
            if (encrypted && !keyed) {
                files = Rar5Keys();
                keyed = true;
            }
            const std::string iv = encrypted ? Made(16) : std::string();
            const std::string packed = encrypted ? Cbc(EVP_aes_256_cbc(), files.key, iv, e.data) : e.data;
            const uint32_t crc = encrypted && options_.keyed_crc ? KeyedCrc(Crc(e.data), files.hash_key) : Crc(e.data);
            std::string f, extra;
            Vint(f, e.folder ? 1 : 4);   // folder, or a data CRC follows
            Vint(f, e.claimed >= 0 ? static_cast<uint64_t>(e.claimed) : e.data.size());
            Vint(f, e.folder ? 040755 : !e.link.empty() ? 0120777 : 0100644);
            if (!e.folder)
                Le(f, crc, 4);
            Vint(f, 0);                  // version 0, stored
            Vint(f, 1);                  // Unix
            Vint(f, e.name.size());
            f += e.name;
            const auto add = [&](const std::string& record) {
                Vint(extra, record.size());
                extra += record;
            };
            if (encrypted) {
                std::string record;
                Vint(record, 1);         // encryption record: AES-256
                Vint(record, 0);
                Vint(record, (options_.check_value ? 1 : 0) | (options_.keyed_crc ? 2 : 0));
                record += crypt_fields(files) + iv;
                if (options_.check_value)
                    record += CheckValue(files);
                add(record);
            }
            if (!e.link.empty()) {
                std::string record;
                Vint(record, 5);         // redirection: a Unix link
                Vint(record, 1);
                Vint(record, 0);
                Vint(record, e.link.size());
                record += e.link;
                add(record);
            }
            Block5(2, f, extra, &packed);
        }
        Block5(5, std::string(1, '\0'));
        return out_;
    }

    Keys5 headers_;
};

} // namespace rartest
