// The SHA-1 and SHA-256 contexts are copied between rounds, which the
// one-shot EVP interface would do with an allocation per round.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "plugins/unrar/RarCrypt.h"
#include "plugins/unrar/RarFields.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/kernel/Zeph.h"
#include "core/object/DProperty.h"
#include "core/object/SmartRegistry.h"
#include "core/stream/XoFileManager.h"
#include "core/types/Crc32.h"
#include "plugins/unrar/ZephUnrar.h"
#include "support/Utf.h"

namespace zephunrar {

// ---- the password ------------------------------------------------------------------

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }

// Takes over the other secret's text and leaves the other empty, so a password has one owner at a
// time. There is nothing to report on failure: the operator is noexcept.
Secret& Secret::operator=(Secret&& other) noexcept
{
    // Without this test, assigning a secret to itself would wipe the text before it could be
    // moved.
    if (this != &other) {
        // The old password has to be overwritten before the move, since the string assignment may
        // free or reuse its buffer without clearing it.
        Wipe();
        text_ = std::move(other.text_);
        other.Wipe();
    }
    return *this;
}

Secret::~Secret() { Wipe(); }

// Overwrites the characters in use and then empties the string. The order matters: after clear()
// the size is zero and there would be nothing left to overwrite. A second call finds an empty
// string and does nothing, so a wiped secret can still be destroyed or assigned to.
void Secret::Wipe()
{
    if (!text_.empty())
        OPENSSL_cleanse(text_.data(), text_.size());
    text_.clear();
}

namespace {

// RAR reads at most 127 characters of a password (RAR 4 and RAR 5 alike):
// an archive made with a longer one opens with its first 127.
constexpr size_t kMaxPasswordCharacters = 127;
// Shortens a UTF-8 text to the characters RAR reads and hands it over as a Secret. The limit
// counts characters, not bytes: 130 ASCII letters are cut at index 127, while 128 two-byte letters
// (256 bytes) are cut at index 254.
Secret Cut(std::string text)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A byte of the form 10xxxxxx continues a character and short-circuits past the count, so
        // only the first byte of a character raises it. The cut therefore falls between two
        // characters and never inside one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 || ++characters <= kMaxPasswordCharacters)
            continue;
        // The tail is overwritten before the resize, because shortening a string only moves its
        // end and would leave the cut characters in memory.
        OPENSSL_cleanse(&text[i], text.size() - i);
        text.resize(i);
        break;
    }
    return Secret(std::move(text));
}

} // namespace

// Finds the password for the package at hand. The file service is asked first; an unset or empty
// answer counts as none, and then the library's stored setting is read, with the default password
// standing where there is no setting. Either source goes through Cut, so the callers work with the
// same 127 characters whichever was used.
Secret PackagePassword()
{
    if (auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD))) {
        // The file service writes into a zeroed buffer; the password is the
        // text up to the first zero (a kept terminator is no character).
        // Room for 127 characters of four bytes and a kept terminator.
        uint8_t buffer[kMaxPasswordCharacters * 4 + 4] = {};
        // The block carries the capacity in and the data pointer out. The text is taken only if
        // the pointer still refers to this buffer, since the length limit of the copy is this
        // buffer's size.
        CryptoBlock_t block{static_cast<int32_t>(sizeof buffer), buffer};
        const bool set = files->GetPackagePassword(block);
        std::string text;
        if (set && block.data == buffer)
            text.assign(reinterpret_cast<const char*>(buffer), ::strnlen(reinterpret_cast<const char*>(buffer), sizeof buffer));
        // The buffer is overwritten before the return below, so that both ways out of this block
        // pass through it.
        OPENSSL_cleanse(buffer, sizeof buffer);
        if (set && !text.empty())
            return Cut(std::move(text));
    }
    // This value is both the fallback and the target handed to the property: if the settings do
    // not open, it still holds the default.
    zephTypes::String value = kDefaultPassword;
    DProperty property;
    property._Set(value)->SetName(kPasswordKey);
    DSmartRegistry settings;
    if (settings.Open(&zephUnrar::library, nullptr))
        settings.Read(&property);
    Secret password = Cut(value.c_str());
    OPENSSL_cleanse(value.Buffer(), static_cast<size_t>(value.Length()));
    return password;
}

// ---- key derivation ----------------------------------------------------------------

namespace {

// Upper limit for the binary logarithm of the RAR 5 round count. It is atomic because
// LimitRar5Rounds may lower it while another thread is parsing or deriving.
std::atomic<int> max_rar5_log{kMaxRar5KdfLog};

using Digest = std::array<uint8_t, 32>;

// Derived keys for a password are kept for the process's life (a package
// is opened again by every operation), found by a digest of what they were
// made from: the password itself is not kept.
struct CachedKeys {
    // Made by CacheId from the kind, round count, salt and password. Two entries with the same id
    // hold the same keys.
    Digest id{};
    Rar4Key rar4;
    Rar5Keys rar5;
    // Runs for evicted entries and for the copies passed around by Cached. It overwrites the key
    // structures as raw memory, so both have to stay plain arrays: a member that owned memory
    // would have its pointer destroyed here.
    ~CachedKeys()
    {
        OPENSSL_cleanse(&rar4, sizeof rar4);
        OPENSSL_cleanse(&rar5, sizeof rar5);
    }
};

// Guards every use of Cache(). It is held for the search and for the insertion, not for the
// derivation between them.
std::mutex cache_lock;
std::deque<CachedKeys>& Cache()
{
    static std::deque<CachedKeys> cache;
    return cache;
}
// When this many entries are held, the one stored first is dropped, however recently it was used.
constexpr size_t kCacheSize = 32;

// Digests everything a derivation depends on. The kind character keeps RAR 4 and RAR 5 keys apart,
// and the round count is included because the same salt and password give other keys with other
// rounds. The salt has a fixed size for each kind, so the border between salt and password is
// unambiguous without a length field.
Digest CacheId(char kind, int rounds, const uint8_t* salt, size_t salt_size, const std::string& password)
{
    SHA256_CTX c;
    SHA256_Init(&c);
    SHA256_Update(&c, &kind, 1);
    SHA256_Update(&c, &rounds, sizeof rounds);
    SHA256_Update(&c, salt, salt_size);
    SHA256_Update(&c, password.data(), password.size());
    Digest id;
    SHA256_Final(id.data(), &c);
    OPENSSL_cleanse(&c, sizeof c);
    return id;
}

// Returns the keys stored under the id, or calls `make` to fill a new entry and stores that. The
// result is a copy, since a reference into the deque would dangle once the entry is evicted by
// another thread.
template <typename Make>
CachedKeys Cached(const Digest& id, Make make)
{
    {
        std::lock_guard<std::mutex> guard(cache_lock);
        for (const CachedKeys& keys : Cache())
            if (keys.id == id)
                return keys;
    }
    // The lock is free here, so a slow derivation does not hold up other threads. Two threads that
    // miss on the same id may both derive and both store; the entries are equal, so the duplicate
    // costs a slot and nothing else.
    CachedKeys made;
    made.id = id;
    make(made);
    std::lock_guard<std::mutex> guard(cache_lock);
    if (Cache().size() >= kCacheSize)
        Cache().pop_front();
    Cache().push_back(made);
    return made;
}

// HMAC-SHA256 with the key's inner and outer states made once.
class Hmac256 {
public:
    // Prepares the key as HMAC asks: a key over 64 bytes is replaced by its 32-byte SHA-256
    // digest, a shorter one is used as it is, and zeros fill the block. Each context then absorbs
    // one full 64-byte pad, which saves two compressions on every later Mac call. That counts in
    // PBKDF2, where Mac runs thousands of times with the same key.
    explicit Hmac256(const std::string& key)
    {
        uint8_t block[64] = {};
        if (key.size() > sizeof block)
            SHA256(reinterpret_cast<const uint8_t*>(key.data()), key.size(), block);
        else
            std::memcpy(block, key.data(), key.size());
        uint8_t pad[64];
        for (size_t i = 0; i < 64; ++i)
            pad[i] = block[i] ^ 0x36;
        SHA256_Init(&inner_);
        SHA256_Update(&inner_, pad, 64);
        for (size_t i = 0; i < 64; ++i)
            pad[i] = block[i] ^ 0x5C;
        SHA256_Init(&outer_);
        SHA256_Update(&outer_, pad, 64);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~Hmac256()
    {
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }
    // Computes one MAC from copies of the prepared states, so the object stays unchanged and can
    // be used again. `data` and `out` may be the same buffer: the input is fully absorbed before
    // the first write to `out`. DeriveRar5Keys relies on this.
    void Mac(const uint8_t* data, size_t size, uint8_t out[32]) const
    {
        SHA256_CTX c = inner_;
        SHA256_Update(&c, data, size);
        SHA256_Final(out, &c);
        c = outer_;
        // `out` holds the inner digest at this point and is the message of the outer hash, before
        // the final result replaces it.
        SHA256_Update(&c, out, 32);
        SHA256_Final(out, &c);
        OPENSSL_cleanse(&c, sizeof c);
    }

private:
    SHA256_CTX inner_;
    SHA256_CTX outer_;
};

} // namespace

// Gives a value by which two moments can be compared for the same password without keeping the
// password. The HMAC key is made on the first call and stays for the process, so equal passwords
// give equal tags within one run; tags from different runs cannot be compared.
PasswordTag CurrentPasswordTag()
{
    static const Hmac256 keyed = [] {
        std::string key(32, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
            key = std::to_string(reinterpret_cast<uintptr_t>(&key)); // no randomness: still no plain digest
        Hmac256 made(key);
        OPENSSL_cleanse(key.data(), key.size());
        return made;
    }();
    const Secret password = PackagePassword();
    PasswordTag tag;
    keyed.Mac(reinterpret_cast<const uint8_t*>(password.Text().data()), password.Text().size(), tag.data());
    return tag;
}

// Values outside 0 to kMaxRar5KdfLog are clamped, so a caller can lower the limit but not raise it
// past the built-in one. An archive that asks for more rounds is then reported as unsupported.
void LimitRar5Rounds(int max_log) { max_rar5_log = std::clamp(max_log, 0, kMaxRar5KdfLog); }

namespace {

// RAR 3.x hashes the password with a SHA-1 of its own: every 64-byte block
// that an update takes straight from its input (not through the context's
// buffer) is overwritten, once hashed, by the last sixteen words of its
// message schedule, little-endian, and the next round hashes the changed
// input. Only an input of 65 bytes and more (a password of 29 UTF-16
// units and more, with the salt) has such blocks.
void Rar3Sha1Update(SHA_CTX& c, uint8_t* data, size_t size)
{
    // Nl is the low word of the length in bits, so this is the number of bytes waiting in the
    // context's buffer. It must be read before SHA1_Update changes it.
    const size_t buffered = (c.Nl >> 3) & 63;
    SHA1_Update(&c, data, size);
    if (buffered + size < 64)
        return;
    // The first 64 - buffered bytes complete the context's buffer and stay unchanged, even when
    // the buffer was empty. With 10 bytes buffered and 200 given, the blocks at 54 and 118 are
    // rewritten; the one at 182 would need 246 bytes and stays as it is.
    for (size_t at = 64 - buffered; at + 64 <= size; at += 64) {
        uint8_t* block = data + at;
        uint32_t w[16];
        for (size_t k = 0; k < 16; ++k)
            w[k] = static_cast<uint32_t>(block[4 * k]) << 24 | static_cast<uint32_t>(block[4 * k + 1]) << 16 |
                   static_cast<uint32_t>(block[4 * k + 2]) << 8 | block[4 * k + 3];
        // The SHA-1 schedule in a ring of sixteen words: t + 13, t + 8, t + 2 and t, modulo 16,
        // are the words 3, 8, 14 and 16 places back. After t = 79 the ring holds words 64 to 79 in
        // order, which are the ones written back.
        for (size_t t = 16; t < 80; ++t) {
            const uint32_t x = w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
            w[t & 15] = x << 1 | x >> 31;
        }
        for (size_t k = 0; k < 16; ++k)
            for (size_t b = 0; b < 4; ++b)
                block[4 * k + b] = static_cast<uint8_t>(w[k] >> (8 * b));
        OPENSSL_cleanse(w, sizeof w);
    }
}

} // namespace

// Derives the AES-128 key and the IV from one hash that runs over 262144 rounds of seed and round
// number. This is slow, and an archive with encrypted headers asks for it at each header, so the
// result goes through the cache.
Rar4Key DeriveRar4Key(const std::string& password, const uint8_t salt[8])
{
    const Digest id = CacheId('4', 0, salt, 8, password);
    return Cached(id, [&](CachedKeys& keys) {
               // The password as UTF-16 (little-endian) followed by the salt.
               const std::u16string wide = zephTypes::Utf8ToWide(password.c_str());
               // The seed is kept in one buffer for all rounds on purpose: Rar3Sha1Update may
               // change it, and the next round has to hash the changed bytes. Rebuilding it in
               // each round would give other keys for long passwords.
               std::vector<uint8_t> seed;
               for (char16_t c : wide) {
                   seed.push_back(static_cast<uint8_t>(c));
                   seed.push_back(static_cast<uint8_t>(c >> 8));
               }
               seed.insert(seed.end(), salt, salt + 8);
               constexpr int kRounds = 0x40000;
               SHA_CTX c;
               SHA1_Init(&c);
               uint8_t digest[SHA_DIGEST_LENGTH];
               for (int i = 0; i < kRounds; ++i) {
                   Rar3Sha1Update(c, seed.data(), seed.size());
                   // The round number goes in as three bytes, low byte first; the highest one,
                   // 0x3FFFF, fits.
                   const uint8_t round[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                             static_cast<uint8_t>(i >> 16)};
                   SHA1_Update(&c, round, 3);
                   // Each sixteenth of the way gives a byte of the IV.
                   if (i % (kRounds / 16) == 0) {
                       // Finishing a hash destroys its context, so the digest is taken from a copy
                       // and the main hash runs on. This happens at rounds 0, 16384, 32768 and so
                       // on up to 245760, giving the IV bytes 0 to 15 from the last byte of each
                       // digest.
                       SHA_CTX copy = c;
                       SHA1_Final(digest, &copy);
                       keys.rar4.iv[static_cast<size_t>(i / (kRounds / 16))] = digest[19];
                   }
               }
               SHA1_Final(digest, &c);
               // The first four words of the digest, each byte-swapped.
               for (size_t i = 0; i < 4; ++i)
                   for (size_t j = 0; j < 4; ++j)
                       keys.rar4.key[i * 4 + j] = digest[i * 4 + 3 - j];
               OPENSSL_cleanse(seed.data(), seed.size());
               OPENSSL_cleanse(digest, sizeof digest);
               OPENSSL_cleanse(&c, sizeof c);
           })
        .rar4;
}

// Derives the three RAR 5 values from one PBKDF2 run: the AES-256 key, the key for checksums and
// the 8-byte password check. A round count outside the limit returns an empty result without any
// work; ParseCrypt5 refuses counts above the limit beforehand.
Rar5Keys DeriveRar5Keys(const std::string& password, const uint8_t salt[16], int log_rounds)
{
    if (log_rounds < 0 || log_rounds > max_rar5_log)
        return {};
    const Digest id = CacheId('5', log_rounds, salt, 16, password);
    return Cached(id, [&](CachedKeys& keys) {
               // PBKDF2 (one block) carried on past its 2^n rounds: 16 rounds
               // more give the checksum key, 16 more the password check.
               const Hmac256 hmac(password);
               // The first PBKDF2 message is the salt followed by the block number 1 as a
               // big-endian 32-bit value. One block is enough, as the output is no longer than the
               // digest.
               uint8_t first[20];
               std::memcpy(first, salt, 16);
               first[16] = first[17] = first[18] = 0;
               first[19] = 1;
               uint8_t u[32], t[32];
               hmac.Mac(first, sizeof first, u);
               std::memcpy(t, u, 32);
               // The first round is the Mac call above, hence the minus one: for log_rounds 15 the
               // loop adds 32767 rounds to make 32768. The checksum key is then the state after
               // 32784 rounds and the check value the state after 32800.
               const uint32_t runs[3] = {(1u << log_rounds) - 1, 16, 16};
               uint8_t* results[3] = {keys.rar5.key.data(), keys.rar5.hash_key.data(), nullptr};
               uint8_t check[32];
               results[2] = check;
               for (int r = 0; r < 3; ++r) {
                   // `u` is the chain of MACs and `t` the XOR of all of them so far. Neither is
                   // reset between the three runs, which is what makes each result continue the
                   // one before.
                   for (uint32_t i = 0; i < runs[r]; ++i) {
                       hmac.Mac(u, 32, u);
                       for (int b = 0; b < 32; ++b)
                           t[b] ^= u[b];
                   }
                   std::memcpy(results[r], t, 32);
               }
               // Folds the 32 bytes to 8: bytes 0, 8, 16 and 24 go into check[0], bytes 1, 9, 17
               // and 25 into check[1], and so on.
               for (size_t i = 0; i < 32; ++i)
                   keys.rar5.check[i % 8] ^= check[i];
               OPENSSL_cleanse(u, sizeof u);
               OPENSSL_cleanse(t, sizeof t);
               OPENSSL_cleanse(check, sizeof check);
           })
        .rar5;
}

// Turns a plain CRC into the form stored in archives with keyed checksums, so that a CRC computed
// over unpacked data can be compared with the header's. The CRC is hashed as four little-endian
// bytes under the checksum key.
uint32_t Rar5KeyedCrc(uint32_t crc, const std::array<uint8_t, 32>& hash_key)
{
    const uint8_t raw[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                            static_cast<uint8_t>(crc >> 24)};
    uint8_t digest[32];
    unsigned int size = 0;
    HMAC(EVP_sha256(), hash_key.data(), static_cast<int>(hash_key.size()), raw, sizeof raw, digest, &size);
    uint32_t keyed = 0;
    // Folds the digest into 32 bits: byte i is XORed into byte i mod 4 of the result, so eight
    // digest bytes meet in each.
    for (unsigned int i = 0; i < 32; ++i)
        keyed ^= static_cast<uint32_t>(digest[i]) << ((i & 3) * 8);
    return keyed;
}

// ---- the decrypted view -------------------------------------------------------------

struct DecryptedView::Segment {
    // Copy passes on file bytes as they are, Bytes holds rewritten or decrypted headers in memory,
    // and Cipher is decrypted from the file as it is read.
    enum Kind { Copy, Bytes, Cipher };
    Kind kind = Copy;
    int64_t start = 0;  // in the view
    int64_t length = 0; // in the view
    // Used by Copy and Cipher only. It differs from `start` as soon as an earlier header changed
    // its size or encrypted data lost its padding.
    int64_t file_at = 0;
    // May exceed `length`: a stored entry of 20 bytes has 32 bytes of ciphertext, and the last 12
    // decrypted bytes stay out of the view.
    int64_t cipher_length = 0; // a multiple of 16
    std::vector<uint8_t> bytes;
    // Index into the view's keys_, set for Cipher segments. An index stays valid when that vector
    // grows, which a pointer would not.
    int key = -1;
    std::array<uint8_t, 16> iv{};
};

namespace {

// The most that one read takes from the file. It has to be a multiple of 16, because Cipher
// segments are decrypted in pieces of this size.
constexpr int64_t kChunk = 64 << 10;


uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Appends a number in RAR 5's variable-length form: seven bits a byte, lowest first, with the top
// bit set on all but the last byte. 300 becomes AC 02, and 0 becomes a single zero byte.
void AddVint(std::vector<uint8_t>& out, uint64_t v)
{
    for (; v >= 0x80; v >>= 7)
        out.push_back(static_cast<uint8_t>(0x80 | (v & 0x7F)));
    out.push_back(static_cast<uint8_t>(v));
}
// Rounds up to a whole AES block: 33 gives 48, and 32 stays 32.
int64_t Round16(int64_t n) { return (n + 15) & ~int64_t{15}; }


// AES-CBC decryption of whole blocks (the formats pad to 16 bytes).
bool DecryptCbc(const std::vector<uint8_t>& key, const uint8_t iv[16], const uint8_t* in, size_t size, uint8_t* out)
{
    // With padding switched off, a partial block would be held back in the context instead of
    // being written, so such a size is refused.
    if (size % 16 != 0)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The key size picks the cipher: 16 bytes for RAR 4 keys, otherwise AES-256, for which the key
    // must hold 32 bytes.
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    int n = 0;
    return c && EVP_DecryptInit_ex(c.get(), cipher, nullptr, key.data(), iv) == 1 &&
           EVP_CIPHER_CTX_set_padding(c.get(), 0) == 1 &&
           EVP_DecryptUpdate(c.get(), out, &n, in, static_cast<int>(size)) == 1 && static_cast<size_t>(n) == size;
}

} // namespace

// Walks the headers once and lays out the view's segments.
class ViewBuilder {
public:
    using Status = DecryptedView::Status;
    using Segment = DecryptedView::Segment;

    // Keeps a reference to the password text and to the view, so both have to outlive the builder.
    ViewBuilder(int fd, int64_t file_size, const Secret& password, DecryptedView& view)
        : fd_(fd), file_size_(file_size), password_(password.Text()), view_(view)
    {
    }

    // Tells the formats apart by their signatures: RAR 4 has seven bytes ending in 0, RAR 5 has
    // eight ending in 1, 0. The first six are the same.
    Status Build()
    {
        uint8_t signature[8] = {};
        if (!ReadAt(fd_, signature, 7, 0) || std::memcmp(signature, "Rar!\x1A\x07", 6) != 0)
            return Status::Failed;
        if (signature[6] == 0)
            return Rar4();
        if (signature[6] == 1 && ReadAt(fd_, signature + 7, 1, 7) && signature[7] == 0)
            return Rar5();
        return Status::Failed;
    }

private:
    // The one place where segments enter the view. Each starts where the last one ended, so they
    // cover the view without gaps, and empty ones are dropped. The search in DecryptedView::Read
    // depends on both.
    void Add(Segment segment)
    {
        if (segment.length <= 0)
            return;
        segment.start = view_.size_;
        view_.size_ += segment.length;
        view_.segments_.push_back(std::move(segment));
    }
    void Copy(int64_t at, int64_t length)
    {
        Segment s;
        s.kind = Segment::Copy;
        s.file_at = at;
        // Cut to what the file holds. If `at` lies at or past the end, the length is zero or less
        // and Add drops the segment.
        s.length = std::min(length, file_size_ - at);
        Add(std::move(s));
    }
    void Bytes(std::vector<uint8_t> bytes)
    {
        Segment s;
        s.kind = Segment::Bytes;
        s.length = static_cast<int64_t>(bytes.size());
        s.bytes = std::move(bytes);
        Add(std::move(s));
    }
    // Ciphertext at `at`, of which `length` decrypted bytes go into the view.
    // A file cut short gives what it holds.
    void Cipher(int64_t at, int64_t cipher_length, int64_t length, int key, const uint8_t iv[16])
    {
        Segment s;
        s.kind = Segment::Cipher;
        s.file_at = at;
        // Rounded down to whole blocks, as a block that is cut off cannot be decrypted.
        s.cipher_length = std::min(cipher_length, (file_size_ - at) & ~int64_t{15});
        s.length = std::min(length, s.cipher_length);
        s.key = key;
        std::memcpy(s.iv.data(), iv, 16);
        Add(std::move(s));
    }
    int AddKey(const uint8_t* key, size_t size)
    {
        view_.keys_.emplace_back(key, key + size);
        return static_cast<int>(view_.keys_.size() - 1);
    }
    // The rest of the file as it is: what cannot be walked is libarchive's
    // to judge, as in a plain archive.
    void CopyRest(int64_t at)
    {
        if (at < file_size_)
            Copy(at, file_size_ - at);
    }
    // Plain means that nothing encrypted was met and the file can be read directly; Build then
    // gives no view.
    Status Done() const { return encrypted_ ? Status::Ready : Status::Plain; }

    // The RAR 4 header check is the low half of a CRC-32 over the header without its first two
    // bytes, where the check itself is stored. The header must have at least those two.
    static uint16_t Crc16(const std::vector<uint8_t>& header)
    {
        return static_cast<uint16_t>(zephTypes::Crc32(header.data() + 2, header.size() - 2) & 0xFFFF);
    }

    // ---- RAR 4 ----
    Status Rar4()
    {
        Copy(0, 7);
        int64_t pos = 7;
        uint8_t base[7];
        // The main header (type 0x73) must follow the signature. The two bytes at offset 5 are the
        // header's size, which includes these seven bytes.
        if (!ReadAt(fd_, base, 7, pos) || base[2] != 0x73 || Get16(base + 5) < 7)
            return Status::Failed;
        std::vector<uint8_t> main(Get16(base + 5));
        if (!ReadAt(fd_, main.data(), main.size(), pos))
            return Status::Failed;
        const bool headers_encrypted = (Get16(main.data() + 3) & 0x80) != 0;
        if (headers_encrypted) {
            encrypted_ = true;
            // The view shows the headers decrypted, so the flag that announces encrypted ones has
            // to go, and the header's CRC is computed anew after the change.
            Put16(main.data() + 3, Get16(main.data() + 3) & ~0x80u);
            Put16(main.data(), Crc16(main));
        }
        Bytes(main);
        pos += static_cast<int64_t>(main.size());
        bool first = true;
        for (;;) {
            std::vector<uint8_t> header;
            int64_t header_end = 0;
            if (headers_encrypted) {
                // Each header: its salt, then the header encrypted with the
                // key of that salt, padded to 16 bytes.
                uint8_t salt[8], head[16];
                // 24 bytes are the salt and the first cipher block, the least an encrypted header
                // can take.
                if (pos + 24 > file_size_ || !ReadAt(fd_, salt, 8, pos) || !ReadAt(fd_, head, 16, pos + 8))
                    return Done();
                const Rar4Key key = DeriveRar4Key(password_, salt);
                const std::vector<uint8_t> aes(key.key.begin(), key.key.end());
                uint8_t plain[16];
                if (!DecryptCbc(aes, key.iv.data(), head, 16, plain))
                    return Status::Failed;
                // The header's size is inside the encrypted part, so the first block is decrypted
                // alone to learn it. A size of 45 then means 48 encrypted bytes, and the header
                // ends at pos + 8 + 48.
                const int64_t size = Get16(plain + 5);
                const int64_t encrypted_size = Round16(size);
                // A wrong key gives random bytes here, which often show as an impossible size. On
                // the first header that is taken for a wrong password; on later ones the key has
                // already proved right.
                if (size < 7 || pos + 8 + encrypted_size > file_size_)
                    return first ? Status::WrongPassword : Done();
                std::vector<uint8_t> cipher(static_cast<size_t>(encrypted_size));
                header.resize(cipher.size());
                if (!ReadAt(fd_, cipher.data(), cipher.size(), pos + 8) ||
                    !DecryptCbc(aes, key.iv.data(), cipher.data(), cipher.size(), header.data()))
                    return Done();
                // Drops the padding, which the header's CRC does not cover.
                header.resize(static_cast<size_t>(size));
                // Without a check value, the first header's CRC tells a
                // wrong password; a later bad one is damage.
                if (Crc16(header) != Get16(header.data()))
                    return first ? Status::WrongPassword : Done();
                header_end = pos + 8 + encrypted_size;
            } else {
                if (!ReadAt(fd_, base, 7, pos) || Get16(base + 5) < 7) {
                    CopyRest(pos);
                    return Done();
                }
                header.resize(Get16(base + 5));
                if (!ReadAt(fd_, header.data(), header.size(), pos)) {
                    CopyRest(pos);
                    return Done();
                }
                header_end = pos + static_cast<int64_t>(header.size());
            }
            first = false;
            const uint8_t type = header[2];
            const uint16_t flags = Get16(header.data() + 3);
            const bool file_like = type == 0x74 || type == 0x7A;
            uint64_t data = 0;
            // Flag 0x8000 says that data follows the header, with its size at offset 7. For
            // file-like headers flag 0x100 adds the upper 32 bits at offset 32.
            if ((flags & 0x8000) && header.size() >= 11)
                data = Get32(header.data() + 7);
            if (file_like && (flags & 0x100) && header.size() >= 40)
                data |= static_cast<uint64_t>(Get32(header.data() + 32)) << 32;
            // Compared as unsigned before any cast: a 64-bit size from the file could otherwise
            // turn negative and move `pos` backwards.
            if (data > static_cast<uint64_t>(file_size_ - header_end)) {
                // Cut short: what is there goes on as it is.
                if (headers_encrypted)
                    Bytes(header);
                else
                    Copy(pos, header_end - pos);
                CopyRest(header_end);
                return Done();
            }
            ViewEntry entry;
            // Flag 0x04 marks an encrypted entry, whose header has to be rewritten. Everything
            // else goes on unchanged, from memory if the header had to be decrypted and from the
            // file if not.
            if (file_like && (flags & 0x04) && header.size() >= 32)
                Rar4Entry(header, header_end, static_cast<int64_t>(data), entry);
            else {
                if (headers_encrypted)
                    Bytes(header);
                else
                    Copy(pos, header_end - pos);
                Copy(header_end, static_cast<int64_t>(data));
            }
            // Service headers (0x7A) may be decrypted too but are not listed, so entries_ has one
            // element for each file header, in archive order.
            if (type == 0x74)
                view_.entries_.push_back(entry);
            pos = header_end + static_cast<int64_t>(data);
            // 0x7B is the end header; what follows it in the file does not enter the view.
            if (type == 0x7B)
                return Done();
        }
    }

    // Decrypts one entry: its header is rewritten as that of an unencrypted one, and its data
    // becomes a Cipher segment. The header is taken by value because it is edited here.
    void Rar4Entry(std::vector<uint8_t> header, int64_t data_at, int64_t data, ViewEntry& entry)
    {
        encrypted_ = true;
        const uint16_t flags = Get16(header.data() + 3);
        const size_t name_at = (flags & 0x100) ? 40 : 32;
        const size_t salt_at = name_at + Get16(header.data() + 26);
        const uint8_t version = header[24];
        const bool stored = header[25] == 0x30;
        // Encryption before RAR 2.9 (no salt) is another algorithm.
        if (!(flags & 0x400) || salt_at + 8 > header.size() || version < 29) {
            // The entry goes through untouched and is only marked. The size test above also covers
            // the 64-bit fields used further down: with flag 0x100 the salt starts at 40 or later,
            // so offsets 32 to 39 lie within the header.
            entry.unsupported = true;
            Bytes(header);
            Copy(data_at, data);
            return;
        }
        // Nothing in a RAR 4 entry tells whether the password is right before the data is
        // unpacked, so the expected CRC is kept with the entry for a later comparison.
        entry.check_crc = true;
        entry.crc = Get32(header.data() + 16);
        const Rar4Key key = DeriveRar4Key(password_, header.data() + salt_at);
        const int index = AddKey(key.key.data(), key.key.size());
        const int64_t cipher = data & ~int64_t{15};
        int64_t unpacked = Get32(header.data() + 11);
        if (flags & 0x100)
            unpacked |= static_cast<int64_t>(Get32(header.data() + 36)) << 32;
        // A stored entry's data is the entry itself: the padding goes.
        const int64_t length = stored ? std::min(unpacked, cipher) : cipher;
        // The salt is removed once the key has been derived from it. It lies behind the name, so
        // the fixed offsets written below do not move.
        header.erase(header.begin() + static_cast<std::ptrdiff_t>(salt_at),
                     header.begin() + static_cast<std::ptrdiff_t>(salt_at + 8));
        // Clears the flags for encryption (0x04) and salt (0x400). The header size, now 8 less,
        // and the data size follow; the CRC comes last because it covers all of them.
        Put16(header.data() + 3, flags & ~0x0404u);
        Put16(header.data() + 5, static_cast<uint32_t>(header.size()));
        Put32(header.data() + 7, static_cast<uint32_t>(length));
        if (flags & 0x100)
            Put32(header.data() + 32, static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32));
        Put16(header.data(), Crc16(header));
        Bytes(std::move(header));
        Cipher(data_at, cipher, length, index, key.iv.data());
    }

    // ---- RAR 5 ----
    struct Rar5Header {
        std::vector<uint8_t> bytes; // CRC, size, body
        // Where the type field stands: after the 4 CRC bytes and the size field, whose own length
        // varies.
        size_t body_at = 0;
        uint64_t type = 0, flags = 0, extra = 0, data = 0;
        size_t fields_at = 0; // within bytes
    };

    // Splits a whole header into its common fields. The sizes of the extra area and of the data
    // are present only if flag bits 1 and 2 say so, and count as zero otherwise. The last test
    // keeps the extra area behind the fields already read, so Rar5Entry can subtract its size from
    // the header's end without underflow.
    static bool ParseRar5(Rar5Header& h)
    {
        Vints size(h.bytes.data() + 4, h.bytes.size() - 4);
        size.Next();
        h.body_at = 4 + size.At();
        Vints body(h.bytes.data() + h.body_at, h.bytes.size() - h.body_at);
        h.type = body.Next();
        h.flags = body.Next();
        h.extra = (h.flags & 1) ? body.Next() : 0;
        h.data = (h.flags & 2) ? body.Next() : 0;
        h.fields_at = h.body_at + body.At();
        return !body.Failed() && h.extra <= h.bytes.size() - h.fields_at;
    }

    // Reads the plain header at `pos`: false when it cannot be whole.
    bool ReadRar5(int64_t pos, Rar5Header& h, int64_t& end)
    {
        // Four CRC bytes and at most three of the size field. Near the end of the file fewer are
        // read and the rest stay zero.
        uint8_t top[7] = {};
        if (pos + 5 > file_size_ || !ReadAt(fd_, top, static_cast<size_t>(std::min<int64_t>(7, file_size_ - pos)), pos))
            return false;
        Vints size(top + 4, 3);
        const uint64_t body = size.Next();
        if (size.Failed() || body == 0 || body > kMaxRar5Header)
            return false;
        // The size field counts neither the CRC nor itself: a two-byte field saying 200 makes a
        // header of 4 + 2 + 200 = 206 bytes.
        const int64_t total = 4 + static_cast<int64_t>(size.At() + body);
        if (pos + total > file_size_)
            return false;
        h.bytes.resize(static_cast<size_t>(total));
        if (!ReadAt(fd_, h.bytes.data(), h.bytes.size(), pos))
            return false;
        end = pos + total;
        return true;
    }

    // End means that the file stops or the bytes cannot be decrypted; BadCrc means that they were
    // decrypted but make no header. Rar5 may read the second as a wrong password, but not the
    // first.
    enum class Read5 { Ok, End, BadCrc };
    // Reads an encrypted header at `pos`: its IV, then the header padded to
    // 16 bytes.
    Read5 ReadRar5Encrypted(int64_t pos, int key, Rar5Header& h, int64_t& end)
    {
        uint8_t iv[16], head[16], plain[16];
        if (pos + 32 > file_size_ || !ReadAt(fd_, iv, 16, pos) || !ReadAt(fd_, head, 16, pos + 16) ||
            !DecryptCbc(view_.keys_[static_cast<size_t>(key)], iv, head, 16, plain))
            return Read5::End;
        // CBC lets the first block be decrypted alone, which gives the size. The whole header is
        // then decrypted again from the same IV. A header of 206 bytes takes 208 encrypted ones,
        // and with its IV the next data starts at pos + 224.
        Vints size(plain + 4, 3);
        const uint64_t body = size.Next();
        if (size.Failed() || body == 0 || body > kMaxRar5Header)
            return Read5::BadCrc;
        const int64_t total = 4 + static_cast<int64_t>(size.At() + body);
        const int64_t encrypted_size = Round16(total);
        if (pos + 16 + encrypted_size > file_size_)
            return Read5::End;
        std::vector<uint8_t> cipher(static_cast<size_t>(encrypted_size));
        h.bytes.resize(cipher.size());
        if (!ReadAt(fd_, cipher.data(), cipher.size(), pos + 16) ||
            !DecryptCbc(view_.keys_[static_cast<size_t>(key)], iv, cipher.data(), cipher.size(), h.bytes.data()))
            return Read5::End;
        h.bytes.resize(static_cast<size_t>(total));
        if (zephTypes::Crc32(h.bytes.data() + 4, h.bytes.size() - 4) != Get32(h.bytes.data()))
            return Read5::BadCrc;
        end = pos + 16 + encrypted_size;
        return Read5::Ok;
    }

    // The pointers refer to the header bytes given to ParseCrypt5, so the result must not be used
    // after those are changed or freed.
    struct Crypt5 {
        bool ok = false;
        uint64_t flags = 0;
        int log_rounds = 0;
        const uint8_t* salt = nullptr;
        const uint8_t* iv = nullptr;
        // Eight bytes of check value and four of its own checksum, or null if the archive has
        // none.
        const uint8_t* check = nullptr;
    };
    // The fields of the archive's encryption header or an entry's
    // encryption record (which adds an IV).
    static Crypt5 ParseCrypt5(const uint8_t* data, size_t size, bool with_iv)
    {
        Crypt5 c;
        Vints fields(data, size);
        const uint64_t version = fields.Next();
        c.flags = fields.Next();
        const uint8_t* count = fields.Take(1);
        c.salt = fields.Take(16);
        c.iv = with_iv ? fields.Take(16) : nullptr;
        c.check = (c.flags & 1) ? fields.Take(12) : nullptr;
        c.log_rounds = count ? *count : 0;
        // The round limit is applied here, before a key is derived, so an excessive count costs no
        // time. Callers must not touch the pointers unless this is true.
        c.ok = !fields.Failed() && version == 0 && c.log_rounds <= max_rar5_log;
        return c;
    }
    // False only when the check value is whole (its own checksum right) and
    // says the password is another.
    static bool CheckMatches(const Crypt5& c, const Rar5Keys& keys)
    {
        if (!c.check)
            return true;
        uint8_t sum[32];
        // The last four of the twelve bytes are the start of the SHA-256 of the first eight. If
        // they disagree, the check value is damaged and says nothing about the password.
        SHA256(c.check, 8, sum);
        if (std::memcmp(sum, c.check + 8, 4) != 0)
            return true;
        return std::memcmp(c.check, keys.check.data(), 8) == 0;
    }

    // Walks the RAR 5 headers. They are read plainly until an encryption header (type 4) appears
    // and through its key from then on. A plain header that cannot be walked sends the rest of the
    // file on as it is; after the switch to encrypted headers the view just ends there, since raw
    // ciphertext would be of no use.
    Status Rar5()
    {
        Copy(0, 8);
        int64_t pos = 8;
        int header_key = -1;
        // `checked` says that the encryption header carried a check value; `first` holds until one
        // encrypted header has been read. Together they decide whether a bad CRC is reported as a
        // wrong password.
        bool checked = false, first = true;
        for (;;) {
            Rar5Header h;
            int64_t end = 0;
            if (header_key >= 0) {
                const Read5 got = ReadRar5Encrypted(pos, header_key, h, end);
                if (got == Read5::BadCrc && first && !checked)
                    return Status::WrongPassword;
                if (got != Read5::Ok)
                    return Done();
            } else if (!ReadRar5(pos, h, end)) {
                CopyRest(pos);
                return Done();
            }
            if (!ParseRar5(h) || h.data > static_cast<uint64_t>(file_size_ - end)) {
                if (header_key < 0)
                    CopyRest(pos);
                return Done();
            }
            const int64_t data = static_cast<int64_t>(h.data);
            if (h.type == 4 && header_key < 0) {
                const Crypt5 c = ParseCrypt5(h.bytes.data() + h.fields_at, h.bytes.size() - h.fields_at, false);
                if (!c.ok)
                    return Status::Unsupported;
                const Rar5Keys keys = DeriveRar5Keys(password_, c.salt, c.log_rounds);
                if (!CheckMatches(c, keys))
                    return Status::WrongPassword;
                checked = c.check != nullptr;
                // From here on headers are read encrypted. The encryption header itself is left
                // out of the view, as the headers after it are shown decrypted.
                header_key = AddKey(keys.key.data(), keys.key.size());
                encrypted_ = true;
                pos = end;
                continue;
            }
            if (header_key >= 0)
                first = false;
            ViewEntry entry;
            // Only file (2) and service (3) headers can be rewritten. When Rar5Entry returns false
            // it has added no segment, so the header and data are passed on here; the marks it may
            // have set in `entry` are still kept for the list below.
            if (!((h.type == 2 || h.type == 3) && Rar5Entry(h, end, data, entry))) {
                if (header_key >= 0)
                    Bytes(h.bytes);
                else
                    Copy(pos, end - pos);
                Copy(end, data);
            }
            if (h.type == 2)
                view_.entries_.push_back(entry);
            pos = end + data;
            if (h.type == 5)
                return Done();
        }
    }

    // An entry with an encryption record: false when it has none.
    bool Rar5Entry(const Rar5Header& h, int64_t data_at, int64_t data, ViewEntry& entry)
    {
        // The extra area is the last part of the header, so its place follows from its size.
        const size_t extra_at = h.bytes.size() - static_cast<size_t>(h.extra);
        // The extra records, each: size, type, the type's data.
        struct Record {
            size_t at, size; // the whole record with its size field
            uint64_t type;
            size_t data_at;
        };
        std::vector<Record> records;
        const Record* crypt = nullptr;
        {
            Vints r(h.bytes.data() + extra_at, static_cast<size_t>(h.extra));
            while (r.At() < h.extra) {
                const size_t at = r.At();
                // The size covers the record's type and data but not the size field: a one-byte
                // field saying 50 gives a record of 51 bytes.
                const uint64_t size = r.Next();
                const size_t start = r.At();
                // A zero size has no room for the type, and a size past the area would make the
                // arithmetic below run over. Either way the entry is passed on as it is.
                if (r.Failed() || size == 0 || size > h.extra - start)
                    return false;
                const uint64_t type = r.Next();
                if (r.Failed() || r.At() > start + static_cast<size_t>(size))
                    return false;
                records.push_back({extra_at + at, start - at + static_cast<size_t>(size), type, extra_at + r.At()});
                // Moves to the end of the record whatever its data holds, so records of unknown
                // types are stepped over.
                r.Take(start + static_cast<size_t>(size) - r.At());
            }
        }
        for (const Record& record : records)
            if (record.type == 1)
                crypt = &record;
        if (!crypt)
            return false;
        // Set before the record is judged, so an archive whose entries are unsupported or have
        // another password still gives a view, with the entries marked.
        encrypted_ = true;
        const Crypt5 c = ParseCrypt5(h.bytes.data() + crypt->data_at, crypt->at + crypt->size - crypt->data_at, true);
        if (!c.ok) {
            entry.unsupported = true;
            return false;
        }
        const Rar5Keys keys = DeriveRar5Keys(password_, c.salt, c.log_rounds);
        if (!CheckMatches(c, keys)) {
            entry.wrong_password = true;
            return false;
        }
        // The file fields: flags, unpacked size, attributes, [time], [CRC],
        // compression, host, name.
        Vints f(h.bytes.data() + h.fields_at, extra_at - h.fields_at);
        uint64_t file_flags = f.Next();
        const uint64_t unpacked = f.Next();
        const uint64_t attributes = f.Next();
        const uint8_t* time = (file_flags & 2) ? f.Take(4) : nullptr;
        const uint8_t* crc = (file_flags & 4) ? f.Take(4) : nullptr;
        // From here to the extra area the fields are copied unchanged, so only the ones before it
        // are written anew.
        const size_t rest_at = f.At();
        const uint64_t compression = f.Next();
        if (f.Failed())
            return false;
        const bool keyed = (c.flags & 2) != 0;
        if (keyed && crc) {
            // With flag 2 of the encryption record the stored CRC is keyed. It moves to the entry
            // with the key needed to compare it, and its flag is cleared so that the new header
            // carries no CRC.
            entry.check_crc = entry.keyed_crc = true;
            entry.crc = Get32(crc);
            entry.hash_key = keys.hash_key;
            file_flags &= ~uint64_t{4};
        }
        // Bits 7 to 9 of the compression field are the method, and zero means stored. File flag 8
        // says that the unpacked size is unknown, so the data must not be cut by it.
        const bool stored = ((compression >> 7) & 7) == 0 && !(file_flags & 8);
        const int64_t cipher = data & ~int64_t{15};
        // The unsigned comparison comes first, so a huge unpacked size falls back to the
        // ciphertext's length instead of turning negative in the cast.
        const int64_t length = stored && unpacked < static_cast<uint64_t>(cipher) ? static_cast<int64_t>(unpacked) : cipher;

        std::vector<uint8_t> fields;
        AddVint(fields, file_flags);
        AddVint(fields, unpacked);
        AddVint(fields, attributes);
        if (time)
            fields.insert(fields.end(), time, time + 4);
        if (crc && !entry.keyed_crc)
            fields.insert(fields.end(), crc, crc + 4);
        fields.insert(fields.end(), h.bytes.begin() + static_cast<std::ptrdiff_t>(h.fields_at + rest_at),
                      h.bytes.begin() + static_cast<std::ptrdiff_t>(extra_at));
        // Keyed checksums cannot be checked by libarchive: the hash record
        // goes with the encryption record.
        std::vector<uint8_t> extra;
        for (const Record& record : records)
            if (record.type != 1 && !(keyed && record.type == 2))
                extra.insert(extra.end(), h.bytes.begin() + static_cast<std::ptrdiff_t>(record.at),
                             h.bytes.begin() + static_cast<std::ptrdiff_t>(record.at + record.size));
        std::vector<uint8_t> body;
        AddVint(body, h.type);
        // Rebuilds the two presence flags: the extra area may have become empty, and then its flag
        // and size field must both be missing. The data flag is always set because a data size is
        // always written below.
        AddVint(body, (h.flags & ~uint64_t{3}) | (extra.empty() ? 0 : 1) | 2);
        if (!extra.empty())
            AddVint(body, extra.size());
        AddVint(body, static_cast<uint64_t>(length));
        body.insert(body.end(), fields.begin(), fields.end());
        body.insert(body.end(), extra.begin(), extra.end());
        // Four bytes are kept free for the CRC, which covers the size field and the body and so
        // can be written only when both are in place.
        std::vector<uint8_t> header(4);
        AddVint(header, body.size());
        header.insert(header.end(), body.begin(), body.end());
        Put32(header.data(), zephTypes::Crc32(header.data() + 4, header.size() - 4));
        Bytes(std::move(header));
        // Follows the header directly, as the header's data size describes the bytes that come
        // next in the view.
        Cipher(data_at, cipher, length, AddKey(keys.key.data(), keys.key.size()), c.iv);
        return true;
    }

    int fd_;
    int64_t file_size_;
    const std::string& password_;
    DecryptedView& view_;
    bool encrypted_ = false;
};

// Returns a view only for Ready; for every other status the result is null and the status tells
// why. The view keeps the descriptor without taking it over, so the caller has to hold it open as
// long as the view is read.
std::unique_ptr<DecryptedView> DecryptedView::Build(int fd, const Secret& password, Status& status)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        status = Status::Failed;
        return nullptr;
    }
    std::unique_ptr<DecryptedView> view(new DecryptedView);
    view->fd_ = fd;
    status = ViewBuilder(fd, static_cast<int64_t>(st.st_size), password, *view).Build();
    if (status != Status::Ready)
        return nullptr;
    return view;
}

DecryptedView::~DecryptedView()
{
    for (std::vector<uint8_t>& key : keys_)
        OPENSSL_cleanse(key.data(), key.size());
    if (!buffer_.empty())
        OPENSSL_cleanse(buffer_.data(), buffer_.size());
}

// Gives the next piece of the view, zero at its end or -1 on failure. The pointer belongs to the
// view and holds until the next Read or the view's end. The position moves only on success, and a
// piece may be shorter than its segment, so callers have to loop.
int64_t DecryptedView::Read(const void** buffer)
{
    *buffer = nullptr;
    if (position_ >= size_ || segments_.empty())
        return 0;
    // Reads go forward: the segment is the last one or a later one.
    if (current_ >= segments_.size() || segments_[current_].start > position_)
        current_ = 0;
    // Ends within the list because the position is below size_ and the segments leave no gap. With
    // segments of 7 and 13 bytes, position 7 is already in the second.
    while (segments_[current_].start + segments_[current_].length <= position_)
        ++current_;
    const Segment& segment = segments_[current_];
    const int64_t got = ReadSegment(segment, position_ - segment.start, buffer);
    if (got > 0)
        position_ += got;
    return got;
}

int64_t DecryptedView::ReadSegment(const Segment& segment, int64_t within, const void** buffer)
{
    const int64_t left = segment.length - within;
    switch (segment.kind) {
    case Segment::Bytes:
        *buffer = segment.bytes.data() + within;
        // Held in memory already, so the whole rest is given at once without the chunk limit.
        return left;
    case Segment::Copy: {
        const int64_t n = std::min(left, kChunk);
        buffer_.resize(static_cast<size_t>(n));
        const ssize_t got = ::pread(fd_, buffer_.data(), static_cast<size_t>(n), static_cast<off_t>(segment.file_at + within));
        if (got <= 0)
            return got < 0 ? -1 : 0;
        *buffer = buffer_.data();
        return got;
    }
    case Segment::Cipher: {
        // CBC: a block needs only the ciphertext block before it.
        const int64_t aligned = within & ~int64_t{15};
        const int64_t n = std::min(segment.cipher_length - aligned, kChunk);
        uint8_t iv[16];
        cipher_.resize(static_cast<size_t>(n));
        buffer_.resize(static_cast<size_t>(n));
        if (aligned == 0)
            std::memcpy(iv, segment.iv.data(), 16);
        else if (!ReadAt(fd_, iv, 16, segment.file_at + aligned - 16))
            return -1;
        if (n <= 0 || !ReadAt(fd_, cipher_.data(), cipher_.size(), segment.file_at + aligned) ||
            !DecryptCbc(keys_[static_cast<size_t>(segment.key)], iv, cipher_.data(), cipher_.size(), buffer_.data()))
            return -1;
        *buffer = buffer_.data() + (within - aligned);
        // Limited by the segment's length, not the ciphertext's, which is where a stored entry
        // loses its padding.
        return std::min(aligned + n, segment.length) - within;
    }
    }
    return -1;
}

// Moves without reading or decrypting and returns the distance really moved: never past the end,
// and zero for a negative request.
int64_t DecryptedView::Skip(int64_t request)
{
    const int64_t n = std::max<int64_t>(0, std::min(request, size_ - position_));
    position_ += n;
    return n;
}

// A target before the start fails and leaves the position alone; one past the end stops at the
// end. Any `whence` but SEEK_CUR and SEEK_END counts from the start. After a step back, Read
// searches the segments from the first again if it has to.
int64_t DecryptedView::Seek(int64_t offset, int whence)
{
    int64_t to = offset;
    if (whence == SEEK_CUR)
        to = position_ + offset;
    else if (whence == SEEK_END)
        to = size_ + offset;
    if (to < 0)
        return -1;
    position_ = std::min(to, size_);
    return position_;
}

} // namespace zephunrar
