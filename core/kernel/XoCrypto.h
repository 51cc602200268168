// Abstract interfaces that are not services: XoCodec (no implementation in
// the system) and XoCrypto (implemented by the crypto plug-in; the session
// and the file service find the first registered class derived from it).
#pragma once

#include <cstdint>

#include "core/object/XoInterface.h"

// The argument of every crypto operation: a size and bytes from malloc. An
// output block may come empty or too small; the operation then replaces its
// data by a larger allocation (freeing the old one) and sets the size to the
// bytes written. The caller frees what it gets.
struct CryptoBlock_t {
    int32_t size = 0;
    uint8_t* data = nullptr;
};

ZEPH_CLASS_DESC(XoCodec)

class ZEPH_EXPORT XoCodec : public XoInterface {
    ZEPH_DECLARE_CLASS(XoCodec)
};

ZEPH_CLASS_DESC(XoCrypto)

class ZEPH_EXPORT XoCrypto : public XoInterface {
    ZEPH_DECLARE_CLASS(XoCrypto)

    // The public half of the object's own key pair.
    virtual bool GetPublicKey(CryptoBlock_t& out) = 0;
    // Encrypts with the given public key.
    virtual bool EncryptWithKey(const CryptoBlock_t& in, CryptoBlock_t& out, const CryptoBlock_t& key) = 0;
    // Encrypts with the object's own key.
    virtual bool Encrypt(const CryptoBlock_t& in, CryptoBlock_t& out) = 0;
    virtual bool DecryptWithKey(const CryptoBlock_t& in, CryptoBlock_t& out, const CryptoBlock_t& key) = 0;
    // Decrypts with the object's own key pair (made on first use); false
    // when the input has no bytes or no key is available.
    virtual bool Decrypt(const CryptoBlock_t& in, CryptoBlock_t& out) = 0;
};
