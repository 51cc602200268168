/*
 * Encrypts and decrypts byte blocks of any length with RSA by cutting them into pieces that fit
 * one key block. The object's own key pair is made by the first call that needs it and then serves
 * GetPublicKey, Encrypt and Decrypt alike, while EncryptWithKey imports a foreign public key for
 * one call. Both ways of encrypting meet in EncryptPieces, and results are gathered in a local
 * vector before Deliver hands them to the caller's block. A failed call therefore leaves the out
 * block as it was. OpenSSL failures are reported under the names of the matching CryptoAPI calls,
 * except for a block that does not decrypt.
 */
#include "plugins/rsa/XoCrypto_CryptoAPI_RSA.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/kernel/ZephErrors.h"
#include "plugins/rsa/ZephRSA.h"
#include "support/Assert.h"

// The descriptor spelled out: the class keeps the build date of its
// release rather than that of this build.
constinit CD_XoCrypto_CryptoAPI_RSA XoCrypto_CryptoAPI_RSA::_CD(
    &XoCrypto::_CD, &CR_Brix::instance, sizeof(XoCrypto_CryptoAPI_RSA), XoCrypto_CryptoAPI_RSA::_ID,
    "XoCrypto_CryptoAPI_RSA", zephrsa::kPlugInBuild, "Tue May 24 14:38:30 2011", "CryptoAPI RSA XoCrypto", "zephRSA",
    false);
void* CD_XoCrypto_CryptoAPI_RSA::Create() { return zeph_CreateInstance<XoCrypto_CryptoAPI_RSA, true>(*this); }
void CD_XoCrypto_CryptoAPI_RSA::Delete(XoBasic*) { zeph_DeleteInstance(*this); }
XoPlugInLib* CD_XoCrypto_CryptoAPI_RSA::GetPlugInLib() const { return &zephRSA::library; }
ClassDesc* GetClassDesc_XoCrypto_CryptoAPI_RSA() { return &XoCrypto_CryptoAPI_RSA::_CD; }
const uint32_t CDID_XoCrypto_CryptoAPI_RSA = XoCrypto_CryptoAPI_RSA::_ID;

namespace {

// Pieces of B - 11 bytes: the most PKCS#1 v1.5 padding leaves room for.
constexpr size_t kPadding = 11;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Reports "<what> failed with 0x%08X" with OpenSSL's latest error code (the
// low 32 bits) and empties OpenSSL's error queue.
void ReportFailure(const char* what)
{
    // The code is read before the queue is emptied, and emptying it keeps old errors out of the
    // next report.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    char text[128];
    std::snprintf(text, sizeof text, "%s failed with 0x%08X", what, static_cast<unsigned>(code & 0xFFFFFFFFu));
    zeph_Error(text);
}

// The key length in bytes.
size_t BlockSize(EVP_PKEY* key)
{
    const int bits = EVP_PKEY_get_bits(key);
    // A 512-bit key gives 64; a key whose length is not known gives 0, which the callers turn away
    // as too short.
    return bits > 0 ? static_cast<size_t>(bits) / 8 : 0;
}

// Puts the result into the out block: into its memory when it has enough,
// else into a new allocation that replaces it.
bool Deliver(const std::vector<uint8_t>& result, size_t needed, CryptoBlock_t& out)
{
    // The room asked for can be larger than the result: Decrypt passes 117 for two blocks even
    // when the plain text has only 100 bytes.
    const size_t room = std::max(needed, result.size());
    if (!out.data || out.size < 0 || static_cast<size_t>(out.size) < room) {
        // At least one byte is asked for, because malloc(0) may answer null and that would look
        // like a failure.
        auto* data = static_cast<uint8_t*>(std::malloc(room ? room : 1));
        if (!data)
            return false;
        // The old memory goes only after the new allocation has succeeded, so a failure leaves the
        // block intact. It is released with free, so the out block's memory must come from malloc.
        std::free(out.data);
        out.data = data;
    }
    if (!result.empty())
        std::memcpy(out.data, result.data(), result.size());
    // The size tells the length of the result, not the room behind it, so a later call that reuses
    // the block sees only this length as its room.
    out.size = static_cast<int32_t>(result.size());
    return true;
}

bool HasInput(const CryptoBlock_t& in) { return in.data && in.size > 0; }

PkeyCtx PkcsContext(EVP_PKEY* key, bool encrypt)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx)
        return nullptr;
    // The padding can be set only on a context already initialised for its operation, hence the
    // order.
    if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return nullptr;
    if (!encrypt) {
        // A wrong key or a damaged block is a failure, as with the CryptoAPI,
        // not a random plain text (OpenSSL releases that reject implicitly;
        // older ones ignore the parameter).
        unsigned int implicit = 0;
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("rsa_pkcs1_implicit_rejection", &implicit),
                               OSSL_PARAM_construct_end()};
        EVP_PKEY_CTX_set_params(ctx.get(), params);
    }
    return ctx;
}

} // namespace

XoCrypto_CryptoAPI_RSA::XoCrypto_CryptoAPI_RSA()
{
    // The fetch at construction settles whether RSA is available; without it neither OwnKey nor
    // EncryptWithKey goes on.
    provider_ = EVP_KEYMGMT_fetch(nullptr, "RSA", nullptr);
    if (!provider_)
        ReportFailure("CryptAcquireContext(3)");
}

XoCrypto_CryptoAPI_RSA::~XoCrypto_CryptoAPI_RSA()
{
    // Both calls accept null, so an object that never made a key or got no provider needs no test
    // here.
    EVP_PKEY_free(key_);
    EVP_KEYMGMT_free(provider_);
}

bool XoCrypto_CryptoAPI_RSA::OwnKey()
{
    // A pair once made stays for the object's life, so a public key already handed out keeps
    // matching what Decrypt uses.
    if (key_)
        return true;
    if (!provider_)
        return false;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) <= 0 ||
        EVP_PKEY_generate(ctx.get(), &key) <= 0) {
        EVP_PKEY_free(key);
        ReportFailure("CryptGenKey");
        return false;
    }
    key_ = key;
    return true;
}

bool XoCrypto_CryptoAPI_RSA::GetPublicKey(CryptoBlock_t& out)
{
    if (!OwnKey())
        return false;
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key_, EVP_PKEY_PUBLIC_KEY, "MSBLOB", nullptr, nullptr);
    unsigned char* blob = nullptr;
    size_t size = 0;
    // A context can be made even when no encoder fits the format, so their number is checked as
    // well.
    const bool encoded = ctx && OSSL_ENCODER_CTX_get_num_encoders(ctx) > 0 && OSSL_ENCODER_to_data(ctx, &blob, &size);
    OSSL_ENCODER_CTX_free(ctx);
    if (!encoded) {
        ReportFailure("CryptExportKey");
        return false;
    }
    // The blob is OpenSSL's memory and must go back through OPENSSL_free, while Deliver works with
    // malloc and free; the copy keeps the two apart.
    const std::vector<uint8_t> result(blob, blob + size);
    OPENSSL_free(blob);
    return Deliver(result, result.size(), out);
}

bool XoCrypto_CryptoAPI_RSA::EncryptPieces(EVP_PKEY* key, const CryptoBlock_t& in, std::vector<uint8_t>& cipher)
{
    const size_t block = BlockSize(key);
    // Without this test the unsigned subtraction below would wrap, or give a piece of 0 bytes and
    // a loop that never advances.
    if (block <= kPadding)
        return false;
    const size_t piece = block - kPadding;
    const auto n = static_cast<size_t>(in.size);
    PkeyCtx ctx = PkcsContext(key, true);
    if (!ctx) {
        ReportFailure("CryptEncrypt");
        return false;
    }
    cipher.clear();
    // Rounded up to whole pieces: 100 bytes with a 64-byte block make (100 + 52) / 53 = 2 pieces,
    // so 128 bytes.
    cipher.reserve((n + piece - 1) / piece * block);
    std::vector<uint8_t> out(block);
    for (size_t at = 0; at < n; at += piece) {
        // The call reads this as the room in the buffer and overwrites it with the length written,
        // so it is set anew for each piece.
        size_t written = block;
        if (EVP_PKEY_encrypt(ctx.get(), out.data(), &written, in.data + at, std::min(piece, n - at)) <= 0 ||
            written != block) {
            ReportFailure("CryptEncrypt");
            return false;
        }
        // The CryptoAPI writes each block least significant byte first.
        cipher.insert(cipher.end(), out.rbegin(), out.rend());
    }
    return true;
}

bool XoCrypto_CryptoAPI_RSA::EncryptWithKey(const CryptoBlock_t& in, CryptoBlock_t& out, const CryptoBlock_t& key)
{
    if (!provider_ || !HasInput(in))
        return false;
    EVP_PKEY* imported = nullptr;
    // A missing or empty key leaves the context null and so ends in the same CryptImportKey report
    // as a blob that cannot be read.
    OSSL_DECODER_CTX* ctx = key.data && key.size > 0
                                ? OSSL_DECODER_CTX_new_for_pkey(&imported, "MSBLOB", nullptr, "RSA",
                                                                EVP_PKEY_PUBLIC_KEY, nullptr, nullptr)
                                : nullptr;
    // The decoder moves the pointer and lowers the size as it reads, so it gets local copies and
    // the caller's block stays unchanged.
    const unsigned char* data = key.data;
    size_t size = key.size > 0 ? static_cast<size_t>(key.size) : 0;
    const bool decoded = ctx && OSSL_DECODER_from_data(ctx, &data, &size) && imported;
    OSSL_DECODER_CTX_free(ctx);
    if (!decoded) {
        EVP_PKEY_free(imported);
        ReportFailure("CryptImportKey");
        return false;
    }
    std::vector<uint8_t> cipher;
    const bool encrypted = EncryptPieces(imported, in, cipher);
    // The imported key belongs to this call and is freed whether or not the encryption worked.
    EVP_PKEY_free(imported);
    return encrypted && Deliver(cipher, cipher.size(), out);
}

bool XoCrypto_CryptoAPI_RSA::Encrypt(const CryptoBlock_t& in, CryptoBlock_t& out)
{
    if (!HasInput(in) || !OwnKey())
        return false;
    std::vector<uint8_t> cipher;
    return EncryptPieces(key_, in, cipher) && Deliver(cipher, cipher.size(), out);
}

bool XoCrypto_CryptoAPI_RSA::DecryptWithKey(const CryptoBlock_t&, CryptoBlock_t&, const CryptoBlock_t&)
{
    zephTypes::DAssert("Not implemented; seems silly");
    return false;
}

bool XoCrypto_CryptoAPI_RSA::Decrypt(const CryptoBlock_t& in, CryptoBlock_t& out)
{
    if (!HasInput(in) || !OwnKey())
        return false;
    const size_t block = BlockSize(key_);
    if (block <= kPadding)
        return false;
    const auto n = static_cast<size_t>(in.size);
    // Rounded up, so a partial last block counts as a whole one: 128 bytes are 2 blocks, and the
    // room needed is 2 * 53 + 11 = 117.
    const size_t blocks = (n + block - 1) / block;
    // The CryptoAPI decrypts in place, so the last block needs a whole
    // block of room: callers size their output by this rule.
    const size_t needed = blocks * (block - kPadding) + kPadding;
    PkeyCtx ctx = PkcsContext(key_, false);
    if (!ctx) {
        ReportFailure("CryptDecrypt");
        return false;
    }
    std::vector<uint8_t> plain;
    plain.reserve(needed);
    std::vector<uint8_t> cipher(block);
    std::vector<uint8_t> piece(block);
    for (size_t at = 0; at < n; at += block) {
        // Less than a block only at the end of an input that is no multiple of the block size;
        // just those bytes are reversed and passed on.
        const size_t size = std::min(block, n - at);
        // Back to the most significant byte first.
        std::reverse_copy(in.data + at, in.data + at + size, cipher.begin());
        size_t written = piece.size();
        if (EVP_PKEY_decrypt(ctx.get(), piece.data(), &written, cipher.data(), size) <= 0) {
            // A wrong key or damaged data: no report, as a peer may send
            // anything.
            ERR_clear_error();
            // Pieces already decrypted are dropped with the local vector, so the caller never gets
            // part of a plain text.
            return false;
        }
        plain.insert(plain.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(written));
    }
    return Deliver(plain, needed, out);
}
