// Reads RAR 5's variable-length numbers (7 bits a byte, low bits first) and
// the fixed fields between them out of a header in memory; a read past the
// end or a number longer than 64 bits marks the reader failed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zephunrar {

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
