// A crypto block that owns its bytes, for the callers of the crypto
// operations: a copy in memory from malloc (what the operations free and
// replace), wiped and freed with the object, since a decrypted block may hold
// a password or a key. Header only.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/kernel/XoCrypto.h"

namespace zeph {

class CryptoBuffer : public CryptoBlock_t {
public:
    // Empty: an output block the operation fills.
    CryptoBuffer() = default;
    // A copy of `n` bytes (an allocation of one byte when there are none).
    CryptoBuffer(const void* bytes, size_t n)
    {
        data = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        if (data) {
            size = static_cast<int32_t>(n);
            if (n)
                std::memcpy(data, bytes, n);
        }
    }
    explicit CryptoBuffer(const std::vector<uint8_t>& bytes) : CryptoBuffer(bytes.data(), bytes.size()) {}
    ~CryptoBuffer()
    {
        if (data && size > 0)
            ::explicit_bzero(data, static_cast<size_t>(size));
        std::free(data);
    }
    CryptoBuffer(const CryptoBuffer&) = delete;
    CryptoBuffer& operator=(const CryptoBuffer&) = delete;

    // A copy of the bytes it holds.
    std::vector<uint8_t> Bytes() const
    {
        return data && size > 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }
};

} // namespace zeph
