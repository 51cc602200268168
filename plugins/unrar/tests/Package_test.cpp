// The RAR package: listing, searching and opening entries by name in both
// formats, the temporary file behind an opened entry, and what damaged,
// encrypted and hostile archives get. Every fixture is also read by lsar.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "UnrarTestSupport.h"
#include "core/stream/DFile.h"
#include "core/object/DProperty.h"
#include "core/kernel/Zeph.h"
#include "core/stream/XoFileManager.h"

using namespace unrartest;

namespace {

// The order matters: search handles are the position plus one, so a.jpg answers 1, c.jpg 3 and the
// last entry 7.
const std::vector<Entry> kAssets = {
    {"a.jpg", "JPEG-A"},
    {"b.png", "PNG-B"},
    {"c.jpg", "JPEG-CC"},
    {"house.tre", Pattern(3000)},
    {"models", "", true},
    {"models/inner.tre", "INNER"},
    {"\xC3\x84pfel.TGA", "APPLES"}, // "Äpfel.TGA"
};

// Asks for 16 bytes more than the reported size, so a file longer than it claims shows up as a
// longer string. A failed read, which is negative, is clamped to 0 and gives an empty string.
std::string Contents(DFile& file, int32_t size)
{
    std::string out(static_cast<size_t>(size) + 16, '\0');
    out.resize(static_cast<size_t>(std::max(file.Read(out.data(), static_cast<int32_t>(out.size())), 0)));
    return out;
}

class Package : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override { ClearLog(); }
    TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Formats, Package, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param == Format::Rar4 ? "Rar4" : "Rar5"; });

} // namespace

// Checks the test writer against an independent reader. Without it, a mistake shared by the writer
// and the plug-in would go unnoticed in the other tests.
TEST_P(Package, FixturesReadAlikeByLsar)
{
    const std::string path = WriteArchive(dir_ / "assets.rar", GetParam(), kAssets);
    // lsar marks a folder with a trailing slash; the package's own search below lists the same
    // entry as "models".
    EXPECT_EQ(LsarNames(path),
              (std::vector<std::string>{"a.jpg", "b.png", "c.jpg", "house.tre", "models/", "models/inner.tre",
                                        "\xC3\x84pfel.TGA"}));
    EXPECT_TRUE(LsarTestPasses(path)) << "lsar finds a checksum wrong";
}

TEST_P(Package, SearchesAndOpensEntriesAtTheRoot)
{
    const std::string path = WriteArchive(dir_ / "assets.rar", GetParam(), kAssets);
    StrongPtr<XoPackageFile> package = NewPackage();
    ASSERT_TRUE(package->Open(path.c_str()));
    EXPECT_TRUE(package->IsOpen());
    // The object carries the archive's path as its name while open; Close adds the suffix checked
    // at the end of this test.
    EXPECT_STREQ(package->GetName(), path.c_str());
    package->CreateProperties();
    DProperty* rar_file = package->GetPropertyByName("RarFile");
    ASSERT_NE(rar_file, nullptr);
    EXPECT_STREQ(rar_file->ToString().c_str(), path.c_str());
    EXPECT_FALSE(package->SetProperty("RarFile", "other.rar")) << "RarFile is read-only";

    // Searches: the handle is where the next search starts.
    DFindFile record;
    int32_t size = -1;
    // a.jpg is at index 0, so the handle is 1. The next search starts there, passes b.png and
    // finds c.jpg at index 2, giving 3; from 3 on no name matches, hence -1.
    EXPECT_EQ(package->FindFirst("*.jpg", record, &size), 1);
    EXPECT_STREQ(record.name.c_str(), "a.jpg");
    EXPECT_EQ(size, 6);
    EXPECT_EQ(package->FindNext(1, "*.jpg", record, &size), 3);
    EXPECT_STREQ(record.name.c_str(), "c.jpg");
    EXPECT_EQ(package->FindNext(3, "*.jpg", record, &size), -1);
    // What is left of the pattern is "?.PNG", which matches b.png at index 1 without regard to
    // case. The null size shows that a caller may leave it out.
    EXPECT_EQ(package->FindFirst("textures\\?.PNG", record, nullptr), 2) << "the pattern's folder is dropped";
    std::vector<std::string> all;
    for (int32_t at = package->FindFirst("*", record, nullptr); at >= 0; at = package->FindNext(at, "*", record, nullptr))
        all.push_back(record.name.c_str());
    EXPECT_EQ(all, (std::vector<std::string>{"a.jpg", "b.png", "c.jpg", "house.tre", "models", "models/inner.tre",
                                             "\xC3\xA4pfel.tga"}))
        << "names are kept lower-cased, beyond ASCII too";
    // The first letter takes two bytes in UTF-8, so a match byte by byte would fail here.
    EXPECT_EQ(package->FindFirst("?PFEL.*", record, nullptr), 7) << "\"?\" is one character, not one byte";

    // Only the file part of a name counts, compared with the whole stored name.
    std::unique_ptr<DFile> house = package->OpenFile("models\\House.TRE", &size);
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(size, 3000);
    // The right contents prove that the folder and the case of the given name were both ignored.
    EXPECT_EQ(Contents(*house, size), Pattern(3000));
    std::unique_ptr<DFile> apples = package->OpenFile("textures/\xC3\xA4PFEL.tga", &size);
    ASSERT_NE(apples, nullptr);
    EXPECT_EQ(Contents(*apples, size), "APPLES");
    // Cut to the file part, each of these is "inner.tre", which never equals the stored
    // "models/inner.tre", although the search above lists that entry.
    for (const char* name : {"models/inner.tre", "models\\inner.tre", "inner.tre", "MODELS/INNER.TRE"}) {
        EXPECT_EQ(package->OpenFile(name, nullptr), nullptr) << name;
        EXPECT_EQ(package->OpenStream(name), nullptr) << name;
    }
    EXPECT_EQ(package->OpenFile("missing.tre", nullptr), nullptr);
    EXPECT_TRUE(Log().empty()) << "names that are not there are no error:\n" << LogText();

    package->Close();
    EXPECT_FALSE(package->IsOpen());
    EXPECT_EQ(std::string(package->GetName()), path + " [Closed]");
    // Closing empties the list, so a search on a closed package finds nothing instead of old
    // entries.
    EXPECT_EQ(package->FindFirst("*", record, nullptr), -1);
}

// Follows the temporary file from its making to its removal: it appears with OpenFile, is readable
// by its owner alone, and goes when the DFile is destroyed.
TEST_P(Package, OpenedEntryLivesInATemporaryFileOfItsOwn)
{
    const std::string path = WriteArchive(dir_ / "assets.rar", GetParam(), kAssets);
    StrongPtr<XoPackageFile> package = NewPackage();
    ASSERT_TRUE(package->Open(path.c_str()));
    TempDir temp;
    // Must stand before OpenFile, so that the file is made in this otherwise empty folder and can
    // be counted.
    TempFolder in_temp(temp.path().string());
    std::unique_ptr<DFile> file = package->OpenFile("c.jpg", nullptr);
    ASSERT_NE(file, nullptr);
    const std::vector<std::string> made = FilesWithPrefix(temp.path().string(), "ZEPH");
    ASSERT_EQ(made.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(made[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "nobody else reads what was unpacked";
    EXPECT_EQ(Contents(*file, 7), "JPEG-CC");
    file.reset();
    EXPECT_TRUE(FilesWithPrefix(temp.path().string(), "ZEPH").empty()) << "the file goes with its object";
}

// One package object goes through all four failures, so a failed Open must leave it closed and fit
// for the next try. The last path is a folder, not a file.
TEST_P(Package, ArchivesWithoutEntriesOrNotRarDoNotOpen)
{
    StrongPtr<XoPackageFile> package = NewPackage();
    const std::string empty = WriteArchive(dir_ / "empty.rar", GetParam(), {});
    WriteFile(dir_ / "text.rar", "just text, no archive");
    for (const std::string& path : {empty, dir_ / "text.rar", dir_ / "missing.rar", dir_.path().string()}) {
        EXPECT_FALSE(package->Open(path.c_str())) << path;
        EXPECT_FALSE(package->IsOpen());
    }
}

TEST_P(Package, EntryCutShortLeavesNoFile)
{
    const std::string path = dir_ / "cut.rar";
    // The contents are stored at full length, so cutting 50000 bytes from the end lands inside the
    // data of big.tre: both headers and a.jpg stay whole.
    std::vector<uint8_t> bytes = rartest::RarWriter::Write(GetParam(), {{"a.jpg", "A"}, {"big.tre", Pattern(100000)}});
    bytes.resize(bytes.size() - 50000); // a download that stopped half-way
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    StrongPtr<XoPackageFile> package = NewPackage();
    ASSERT_TRUE(package->Open(path.c_str())) << "the entries before the damage are listed";
    TempDir temp;
    TempFolder in_temp(temp.path().string());
    int32_t size = 0;
    EXPECT_EQ(package->OpenFile("big.tre", &size), nullptr);
    // Asked a second time, the package answers from the refusal it kept, so the log still holds
    // one message.
    EXPECT_EQ(package->OpenFile("big.tre", &size), nullptr);
    EXPECT_EQ(LogCount("Error in file: big.tre"), 1) << "reported once\n" << LogText();
    // What was unpacked before the damage showed must not stay behind as a file.
    EXPECT_TRUE(FilesWithPrefix(temp.path().string(), "ZEPH").empty());
    // The stream opens (the header is whole) and finds the damage reading.
    std::unique_ptr<XoFileStreamReader> stream = package->OpenStream("big.tre");
    ASSERT_NE(stream, nullptr);
    // The refusal kept by OpenFile does not hold back OpenStream: the stream hands out what it can
    // read and reports the damage itself, which brings the count to two.
    EXPECT_LT(ReadRest(*stream).size(), 100000u);
    EXPECT_EQ(LogCount("Error in file: big.tre"), 2) << LogText();
    // Refusals are kept per entry, so big.tre does not bar a.jpg.
    ASSERT_NE(package->OpenFile("a.jpg", nullptr), nullptr) << "the entries before the damage still open";
}

namespace {

// An archive of our writer with a plain entry and an encrypted one.
std::string WriteLocked(const std::string& path, Format format, const rartest::Options& options)
{
    // secret.tre stands third, so a search answers 3 for it. open.txt stays unencrypted to show
    // that a refusal of the other entry leaves it alone.
    const std::vector<uint8_t> bytes = rartest::RarWriter::Write(
        format, {{"open.txt", "plain"}, {"models", "", true}, {"secret.tre", Pattern(70000, 7), false, true}}, options);
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// Encrypted headers hide the names too, so such an archive cannot even be listed without the
// password. keyed_crc tells whether the stored checksums depend on the password or are those of
// the plain contents.
struct LockedCase {
    const char* what;
    bool encrypted_headers;
    bool keyed_crc;
};
const LockedCase kLocked[] = {
    {"entries", false, true},
    {"entries, plain checksums", false, false},
    {"headers too", true, true},
};

// The default is the password the package uses when the file service was given no other; a test of
// wrong passwords passes its own.
rartest::Options LockedOptions(const LockedCase& c, const std::string& password = "mqz5081")
{
    rartest::Options options;
    options.password = password;
    options.encrypted_headers = c.encrypted_headers;
    options.keyed_crc = c.keyed_crc;
    return options;
}

} // namespace

TEST_P(Package, EncryptedArchivesOpenWithTheDefaultPassword)
{
    for (const LockedCase& c : kLocked) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, because the case ends by demanding an empty log.
        ClearLog();
        const std::string path = WriteLocked(dir_ / "locked.rar", GetParam(), LockedOptions(c));
        StrongPtr<XoPackageFile> package = NewPackage();
        ASSERT_TRUE(package->Open(path.c_str()));
        DFindFile record;
        EXPECT_EQ(package->FindFirst("secret.tre", record, nullptr), 3);
        int32_t size = 0;
        std::unique_ptr<DFile> file = package->OpenFile("secret.tre", &size);
        ASSERT_NE(file, nullptr) << LogText();
        EXPECT_EQ(size, 70000);
        // Compared inside EXPECT_TRUE, so that a failure does not print 70000 bytes twice.
        EXPECT_TRUE(Contents(*file, size) == Pattern(70000, 7)) << "decrypted bytes differ";
        std::unique_ptr<XoFileStreamReader> stream = package->OpenStream("secret.tre");
        ASSERT_NE(stream, nullptr) << LogText();
        // Forward over a chunk, back, and on to the end.
        std::string head(30000, '\0');
        ASSERT_EQ(stream->ReadBlock(head.data(), 30000), 30000);
        // From 30000 back by 20000 is 10000, so the rest must be the pattern from byte 10000 on,
        // 60000 bytes. Going back in encrypted data needs the decryption to be right again at the
        // new position.
        ASSERT_TRUE(stream->SeekBy(-20000));
        EXPECT_TRUE(ReadRest(*stream) == Pattern(70000, 7).substr(10000)) << "the stream's bytes differ";
        EXPECT_NE(package->OpenFile("open.txt", nullptr), nullptr);
        const std::string out = dir_ / "out";
        // The cases share this folder; a secret.tre left by the case before would satisfy the
        // check even if this extraction wrote nothing.
        std::filesystem::remove_all(out);
        EXPECT_TRUE(package->ExtractAll(out.c_str())) << LogText();
        EXPECT_TRUE(ReadFile(out + "/secret.tre") == Pattern(70000, 7));
        EXPECT_TRUE(Log().empty()) << LogText();
    }
}

// Encrypted headers stop the package at Open. With plain headers the listing works, and the
// refusal comes only when the locked entry is asked for.
TEST_P(Package, WrongPasswordServesNothing)
{
    for (const LockedCase& c : kLocked) {
        SCOPED_TRACE(c.what);
        ClearLog();
        const std::string path = WriteLocked(dir_ / "wrong.rar", GetParam(), LockedOptions(c, "not the one"));
        StrongPtr<XoPackageFile> package = NewPackage();
        if (c.encrypted_headers) {
            // Nothing can be listed: the package does not open.
            EXPECT_FALSE(package->Open(path.c_str()));
            EXPECT_EQ(UnrarStreamFirstEntry(path), "") << "the stream reads nothing";
            // One message for both attempts, the package's and the stream's, together.
            EXPECT_EQ(LogCount("RAR ReadHeader failed: "), 1) << LogText();
            continue;
        }
        ASSERT_TRUE(package->Open(path.c_str()));
        TempDir temp;
        TempFolder in_temp(temp.path().string());
        EXPECT_EQ(package->OpenFile("secret.tre", nullptr), nullptr);
        EXPECT_EQ(LogCount("Error in file: secret.tre"), 1) << LogText();
        // Neither encrypted nor wrongly decrypted bytes may be left in the temporary folder.
        EXPECT_TRUE(FilesWithPrefix(temp.path().string(), "ZEPH").empty());
        // RAR 5 says no at once (the stream opens and reads nothing); RAR 4
        // has no check value: the stream checks the entry before it opens.
        std::unique_ptr<XoFileStreamReader> stream = package->OpenStream("secret.tre");
        if (stream) {
            EXPECT_EQ(ReadRest(*stream), "");
        }
        // A null stream is right for RAR 4 alone; RAR 5 must give a stream, which then reads as
        // empty.
        EXPECT_EQ(stream == nullptr, GetParam() == Format::Rar4);
        // One message comes from OpenFile and one from the stream, whichever way the format makes
        // it fail.
        EXPECT_EQ(LogCount("Error in file: secret.tre"), 2) << LogText();
        EXPECT_NE(package->OpenFile("open.txt", nullptr), nullptr) << "the plain entry still opens";
        // One entry that cannot be decrypted makes the whole extraction fail, even though open.txt
        // is readable.
        EXPECT_FALSE(package->ExtractAll((dir_ / "wrong-out").c_str()));
    }
}

namespace {

// The file service's package password while it lives; the default after
// (the service cannot forget one).
class PackagePasswordGiven {
public:
    explicit PackagePasswordGiven(const std::string& password) { Set(password); }
    // The password belongs to the file service, which outlives the test, so it has to be put back
    // or later tests would run with this one.
    ~PackagePasswordGiven() { Set("mqz5081"); }

private:
    // A function of its own because ASSERT macros return from the function they stand in and
    // cannot be used in a constructor or destructor.
    static void Set(const std::string& password)
    {
        auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD));
        ASSERT_NE(files, nullptr);
        // The block's size counts bytes, not characters: a password of 30 non-ASCII characters
        // passes its full UTF-8 length. The cast is needed because the block holds a pointer to
        // non-const bytes.
        ASSERT_TRUE(files->SetPackagePassword(
            CryptoBlock_t{static_cast<int32_t>(password.size()),
                          reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()))},
            nullptr));
    }
};

// Text of `count` characters made of the pieces in turn.
std::string Repeated(const std::vector<std::string>& pieces, size_t count)
{
    // Counts pieces, hence characters, not bytes. Fifty from the five wide pieces are ten rounds
    // of 2 + 2 + 3 + 3 + 1 = 11 bytes, or 110 bytes, which stays under the 127 that node-unrar-js
    // passes on.
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += pieces[i % pieces.size()];
    return out;
}

} // namespace

// RAR 3.x's key derivation changes its own input for passwords of 29
// characters and more; RAR takes 127 characters of a password at most. The
// RAR library (node-unrar-js) reads what our writer makes with such
// passwords, and so does the plug-in. (node-unrar-js passes at most 127
// bytes of UTF-8 on to the library, which bounds the non-ASCII cases.)
TEST_P(Package, LongAndNonAsciiPasswordsReadAsTheRarLibraryReadsThem)
{
    const std::vector<std::string> ascii = {"a", "B", "3", " ", "x", "%", "Q"};
    const std::vector<std::string> wide = {"\xC3\xA4", "\xC3\x9F", "\xE2\x82\xAC", "\xE4\xB8\xAD", "k"}; // ä ß € 中 k
    // The lengths lie on both sides of the two limits, 28 and 29 for the derivation, 127 and 140
    // for the cut. In the 140 case the two passwords differ: the archive is made with the first
    // 127 characters and must open with all 140.
    const struct {
        const char* what;
        std::string password; // typed
        std::string written;  // what the archive was made with
    } cases[] = {
        {"28 characters", Repeated(ascii, 28), Repeated(ascii, 28)},
        {"29 characters", Repeated(ascii, 29), Repeated(ascii, 29)},
        {"31 characters", Repeated(ascii, 31), Repeated(ascii, 31)},
        {"60 characters", Repeated(ascii, 60), Repeated(ascii, 60)},
        {"127 characters", Repeated(ascii, 127), Repeated(ascii, 127)},
        {"140 characters are their first 127", Repeated(ascii, 140), Repeated(ascii, 127)},
        {"30 non-ASCII", Repeated(wide, 30), Repeated(wide, 30)},
        {"50 non-ASCII", Repeated(wide, 50), Repeated(wide, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        rartest::Options options;
        options.password = c.written;
        // With the headers encrypted too, a wrongly derived key already fails at Open.
        options.encrypted_headers = true;
        const std::string path = WriteLocked(dir_ / "long.rar", GetParam(), options);
        const std::vector<std::string> listing = UnrarJsListing(path, c.password);
        // A failure of node-unrar-js shows as another number of lines, the first of which is
        // printed to tell why.
        ASSERT_EQ(listing.size(), 3u) << "node-unrar-js: " << (listing.empty() ? "" : listing[0]);
        EXPECT_EQ(listing[2], "secret.tre 70000 " + Crc32Hex(Pattern(70000, 7)));

        // Has to be given before Open, which needs the password to read the headers.
        PackagePasswordGiven given(c.password);
        StrongPtr<XoPackageFile> package = NewPackage();
        ASSERT_TRUE(package->Open(path.c_str())) << LogText();
        std::unique_ptr<DFile> file = package->OpenFile("secret.tre", nullptr);
        ASSERT_NE(file, nullptr) << LogText();
        EXPECT_TRUE(Contents(*file, 70000) == Pattern(70000, 7)) << "decrypted bytes differ";
    }
}

// An entry refused for the password is refused once per password: asked
// again it says nothing more, and the password typed at the prompt opens
// it in the package already open.
TEST_P(Package, ARefusedEntryOpensWhenTheRightPasswordComes)
{
    // The case with plain headers is needed: the package must open and list the entry while the
    // password is still wrong.
    const std::string path = WriteLocked(dir_ / "later.rar", GetParam(), LockedOptions(kLocked[0], "given later"));
    StrongPtr<XoPackageFile> package = NewPackage();
    ASSERT_TRUE(package->Open(path.c_str()));
    EXPECT_EQ(package->OpenFile("secret.tre", nullptr), nullptr);
    EXPECT_EQ(package->OpenFile("secret.tre", nullptr), nullptr);
    EXPECT_EQ(LogCount("Error in file: secret.tre"), 1) << LogText();
    // The refusal was kept together with the password of that time. With another one it no longer
    // counts, so the entry is tried again without the package being opened anew.
    PackagePasswordGiven given("given later");
    std::unique_ptr<DFile> file = package->OpenFile("secret.tre", nullptr);
    ASSERT_NE(file, nullptr) << LogText();
    EXPECT_TRUE(Contents(*file, 70000) == Pattern(70000, 7));
}

// Too costly a derivation is refused with a message of its own, not treated as a wrong password or
// as damage.
TEST(PackageRar5, EncryptionThatCannotBeReadIsRefused)
{
    // More than 2^24 rounds of the key derivation: refused before any round.
    TempDir dir;
    rartest::Options options;
    options.kdf_log = 1;
    // The writer encrypts with 2^1 rounds, which is quick, but stores 40 as the logarithm. A
    // reader that believed it would go through 2^40 rounds and the test would hang.
    options.stored_kdf_log = 40;
    WriteLocked(dir / "hostile.rar", Format::Rar5, options);
    ClearLog();
    StrongPtr<XoPackageFile> package = NewPackage();
    // The names are not encrypted here, so the archive opens and the refusal waits for OpenFile.
    ASSERT_TRUE(package->Open((dir / "hostile.rar").c_str()));
    EXPECT_EQ(package->OpenFile("secret.tre", nullptr), nullptr);
    EXPECT_EQ(LogCount("Encrypted entries are not supported: secret.tre"), 1) << LogText();
    options.encrypted_headers = true;
    WriteLocked(dir / "headers.rar", Format::Rar5, options);
    ClearLog();
    EXPECT_FALSE(package->Open((dir / "headers.rar").c_str()));
    // With encrypted headers no entry name is known, so the message names the archive.
    EXPECT_EQ(LogCount("Encrypted entries are not supported: " + (dir / "headers.rar")), 1) << LogText();
}

// Proves the encrypted fixtures with programs that share no code with the writer, so the tests
// above do not rest on the writer and the plug-in agreeing with each other.
TEST_P(Package, EncryptedFixturesReadByUnrarJsAndUnar)
{
    for (const LockedCase& c : kLocked) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteLocked(dir_ / "oracle.rar", GetParam(), LockedOptions(c));
        const std::vector<std::string> listing = UnrarJsListing(path, "mqz5081");
        ASSERT_EQ(listing.size(), 3u) << "node-unrar-js: " << (listing.empty() ? "" : listing[0]);
        EXPECT_EQ(listing[0], "open.txt 5 " + Crc32Hex("plain"));
        EXPECT_EQ(listing[2], "secret.tre 70000 " + Crc32Hex(Pattern(70000, 7)));
        // A wrong password still lists the three names when the headers are plain; with encrypted
        // headers a single line comes back.
        EXPECT_EQ(UnrarJsListing(path, "wrong").size(), c.encrypted_headers ? 1u : 3u);
        // unar (1.10) reads our RAR 5 encrypted entries; it does not read
        // RAR 4 stored encrypted entries nor encrypted headers, which
        // node-unrar-js (the RAR library itself) reads above.
        if (GetParam() == Format::Rar5 && !c.encrypted_headers) {
            // The E among lsar's flags marks an encrypted entry.
            EXPECT_EQ(LsarFlags(path, "secret.tre"), "---E-");
            EXPECT_TRUE(UnarExtracts(path, "mqz5081", "secret.tre") == Pattern(70000, 7));
        }
    }
}

TEST_P(Package, ExtractAllStaysInsideTheFolder)
{
    StrongPtr<XoPackageFile> package = NewPackage();
    const std::string good = WriteArchive(dir_ / "good.rar", GetParam(), kAssets);
    ASSERT_TRUE(package->Open(good.c_str()));
    EXPECT_TRUE(package->ExtractAll((dir_ / "out").c_str()));
    EXPECT_EQ(ReadFile(dir_ / "out/house.tre"), Pattern(3000));
    // Unlike OpenFile, the extraction serves entries in folders and makes the folders they need.
    EXPECT_EQ(ReadFile(dir_ / "out/models/inner.tre"), "INNER");

    // Each archive tries one way out of the folder after a harmless entry.
    const std::string outside = dir_ / "outside";
    // The target folder must exist: otherwise an escaping write would fail for want of it, and the
    // test would pass for the wrong reason.
    std::filesystem::create_directories(outside);
    // All three names lead to outside/x.txt. In the second, "sub/.." cancels out and the next ".."
    // leaves the folder, so looking at the start of a name is not enough.
    const std::vector<std::pair<std::string, std::vector<Entry>>> hostile = {
        {"dotdot", {{"ok.txt", "ok"}, {"../outside/x.txt", "escaped"}}},
        {"deep dotdot", {{"ok.txt", "ok"}, {"sub/../../outside/x.txt", "escaped"}}},
        {"absolute", {{"ok.txt", "ok"}, {outside + "/x.txt", "escaped"}}},
    };
    for (const auto& [what, entries] : hostile) {
        SCOPED_TRACE(what);
        ClearLog();
        const std::string folder = dir_ / ("in-" + what);
        // The package is still open on the archive before; Open replaces it without a Close in
        // between.
        ASSERT_TRUE(package->Open(WriteArchive(dir_ / "hostile.rar", GetParam(), entries).c_str()));
        EXPECT_FALSE(package->ExtractAll(folder.c_str()));
        EXPECT_EQ(LogCount("Extraction stopped with errorcode "), 1) << LogText();
        EXPECT_FALSE(std::filesystem::exists(outside + "/x.txt")) << "written outside the folder";
        // Entries are written in the archive's order, so the harmless one before the refusal
        // stays.
        EXPECT_EQ(ReadFile(folder + "/ok.txt"), "ok");
    }
}

TEST_P(Package, ExtractAllMakesNoLinksAndSaysSoForEach)
{
    const std::string outside = dir_ / "outside";
    std::filesystem::create_directories(outside);
    WriteFile(outside + "/secret.txt", "SECRET");
    // Three links come first, then two entries whose paths run through the names of the first two.
    // If a link were made, those entries would be written outside the folder.
    const std::vector<Entry> entries = {
        {"ok.txt", "ok"},
        {"absolute", "", false, false, outside},
        {"up", "", false, false, "../outside"},
        {"inside", "", false, false, "ok.txt"},
        {"absolute/x.txt", "not through the link"},
        {"up/secret.txt", "not over the secret"},
    };
    StrongPtr<XoPackageFile> package = NewPackage();
    ASSERT_TRUE(package->Open(WriteArchive(dir_ / "links.rar", GetParam(), entries).c_str()));
    ClearLog();
    const std::string folder = dir_ / "out";
    // Links left out are reported but are no failure, unlike names that lead outside.
    EXPECT_TRUE(package->ExtractAll(folder.c_str())) << LogText();
    for (const char* link : {"absolute", "up", "inside"})
        EXPECT_EQ(LogCount(std::string("Link not extracted: ") + link), 1) << LogText();
    EXPECT_EQ(LogCount("Link not extracted: "), 3);
    // The iterator does not follow links by default, so a link would show up here as one instead
    // of being walked through.
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_FALSE(item.is_symlink()) << item.path();
    EXPECT_EQ(ReadFile(folder + "/ok.txt"), "ok");
    // As the link was not made, "absolute" became an ordinary folder and holds the entry.
    EXPECT_EQ(ReadFile(folder + "/absolute/x.txt"), "not through the link");
    EXPECT_EQ(ReadFile(outside + "/secret.txt"), "SECRET");
    EXPECT_FALSE(std::filesystem::exists(outside + "/x.txt"));
}

// The size of what is left of a failed extraction: the files' own sizes
// and the blocks they hold (a sparse file claims much, holds little).
std::pair<uintmax_t, uintmax_t> FolderSize(const std::string& folder)
{
    // st_blocks counts units of 512 bytes whatever the file system's block size, which gives the
    // space really held apart from the length claimed by st_size.
    uintmax_t claimed = 0, held = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (item.is_regular_file() && ::stat(item.path().c_str(), &info) == 0) {
            claimed += static_cast<uintmax_t>(info.st_size);
            held += static_cast<uintmax_t>(info.st_blocks) * 512;
        }
    }
    return {claimed, held};
}

TEST_P(Package, AFailedExtractionRemovesWhatTheFailedEntryWrote)
{
    // The entry carries 5000 bytes while its header claims far more. Setting the file to the
    // claimed size first would leave a huge sparse file behind if the failure were not cleaned up.
    Entry liar{"big.bin", Pattern(5000, 7)};
    // RAR 5 claims 1 TiB, RAR 4 (32-bit sizes) 2 GiB.
    liar.claimed = GetParam() == Format::Rar5 ? (int64_t{1} << 40) : (int64_t{1} << 31);
    const std::vector<uint8_t> lying = rartest::RarWriter::Write(GetParam(), {{"ok.txt", "ok"}, liar});
    std::vector<uint8_t> cut = rartest::RarWriter::Write(GetParam(), {{"ok.txt", "ok"}, {"big.bin", Pattern(5000, 7)}});
    cut.resize(cut.size() - 2000); // the entry's data ends half-way
    const struct {
        const char* what;
        const std::vector<uint8_t>& bytes;
    } cases[] = {{"a size larger than the data", lying}, {"a cut entry", cut}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = dir_ / "failing.rar";
        WriteFile(archive, std::string(c.bytes.begin(), c.bytes.end()));
        StrongPtr<XoPackageFile> package = NewPackage();
        ASSERT_TRUE(package->Open(archive.c_str()));
        ClearLog();
        // The address tells the first case from the second, so each extracts into a folder of its
        // own and cannot see the other's leftovers.
        const std::string folder = dir_ / (std::string("out-") + (&c == cases ? "lying" : "cut"));
        EXPECT_FALSE(package->ExtractAll(folder.c_str()));
        EXPECT_EQ(LogCount("Extraction stopped with errorcode "), 1) << LogText();
        EXPECT_EQ(ReadFile(folder + "/ok.txt"), "ok") << "the entries before stay";
        EXPECT_FALSE(std::filesystem::exists(folder + "/big.bin"));
        const auto [claimed, held] = FolderSize(folder);
        // The two bytes are the contents of ok.txt; one byte of big.bin left behind would raise
        // the sum.
        EXPECT_EQ(claimed, 2u) << "only ok.txt is left";
        // Leaves room for the file system to round two bytes up to whole blocks.
        EXPECT_LT(held, 64u * 1024) << claimed;
    }
}

// Open takes a list that breaks off in a header as far as it goes, but the extraction must not
// pass it off as complete.
TEST_P(Package, ACutHeaderIsAFailedExtraction)
{
    std::vector<uint8_t> bytes =
        rartest::RarWriter::Write(GetParam(), {{"first.txt", "FIRST"}, {"second-entry.txt", "SECOND"}});
    const std::string text(bytes.begin(), bytes.end());
    // The name is stored as plain text in both formats, so its place in the bytes shows where the
    // second header lies.
    const size_t second = text.find("second-entry.txt");
    ASSERT_NE(second, std::string::npos);
    // Keeps "seco" of the name, so the second header begins but cannot be read to its end.
    bytes.resize(second + 4); // the download stopped inside the second header
    const std::string archive = dir_ / "cut-header.rar";
    WriteFile(archive, std::string(bytes.begin(), bytes.end()));
    StrongPtr<XoPackageFile> package = NewPackage();
    ASSERT_TRUE(package->Open(archive.c_str())) << "the first entry is listed";
    ClearLog();
    EXPECT_FALSE(package->ExtractAll((dir_ / "out").c_str()));
    EXPECT_EQ(LogCount("Extraction stopped with errorcode 12"), 1) << LogText();
    EXPECT_EQ(ReadFile(dir_ / "out/first.txt"), "FIRST");
}

TEST_P(Package, LongNamesAreCutToTheirRecordAtACharacter)
{
    // 304 bytes long: the record keeps the first 255, all of them "n", and the extension is lost.
    const std::string long_name = std::string(300, 'n') + ".tre";
    // Cutting at 255 bytes would keep half of the two-byte letter, so the cut moves back to 254.
    const std::string wide_name = std::string(254, 'w') + "\xC3\x84.tre"; // the 255th byte is inside "Ä"
    const std::string path = WriteArchive(dir_ / "long.rar", GetParam(), {{long_name, "LONG"}, {wide_name, "WIDE"}});
    StrongPtr<XoPackageFile> package = NewPackage();
    ASSERT_TRUE(package->Open(path.c_str()));
    DFindFile record;
    // The pattern cannot ask for ".tre", since the cut name no longer ends in it.
    ASSERT_EQ(package->FindFirst("n*", record, nullptr), 1);
    EXPECT_EQ(std::string(record.name.c_str()), std::string(255, 'n'));
    // A name a search gave opens its entry.
    std::unique_ptr<DFile> file = package->OpenFile(record.name.c_str(), nullptr);
    // The name given has 255 bytes and the entry's own 304, so the lookup has to go by the cut
    // form, or a search would give names that cannot be opened.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Contents(*file, 4), "LONG");
    ASSERT_EQ(package->FindFirst("w*", record, nullptr), 2);
    EXPECT_EQ(std::string(record.name.c_str()), std::string(254, 'w'));
}
