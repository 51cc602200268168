// What the RAR reader and the decryption share to read an archive's
// headers: whole reads at a place of the file, the largest RAR 5 header,
// and RAR 5's variable-length numbers (7 bits a byte, low bits first) with
// the fixed fields between them; a read past the end or a number longer
// than 64 bits marks the reader failed.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace zephunrar {

// A RAR 5 header's size takes at most three bytes of a variable-length
// number; RAR 4 sizes are 16-bit.
inline constexpr uint64_t kMaxRar5Header = (1u << 21) - 1;
// The RAR 5 block that says the headers after it are encrypted.
inline constexpr uint64_t kRar5CryptHeader = 4;

// `size` bytes at `position`, or false.
inline bool ReadAt(int fd, void* buffer, size_t size, int64_t position)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(position) + static_cast<off_t>(done));
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

class Vints {
public:
    Vints(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Next()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= size_)
                break;
            const uint8_t b = data_[at_++];
            value |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return value;
        }
        failed_ = true;
        return 0;
    }
    // The next n bytes, or null (and failed) when fewer are left.
    const uint8_t* Take(size_t n)
    {
        if (n > size_ - at_) {
            failed_ = true;
            at_ = size_;
            return nullptr;
        }
        const uint8_t* p = data_ + at_;
        at_ += n;
        return p;
    }
    size_t At() const { return at_; }
    void Seek(size_t at) { at_ = at; }
    bool Failed() const { return failed_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool failed_ = false;
};

} // namespace zephunrar
