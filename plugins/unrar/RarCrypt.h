// Encrypted RAR archives: the package password, the two formats' key
// derivations and a decrypted view of an archive for libarchive.
//
// libarchive cannot decrypt RAR. The view is the archive as it would be
// without encryption: encrypted headers decrypted, each encrypted entry's
// encryption fields removed from its header and its data decrypted on the
// fly (AES-CBC blocks, read on demand; nothing is written anywhere).
// libarchive then unpacks the view as any plain archive, stored and
// compressed entries alike.
//
//   RAR 4: AES-128, key and IV from the password (UTF-16) and the entry's or
//          header's 8-byte salt by 2^18 rounds of SHA-1.
//   RAR 5: AES-256, PBKDF2-HMAC-SHA256 with 2^n rounds (n at most 24) and a
//          16-byte salt; a check value tells a wrong password at once, and
//          entries may keep their checksum keyed with the password.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zephunrar {

// A password that is wiped from memory when it goes.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string text) : text_(std::move(text)) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    ~Secret();
    const std::string& Text() const { return text_; }

private:
    void Wipe();
    std::string text_;
};

// The setting that holds the default package password: key
// "PackagePassword" in the section "zephUnrar" of the settings file.
inline constexpr const char* kPasswordSection = "zephUnrar";
inline constexpr const char* kPasswordKey = "PackagePassword";
inline constexpr const char* kDefaultPassword = "mqz5081";

// The password every archive of the plug-in is opened with: the file
// service's package password when one is set, else the setting.
Secret PackagePassword();

// A tag of the package password in use, which tells whether the password
// changed: a digest keyed with random bytes of this process, never the
// password itself.
using PasswordTag = std::array<uint8_t, 32>;
PasswordTag CurrentPasswordTag();

// RAR 5 allows 2^24 rounds at most; more is refused, so a hostile archive
// cannot make a read take minutes.
inline constexpr int kMaxRar5KdfLog = 24;
// The fuzz target lowers the bound (every mutated salt costs a derivation);
// nothing else changes it.
void LimitRar5Rounds(int max_log);

struct Rar4Key {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16> iv{};
};
Rar4Key DeriveRar4Key(const std::string& password, const uint8_t salt[8]);

struct Rar5Keys {
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 32> hash_key{}; // keys the entries' checksums
    std::array<uint8_t, 8> check{};     // the password check value
};
Rar5Keys DeriveRar5Keys(const std::string& password, const uint8_t salt[16], int log_rounds);
// An entry's CRC-32 as a RAR 5 archive keeps it when checksums are keyed.
uint32_t Rar5KeyedCrc(uint32_t crc, const std::array<uint8_t, 32>& hash_key);

// What the view found out about an entry (a file header, in archive order).
struct ViewEntry {
    // Encryption that cannot be read (older RAR encryption, an unknown
    // RAR 5 encryption version, too many rounds): the entry is refused.
    bool unsupported = false;
    // The password check value said no: the entry's data is not served.
    bool wrong_password = false;
    // The reader checks the entry's CRC-32 itself: RAR 5 keyed checksums
    // (which the view drops), and RAR 4 entries, whose wrong password shows
    // only there (libarchive does not check stored entries).
    bool check_crc = false;
    bool keyed_crc = false;
    uint32_t crc = 0;
    std::array<uint8_t, 32> hash_key{};
};

class DecryptedView {
public:
    enum class Status {
        Plain,         // nothing encrypted: read the file itself
        Ready,         // the view is ready
        WrongPassword, // encrypted headers that the password does not open
        Unsupported,   // encrypted headers that cannot be read
        Failed,        // not a RAR archive, or damaged before the first entry
    };

    // Walks the archive's headers (pread on `fd`, which stays the caller's).
    static std::unique_ptr<DecryptedView> Build(int fd, const Secret& password, Status& status);
    ~DecryptedView();

    // The file headers in order, as libarchive lists them.
    const std::vector<ViewEntry>& Entries() const { return entries_; }
    int64_t Size() const { return size_; }

    // libarchive's read, skip and seek callbacks.
    int64_t Read(const void** buffer);
    int64_t Skip(int64_t request);
    int64_t Seek(int64_t offset, int whence);

    struct Segment;

private:
    DecryptedView() = default;
    int64_t ReadSegment(const Segment& segment, int64_t within, const void** buffer);

    int fd_ = -1;
    std::vector<Segment> segments_;
    std::vector<std::vector<uint8_t>> keys_;
    std::vector<ViewEntry> entries_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    size_t current_ = 0;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> cipher_;
    friend class ViewBuilder;
};

} // namespace zephunrar
