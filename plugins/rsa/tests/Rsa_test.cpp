// The RSA crypto service of zephRSA, loaded as a plug-in and created by class
// name the way the session finds it, with keys and ciphers checked against
// the openssl program: our public key blob read by `openssl rsa`, ciphers of
// `openssl pkeyutl` decrypted by us and ours by it (each block reversed into
// the order OpenSSL uses).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/kernel/CryptoBuffer.h"
#include "core/kernel/XoCrypto.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/StrongPtr.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/TempDir.h"
#include "platform/MessageBox.h"

namespace {

// Initialised before main runs, so the environment is in place when the tests start; the pointer
// itself is not needed.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

using Bytes = std::vector<uint8_t>;

using Block = zeph::CryptoBuffer;

// Test bytes 1, 8, 15 and so on, modulo 256. As 7 is odd, no value returns within 256 bytes, so
// lost, swapped or reversed pieces show in a comparison.
Bytes Sample(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// Each block of B bytes reversed: the CryptoAPI's order and OpenSSL's.
Bytes ReverseBlocks(Bytes b, size_t block)
{
    // A shorter last block is reversed within its own bytes. Doing it twice gives the input back,
    // so one function serves both directions.
    for (size_t at = 0; at < b.size(); at += block)
        std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at),
                     b.begin() + static_cast<std::ptrdiff_t>(std::min(at + block, b.size())));
    return b;
}

class Rsa : public ::testing::Test {
protected:
    // The crypto class can be found by name only once its plug-in is loaded, so this comes before
    // any test of the suite.
    static void SetUpTestSuite() { ASSERT_NE(zeph_LoadPlugIn("zephRSA"), nullptr); }

    void SetUp() override
    {
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        // Emptied before each test, so that a test counting log lines sees only its own.
        zeph::testing::Log().clear();
    }

    // A new crypto object, found as the session finds it: by its class.
    static StrongPtr<XoCrypto> NewCrypto()
    {
        XoBasic* object = zeph_CreateClassByName("XoCrypto_CryptoAPI_RSA");
        // If the class is missing or is no XoCrypto, the expectation fails here, but the caller
        // still gets a null pointer back.
        auto* crypto = zeph_cast<XoCrypto>(object);
        EXPECT_NE(crypto, nullptr);
        return StrongPtr<XoCrypto>(crypto);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const Bytes& bytes) const
    {
        // The temporary stream closes the file at the end of this statement, so the openssl
        // program started next finds all the bytes on disk.
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Read(const std::string& name) const
    {
        // A file that cannot be opened reads as empty, so a missing output shows up in the test's
        // check of the bytes.
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    int OpenSsl(const std::string& arguments) const
    {
        // The command runs inside the temporary folder, so arguments can use bare file names;
        // error output goes to openssl.err there. A program that did not exit normally gives -1,
        // which no test takes for success.
        const int status = std::system(("cd '" + dir_ + "' && openssl " + arguments + " 2>openssl.err").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    zeph::testing::TempDir folder_{"zephrsa"};
    // Initialised from folder_, so it has to stay declared after it.
    const std::string dir_ = folder_.path().string();
};

} // namespace

TEST_F(Rsa, TheClassAsRegistered)
{
    ClassDesc* cd = zeph_FindClassDescByName("XoCrypto_CryptoAPI_RSA");
    ASSERT_NE(cd, nullptr);
    EXPECT_TRUE(cd->IsKindOf(&XoCrypto::_CD));
    // The ID is derived from the class name alone, so renaming the class would change it.
    EXPECT_EQ(cd->GetID(), zeph::ClassId("XoCrypto_CryptoAPI_RSA"));
    EXPECT_EQ(cd->GetBuild(), 2600);
    EXPECT_STREQ(cd->GetBuildDate(), "Tue May 24 14:38:30 2011");
    EXPECT_STREQ(cd->GetDesc().c_str(), "CryptoAPI RSA XoCrypto");
    EXPECT_STREQ(cd->GetProductName(), "zephRSA");
    ASSERT_NE(cd->GetPlugInLib(), nullptr);
}

TEST_F(Rsa, CipherSizesGrowByWholeBlocks)
{
    StrongPtr<XoCrypto> crypto = NewCrypto();
    // With 64-byte blocks a piece holds 64 - 11 = 53 bytes. So 53 bytes still fit one block, 54
    // need two (128), and 107 = 2 * 53 + 1 need three (192). Empty input is refused rather than
    // turned into an empty cipher.
    const struct {
        size_t in;
        int32_t out; // -1: fails
    } cases[] = {{1, 64}, {53, 64}, {54, 128}, {106, 128}, {107, 192}, {0, -1}};
    for (const auto& c : cases) {
        Block in(Sample(c.in));
        Block out;
        EXPECT_EQ(crypto->Encrypt(in, out), c.out >= 0) << c.in;
        if (c.out >= 0) {
            EXPECT_EQ(out.size, c.out) << c.in;
        }
    }
    // A block that was never given bytes, beside the one made from zero bytes above.
    Block none;
    Block out;
    EXPECT_FALSE(crypto->Encrypt(none, out));
}

TEST_F(Rsa, DecryptingTwoBlocksNeedsRoomForOneHundredSeventeen)
{
    StrongPtr<XoCrypto> crypto = NewCrypto();
    // 100 bytes split into pieces of 53 and 47, hence two cipher blocks; Decrypt then asks for 2 *
    // 53 + 11 = 117 bytes of room, though only 100 come out.
    const Bytes plain = Sample(100);
    Block in(plain);
    Block cipher;
    ASSERT_TRUE(crypto->Encrypt(in, cipher));
    ASSERT_EQ(cipher.size, 128);

    // 116 bytes are too few: the block gets new memory.
    Block small(Bytes(116, 0));
    const uint8_t* old = small.data;
    ASSERT_TRUE(crypto->Decrypt(cipher, small));
    // The new memory is allocated before the old is freed, so the two addresses cannot be equal by
    // chance. The old pointer is only compared, never read.
    EXPECT_NE(small.data, old);
    EXPECT_EQ(small.Bytes(), plain);
    // 117 bytes are enough: the block keeps its memory.
    Block room(Bytes(117, 0));
    old = room.data;
    ASSERT_TRUE(crypto->Decrypt(cipher, room));
    EXPECT_EQ(room.data, old);
    EXPECT_EQ(room.Bytes(), plain);
}

TEST_F(Rsa, OnlyTheSameObjectDecrypts)
{
    StrongPtr<XoCrypto> a = NewCrypto();
    StrongPtr<XoCrypto> b = NewCrypto();
    // 60 bytes are more than one piece, so the round trip also covers joining two pieces.
    const Bytes plain = Sample(60);
    Block in(plain);
    Block cipher;
    ASSERT_TRUE(a->Encrypt(in, cipher));
    Block back;
    ASSERT_TRUE(a->Decrypt(cipher, back));
    EXPECT_EQ(back.Bytes(), plain);
    Block other;
    // The second object makes a key pair of its own for this call, and the first object's cipher
    // does not fit it.
    EXPECT_FALSE(b->Decrypt(cipher, other));
    EXPECT_EQ(other.data, nullptr);
}

TEST_F(Rsa, PublicKeyIsACryptoApiBlobThatOpenSslReads)
{
    StrongPtr<XoCrypto> crypto = NewCrypto();
    Block key;
    ASSERT_TRUE(crypto->GetPublicKey(key));
    // 8 bytes of blob header, 12 bytes of RSA header and a 64-byte modulus make 84.
    ASSERT_EQ(key.size, 84);
    // PUBLICKEYBLOB, version 2, CALG_RSA_KEYX, "RSA1", 512 bits.
    const Bytes head = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S', 'A', '1', 0x00, 0x02, 0x00, 0x00};
    // Only the 16 bytes before the public exponent are compared; the modulus differs from key to
    // key.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), key.data));
    // The same key again: made once per object.
    Block again;
    ASSERT_TRUE(crypto->GetPublicKey(again));
    EXPECT_EQ(again.Bytes(), key.Bytes());

    Write("key.blob", key.Bytes());
    ASSERT_EQ(OpenSsl("rsa -pubin -inform MSBLOB -in key.blob -text -noout -out key.txt"), 0);
    const Bytes text = Read("key.txt");
    EXPECT_NE(std::string(text.begin(), text.end()).find("Public-Key: (512 bit)"), std::string::npos);
}

TEST_F(Rsa, CiphersOfOpenSslDecryptWithOurKey)
{
    StrongPtr<XoCrypto> crypto = NewCrypto();
    Block key;
    ASSERT_TRUE(crypto->GetPublicKey(key));
    Write("key.blob", key.Bytes());
    // The blob is turned into PEM, which the pkeyutl call below reads as its public key.
    ASSERT_EQ(OpenSsl("rsa -pubin -inform MSBLOB -in key.blob -pubout -out key.pem"), 0);
    // 53 bytes are the most one 64-byte block can carry, and pkeyutl encrypts a single block.
    const Bytes plain = Sample(53);
    Write("plain", plain);
    ASSERT_EQ(OpenSsl("pkeyutl -encrypt -pubin -inkey key.pem -in plain -out cipher"), 0);
    const Bytes cipher = Read("cipher");
    ASSERT_EQ(cipher.size(), 64u);

    Block in(ReverseBlocks(cipher, 64));
    Block out;
    ASSERT_TRUE(crypto->Decrypt(in, out));
    EXPECT_EQ(out.Bytes(), plain);
    // In OpenSSL's own order the block is not ours.
    Block unreversed(cipher);
    Block wrong;
    EXPECT_FALSE(crypto->Decrypt(unreversed, wrong));
}

TEST_F(Rsa, OurCiphersDecryptWithOpenSsl)
{
    // The private key stays with the openssl program, so our side has only the public blob to work
    // with and the program alone can undo the cipher.
    ASSERT_EQ(OpenSsl("genrsa -out private.pem 512"), 0);
    ASSERT_EQ(OpenSsl("rsa -in private.pem -pubout -outform MSBLOB -out public.blob"), 0);
    StrongPtr<XoCrypto> crypto = NewCrypto();
    Block key(Read("public.blob"));
    const Bytes plain = Sample(100); // two pieces: 53 and 47 bytes
    Block in(plain);
    Block out;
    ASSERT_TRUE(crypto->EncryptWithKey(in, out, key));
    ASSERT_EQ(out.size, 128);
    const Bytes cipher = ReverseBlocks(out.Bytes(), 64);
    Bytes decrypted;
    // One run of pkeyutl decrypts one block, so the 128 bytes go in as 0 to 63 and 64 to 127, and
    // the plain pieces are joined in that order.
    for (int i = 0; i < 2; ++i) {
        Write("block", Bytes(cipher.begin() + 64 * i, cipher.begin() + 64 * (i + 1)));
        ASSERT_EQ(OpenSsl("pkeyutl -decrypt -inkey private.pem -in block -out piece"), 0);
        const Bytes piece = Read("piece");
        decrypted.insert(decrypted.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(decrypted, plain);
}

TEST_F(Rsa, AKeyBlockThatIsNoKeyIsReported)
{
    StrongPtr<XoCrypto> crypto = NewCrypto();
    Block in(Sample(10));
    Block out;
    // As long as a real 512-bit blob, so it is the content that gets it refused, not the length.
    Block garbage(Bytes(84, 0x41));
    EXPECT_FALSE(crypto->EncryptWithKey(in, out, garbage));
    Block empty;
    EXPECT_FALSE(crypto->EncryptWithKey(in, out, empty));
    EXPECT_EQ(out.data, nullptr);
    // One report for each of the two refused keys; the empty one is reported too.
    ASSERT_EQ(zeph::testing::Log().size(), 2u);
    EXPECT_EQ(zeph::testing::Log()[0].rfind("CryptImportKey failed with 0x", 0), 0u) << zeph::testing::Log()[0];
    // The code is always printed with eight hexadecimal digits, padded with zeros, so the length
    // of the line is fixed.
    EXPECT_EQ(zeph::testing::Log()[0].size(), std::string("CryptImportKey failed with 0x").size() + 8);
}

TEST_F(Rsa, DecryptWithKeyIsNotOffered)
{
    StrongPtr<XoCrypto> crypto = NewCrypto();
    Block key;
    ASSERT_TRUE(crypto->GetPublicKey(key));
    Block in(Sample(64));
    Block out;
    // Made before the call, so that the assertion's message box is caught and can be checked
    // afterwards.
    zeph::platform::MessageBoxCapture boxes;
    EXPECT_FALSE(crypto->DecryptWithKey(in, out, key));
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Not implemented; seems silly");
    EXPECT_EQ(shown[0].title, "zeph Assertion in zephRSA");
}
