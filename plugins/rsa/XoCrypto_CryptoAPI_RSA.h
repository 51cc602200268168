// XoCrypto_CryptoAPI_RSA: the crypto service of the plug-in zephRSA, RSA on
// OpenSSL in the forms of the CryptoAPI that peers expect: a 512-bit key
// exchange pair made on first need (never stored), public keys as CryptoAPI
// PUBLICKEYBLOBs (84 bytes for 512 bits), PKCS#1 v1.5 in pieces of B - 11
// bytes, every cipher block least significant byte first. The session sends
// its public key and encrypts its log-on with the server's; the file service
// decrypts a package password handed to it encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/kernel/XoCrypto.h"

struct evp_pkey_st;
struct evp_keymgmt_st;

ZEPH_CLASS_DESC(XoCrypto_CryptoAPI_RSA)

class XoCrypto_CryptoAPI_RSA : public XoCrypto {
    ZEPH_DECLARE_CLASS(XoCrypto_CryptoAPI_RSA)

    XoCrypto_CryptoAPI_RSA();
    ~XoCrypto_CryptoAPI_RSA() override;
    XoCrypto_CryptoAPI_RSA(const XoCrypto_CryptoAPI_RSA&) = delete;
    XoCrypto_CryptoAPI_RSA& operator=(const XoCrypto_CryptoAPI_RSA&) = delete;

    bool GetPublicKey(CryptoBlock_t& out) override;
    bool EncryptWithKey(const CryptoBlock_t& in, CryptoBlock_t& out, const CryptoBlock_t& key) override;
    bool Encrypt(const CryptoBlock_t& in, CryptoBlock_t& out) override;
    // Not offered: raises the assertion and answers false.
    bool DecryptWithKey(const CryptoBlock_t& in, CryptoBlock_t& out, const CryptoBlock_t& key) override;
    bool Decrypt(const CryptoBlock_t& in, CryptoBlock_t& out) override;

    // The key pair's length in bits.
    static constexpr int kKeyBits = 512;

private:
    // The own key pair, made when first needed; false when it cannot be.
    bool OwnKey();
    // Encrypts the input in pieces with a public key; false on failure.
    static bool EncryptPieces(evp_pkey_st* key, const CryptoBlock_t& in, std::vector<uint8_t>& cipher);

    // The RSA key management of OpenSSL's default context: the stand-in for
    // the CryptoAPI provider. Null when it could not be fetched.
    evp_keymgmt_st* provider_ = nullptr;
    evp_pkey_st* key_ = nullptr;
};
