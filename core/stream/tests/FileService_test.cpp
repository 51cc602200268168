// The file service: search paths, packages (through a fake package class),
// searching across packages and disk, the dump of opened names and the
// package password; and the file searches along folder lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "StreamTestSupport.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/stream/DFileSearch.h"
#include "core/stream/DSmartFile.h"
#include "core/stream/DefFileManager.h"
#include "platform/PathResolve.h"
#include "core/stream/FileStream.h"
#include "core/stream/XoSceneIO.h"

using namespace streamtest;

// A package format for the tests: "FAKEPACK\n", then per entry its name, a
// line with its size and its bytes.
ZEPH_CLASS_DESC(StreamFakePackage)
class StreamFakePackage : public XoPackageFile {
    ZEPH_DECLARE_CLASS(StreamFakePackage)

    bool Open(const char* archive) override
    {
        // Dropping the old entries first means that a failed Open leaves the package closed,
        // whatever it held before.
        Close();
        const std::vector<uint8_t> bytes = ReadFile(zeph::platform::ResolvePath(archive));
        const std::string text(bytes.begin(), bytes.end());
        if (text.compare(0, 9, "FAKEPACK\n") != 0)
            return false;
        size_t at = 9;
        while (at < text.size()) {
            const size_t name_end = text.find('\n', at);
            const size_t size_end = text.find('\n', name_end + 1);
            // A truncated entry ends the parsing, but the complete entries before it are kept.
            // When name_end is npos the second find starts again at 0, which does no harm because
            // both results are tested here before they are used.
            if (name_end == std::string::npos || size_end == std::string::npos)
                break;
            // For "FAKEPACK\nwall.tga\n3\nPKG" the name runs from 9 to the line end at 17, the
            // size line ends at 19, and the entry gets offset 20 and size 3. The next entry would
            // start at 23, directly after the bytes.
            Entry e{text.substr(at, name_end - at), static_cast<int64_t>(size_end + 1),
                    std::atoi(text.c_str() + name_end + 1)};
            entries_.push_back(e);
            at = size_end + 1 + static_cast<size_t>(e.size);
        }
        // IsOpen judges by the entries alone, so an archive without any has to count as a failure.
        if (entries_.empty())
            return false;
        // OpenFile opens the archive again by this name for the entry it hands out.
        archive_ = archive;
        SetName(archive);
        return true;
    }
    void Close() override
    {
        entries_.clear();
        archive_.clear();
    }
    bool IsOpen() const override { return !entries_.empty(); }
    // Hands out a separate DFile on the archive, placed at the entry's first byte. Nothing stops a
    // read at the entry's end, so the caller needs the size to know where to stop. The size is
    // written only on success, and the name is compared without case but with its separators as
    // they stand.
    std::unique_ptr<DFile> OpenFile(const char* entry, int32_t* size) override
    {
        for (const Entry& e : entries_) {
            if (::strcasecmp(e.name.c_str(), entry) != 0)
                continue;
            auto file = std::make_unique<DFile>();
            if (!file->Open(archive_.c_str(), false) || !file->SetPos(e.offset))
                return nullptr;
            if (size)
                *size = e.size;
            return file;
        }
        return nullptr;
    }
    std::unique_ptr<XoFileStreamReader> OpenStream(const char*) override { return nullptr; }
    int32_t FindFirst(const char* pattern, DFindFile& record, int32_t* size) override
    {
        return FindFrom(0, pattern, record, size);
    }
    // The handle is the index of the last match, so the search goes on one entry later. A handle
    // of -1, the result of a search that found nothing, would start again at the first entry.
    int32_t FindNext(int32_t handle, const char* pattern, DFindFile& record, int32_t* size) override
    {
        return FindFrom(handle + 1, pattern, record, size);
    }
    bool ExtractAll(const char*) override { return false; }

private:
    struct Entry {
        std::string name;
        int64_t offset;
        int32_t size;
    };
    int32_t FindFrom(int32_t from, const char* pattern, DFindFile& record, int32_t* size)
    {
        for (int32_t i = from; i < static_cast<int32_t>(entries_.size()); ++i) {
            // No path flag is given, so a star also matches across separators inside an entry
            // name.
            if (::fnmatch(pattern, entries_[static_cast<size_t>(i)].name.c_str(), FNM_CASEFOLD) == 0) {
                record.name = entries_[static_cast<size_t>(i)].name.c_str();
                if (size)
                    *size = entries_[static_cast<size_t>(i)].size;
                return i;
            }
        }
        return -1;
    }
    // Kept in archive order, which decides the order of search results and which of two equal
    // names is opened.
    std::vector<Entry> entries_;
    std::string archive_;
};
ZEPH_IMPLEMENT_CLASS(StreamFakePackage, XoPackageFile, "Fake package", "zeph tests")

namespace {

void WriteText(const std::string& path, const std::string& text)
{
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Builds the text that StreamFakePackage::Open parses: one entry "wall.tga" with "PKG" becomes
// "FAKEPACK\nwall.tga\n3\nPKG". The contents may hold line ends or zero bytes, because the parser
// skips them by size.
std::string FakePackage(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string out = "FAKEPACK\n";
    for (const auto& [name, bytes] : entries)
        out += name + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
    return out;
}

// Asks for count bytes and cuts the result to what was read, so asking for 10 bytes of a four-byte
// file gives just those four.
std::string Contents(DFile* file, int32_t count)
{
    std::string out(static_cast<size_t>(count), '\0');
    out.resize(static_cast<size_t>(file->Read(out.data(), count)));
    return out;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runs a test inside a folder and comes back.
class InFolder {
public:
    // Declare it after the TempDir: locals are destroyed in reverse order, so the process has left
    // the folder before the TempDir object goes.
    explicit InFolder(const std::string& folder)
    {
        char here[4096];
        back_ = ::getcwd(here, sizeof here) ? here : "/";
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(::chdir(back_.c_str()), 0); }

private:
    std::string back_;
};

// Gives a test its own started manager. Start loads the "*.vdl" archives of the current folder, so
// a test that relies on this must enter its folder and write them beforehand. The package class is
// registered before Start, and only if it is not yet known, since several tests in one process
// come through here.
StrongPtr<DefFileManager> StartedManager()
{
    if (zeph_FindClassDesc(StreamFakePackage::_ID) != &StreamFakePackage::_CD)
        zeph_RegisterClass(&StreamFakePackage::_CD);
    StrongPtr<DefFileManager> files = new DefFileManager;
    // An ASSERT would not compile here, because it returns without a value.
    EXPECT_TRUE(files->Start());
    return files;
}

} // namespace

TEST(FileService, SearchPathsAreStoredOnceInTheirOwnForm)
{
    TempDir dir;
    ::mkdir(dir.File("Data").c_str(), 0700);
    ::mkdir(dir.File("Data/Tex").c_str(), 0700);
    WriteText(dir.File("Data/Tex/Wall.TGA"), "wall");
    InFolder in(dir.path());
    StrongPtr<DefFileManager> files = StartedManager();
    // A fresh manager already has one search path, the empty one, so added folders start at number
    // 1.
    ASSERT_EQ(files->GetSearchPathCount(), 1);
    EXPECT_STREQ(files->GetSearchPathNo(0), "");

    // The three spellings differ in case, separator and trailing separator, yet all become
    // "data\tex\" and take up a single place.
    files->AddSearchPath("Data/Tex");
    files->AddSearchPath("Data/Tex/");
    files->AddSearchPath("data\\tex");
    ASSERT_EQ(files->GetSearchPathCount(), 2);
    EXPECT_STREQ(files->GetSearchPathNo(1), "data\\tex\\");

    // The stored form still finds the file whatever the case on disk.
    Log().Clear();
    std::unique_ptr<DFile> wall = files->Open("wall.tga", false);
    ASSERT_TRUE(wall);
    EXPECT_EQ(Contents(wall.get(), 10), "wall");
    EXPECT_EQ(Log().opened, std::vector<std::string>{"data\\tex\\wall.tga"});

    EXPECT_TRUE(files->RemoveSearchPath("data\\tex"));
    EXPECT_FALSE(files->RemoveSearchPath("data\\tex"));
    EXPECT_EQ(files->GetSearchPathCount(), 1);
    // Only the empty path is left, and the file lies two folders below it.
    EXPECT_FALSE(files->Open("wall.tga", false));

    // A removed entry's place goes to the last one.
    for (const char* folder : {"a", "b", "c"})
        files->AddSearchPath(folder);
    // From "", "a\", "b\", "c\" the entry at 1 goes and the last one takes its place, which leaves
    // "", "c\", "b\". Removing a path can therefore change the search order of the others.
    EXPECT_TRUE(files->RemoveSearchPath("A/"));
    ASSERT_EQ(files->GetSearchPathCount(), 3);
    EXPECT_STREQ(files->GetSearchPathNo(1), "c\\");
    EXPECT_STREQ(files->GetSearchPathNo(2), "b\\");
    files->Stop(false);
}

TEST(FileService, FailuresKeepTheirTextAndReachTheLogAtVerboseLevelTwo)
{
    TempDir dir;
    StrongPtr<DefFileManager> files = StartedManager();
    // Lambdas without captures convert to plain function pointers, and the double negation turns
    // the returned file pointer into a bool.
    const struct {
        const char* text;
        bool (*call)(DefFileManager&, const std::string&);
    } cases[] = {
        {"Unable to open: ", [](DefFileManager& f, const std::string& n) { return !!f.Open(n.c_str(), false); }},
        {"Unable to create: ", [](DefFileManager& f, const std::string& n) { return !!f.Create(n.c_str(), true); }},
        {"Unable to append to: ", [](DefFileManager& f, const std::string& n) { return !!f.Append(n.c_str()); }},
    };
    // The parent folder is missing, so creating and appending fail just as opening does.
    const std::string name = dir.File("no/such/folder/file.tre");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // At level 0 the error code and text are still kept for the caller, but nothing is logged.
        // The log is therefore empty before the second call, and the line found after it must come
        // from level 2.
        files->SetVerboseLevel(0);
        Log().Clear();
        EXPECT_FALSE(c.call(*files, name));
        EXPECT_EQ(files->LastErrorCode(), ZEPH_FILE_ERROR_WORD);
        EXPECT_EQ(std::string(files->LastErrorMsg()), c.text + name);
        EXPECT_TRUE(Log().log.empty());
        files->SetVerboseLevel(2);
        EXPECT_FALSE(c.call(*files, name));
        EXPECT_TRUE(Log().Logged(c.text + name));
    }
    files->Stop(false);
}

TEST(FileService, PackagesAndPlainFiles)
{
    TempDir dir;
    InFolder in(dir.path());
    WriteText("wall.tga", "PLAIN");
    // The same name has different contents on disk and in the package, so the bytes read show
    // which of them was opened. The archives must exist before the manager starts.
    WriteText("assets.vdl", FakePackage({{"wall.tga", "PKG"}, {"door.tga", "DOOR"}, {"sub\\map.txt", "MAP"}}));
    WriteText("more.vdl", FakePackage({{"roof.tga", "ROOF"}}));
    StrongPtr<DefFileManager> files = StartedManager();
    // "*.vdl" is loaded at start.
    ASSERT_EQ(files->GetPackageCount(), 2);
    EXPECT_TRUE(files->AddPackage("assets.vdl"));
    EXPECT_EQ(files->GetPackageCount(), 2) << "the same archive stays one package";

    // With plain files allowed, the file on disk wins over the package entry of the same name.
    std::unique_ptr<DFile> plain = files->Open("wall.tga", false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(Contents(plain.get(), 10), "PLAIN");
    int32_t size = 0;
    std::unique_ptr<DFile> entry = files->OpenInPackages("wall.tga", &size);
    ASSERT_TRUE(entry);
    EXPECT_EQ(size, 3);
    // The size must limit this read: the bytes that follow "PKG" in the archive belong to the next
    // entry.
    EXPECT_EQ(Contents(entry.get(), size), "PKG");
    std::unique_ptr<DFile> sub = files->Open("SUB\\MAP.TXT", false);
    ASSERT_TRUE(sub);
    EXPECT_EQ(Contents(sub.get(), 3), "MAP");

    // Without normal files a read finds only the package entry; a write
    // still opens the plain file, and packages are never written.
    files->SetProperty("AllowNormalFiles", "0");
    entry = files->Open("wall.tga", false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(Contents(entry.get(), 3), "PKG");
    std::unique_ptr<DFile> writable = files->Open("wall.tga", true);
    ASSERT_TRUE(writable);
    EXPECT_EQ(Contents(writable.get(), 5), "PLAIN");
    // This name exists only as a package entry, so there is no plain file to open for writing.
    EXPECT_FALSE(files->Open("door.tga", true));

    // Searching: packages first, then the disk unless plain files are off.
    DFindFile record;
    std::vector<std::string> found;
    for (bool more = files->FindFirst("*.tga", record, true); more; more = files->FindNext(record))
        found.push_back(record.name.c_str());
    // Adding assets.vdl again moved it behind more.vdl.
    EXPECT_EQ(found, (std::vector<std::string>{"roof.tga", "wall.tga", "door.tga"}));
    files->SetProperty("AllowNormalFiles", "1");
    found.clear();
    // A negative package number marks a match from the disk. The two wall.tga matches are both
    // reported, as the search does not merge equal names.
    for (bool more = files->FindFirst("*.tga", record, true); more; more = files->FindNext(record))
        found.push_back(record.name.c_str() + std::string(record.package < 0 ? " (disk)" : ""));
    files->FindClose(record);
    EXPECT_EQ(found, (std::vector<std::string>{"roof.tga", "wall.tga", "door.tga", "wall.tga (disk)"}));

    EXPECT_TRUE(files->RemovePackage("ASSETS.VDL"));
    EXPECT_FALSE(files->RemovePackage("assets.vdl"));
    EXPECT_EQ(files->GetPackageCount(), 1);
    files->Stop(false);
}

TEST(FileService, SmartFilesPreferPackageEntriesForReading)
{
    TempDir dir;
    InFolder in(dir.path());
    WriteText("wall.tga", "PLAIN");
    // The entry in front moves wall.tga further into the archive, where its bytes start at offset
    // 29.
    WriteText("pack.vdl", FakePackage({{"head", "xx"}, {"wall.tga", "PKG"}}));
    StartedManager(); // registers the package class
    // The packages go into the manager that the kernel hands out as the service, not into the
    // temporary one above, which is released at the end of its statement.
    auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD));
    ASSERT_TRUE(files);
    ASSERT_TRUE(files->AddPackage("pack.vdl"));

    DSmartFile smart;
    ASSERT_TRUE(smart.Open("wall.tga", false));
    EXPECT_EQ(smart.FileSize(), 3);
    EXPECT_GT(smart.GetStartOffset(), 0);
    // Positions count from the start of the entry, not of the archive.
    EXPECT_EQ(smart.FilePos(), 0);
    EXPECT_EQ(Contents(&smart, 3), "PKG");
    EXPECT_TRUE(smart.EndOfFile());
    // SeekEnd counts back from the end of the entry: 3 - 2 leaves position 1, so "KG" remains.
    ASSERT_TRUE(smart.SeekEnd(2));
    EXPECT_EQ(Contents(&smart, 2), "KG");
    // Opening for writing passes over the package entry and reaches the plain file, whose window
    // starts at 0.
    ASSERT_TRUE(smart.Open("wall.tga", true));
    EXPECT_EQ(smart.GetStartOffset(), 0);
    EXPECT_EQ(Contents(&smart, 5), "PLAIN");
    smart.Close();

    // An object file inside a package reads through its window.
    StrongPtr<StreamTestNode> node = new StreamTestNode;
    node->value = 31;
    XoStreamed* list[] = {node.get()};
    FileStream out;
    ASSERT_TRUE(out.Write("scene.tre", list, 1));
    const std::vector<uint8_t> scene = ReadFile("scene.tre");
    // With the plain copy gone, only the package entry can satisfy the read below.
    ASSERT_EQ(::unlink("scene.tre"), 0);
    WriteText("scenes.vdl", FakePackage({{"pad", "12345"}, {"scene.tre", std::string(scene.begin(), scene.end())}}));
    ASSERT_TRUE(files->AddPackage("scenes.vdl"));
    FileStream from_package;
    ASSERT_TRUE(from_package.Read("scene.tre"));
    auto* read = zeph_cast<StreamTestNode>(from_package.GetObjectNo(0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, 31);

    // The test does not own this manager, so it takes its packages out again before their folder
    // goes.
    EXPECT_TRUE(files->RemovePackage("pack.vdl"));
    EXPECT_TRUE(files->RemovePackage("scenes.vdl"));
}

TEST(FileService, DumpListsOpenedNamesOnceAndNeverWritesThroughALink)
{
    TempDir dir;
    InFolder in(dir.path());
    WriteText("wall.tga", "PLAIN");
    WriteText("assets.vdl", FakePackage({{"door.tga", "DOOR"}}));
    WriteText("victim.txt", "keep me");
    // The dump's name is a link to another file, so writing through it would overwrite victim.txt.
    ASSERT_EQ(::symlink("victim.txt", "dump.txt"), 0);
    StrongPtr<DefFileManager> files = StartedManager();
    files->SetProperty("DumpFileNames", "dump.txt");
    Log().Clear();
    EXPECT_TRUE(files->Open("wall.tga", false));
    // The other case is reported to the front ends as a separate open, but the dump below lists
    // the name once, in the spelling that came first.
    EXPECT_TRUE(files->Open("WALL.TGA", false));
    EXPECT_TRUE(files->Open("door.tga", false));
    EXPECT_TRUE(files->Open("wall.tga", false));
    // Every success is told to the front ends, a package hit with its package.
    EXPECT_EQ(Log().opened, (std::vector<std::string>{"wall.tga", "WALL.TGA", "door.tga @assets.vdl", "assets.vdl",
                                                      "wall.tga"}));
    ASSERT_TRUE(files->Stop(false));

    const std::vector<uint8_t> dump = ReadFile("dump.txt");
    EXPECT_EQ(std::string(dump.begin(), dump.end()), "wall.tga\r\ndoor.tga @assets.vdl\r\nassets.vdl\r\n");
    struct stat st;
    // lstat looks at the name itself. A plain stat would follow a remaining link to victim.txt and
    // report a regular file too.
    ASSERT_EQ(::lstat("dump.txt", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const std::vector<uint8_t> victim = ReadFile("victim.txt");
    EXPECT_EQ(std::string(victim.begin(), victim.end()), "keep me");
}

namespace {

// Decrypts by reversing the bytes, into a malloc'd block as the interface
// asks.
class ReversingCrypto : public XoCrypto {
public:
    bool GetPublicKey(CryptoBlock_t&) override { return false; }
    bool EncryptWithKey(const CryptoBlock_t&, CryptoBlock_t&, const CryptoBlock_t&) override { return false; }
    bool Encrypt(const CryptoBlock_t&, CryptoBlock_t&) override { return false; }
    bool DecryptWithKey(const CryptoBlock_t&, CryptoBlock_t&, const CryptoBlock_t&) override { return false; }
    // Keeps the caller's buffer if it is large enough, and otherwise frees it and allocates a new
    // one. A buffer that is too small must therefore come from malloc. Input and output must be
    // different blocks, because reversing in place would overwrite bytes not yet read.
    bool Decrypt(const CryptoBlock_t& in, CryptoBlock_t& out) override
    {
        if (in.size <= 0 || !in.data)
            return false;
        if (!out.data || out.size < in.size) {
            std::free(out.data);
            out.data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(in.size)));
        }
        for (int32_t i = 0; i < in.size; ++i)
            out.data[i] = in.data[in.size - 1 - i];
        out.size = in.size;
        return true;
    }
};

} // namespace

TEST(FileService, PackagePassword)
{
    StrongPtr<DefFileManager> files = StartedManager();
    // An empty block asks the manager to allocate the result, which the caller then releases with
    // free.
    CryptoBlock_t out;
    EXPECT_FALSE(files->GetPackagePassword(out));
    EXPECT_FALSE(files->SetPackagePassword(CryptoBlock_t{}, nullptr));

    // Five bytes without a terminator, which is why the checks compare by size and not as strings.
    uint8_t secret[] = {'s', 'e', 'c', 'r', 't'};
    ASSERT_TRUE(files->SetPackagePassword(CryptoBlock_t{5, secret}, nullptr));
    ASSERT_TRUE(files->GetPackagePassword(out));
    ASSERT_EQ(out.size, 5);
    EXPECT_EQ(std::memcmp(out.data, "secrt", 5), 0);
    std::free(out.data);

    uint8_t small[3] = {'x', 'y', 'z'};
    // A buffer that is too small makes the call fail and keeps its contents; it is not replaced by
    // a larger one.
    CryptoBlock_t too_small{3, small};
    EXPECT_FALSE(files->GetPackagePassword(too_small));
    EXPECT_EQ(std::memcmp(small, "xyz", 3), 0);
    uint8_t room[8] = {};
    // A buffer with room is filled in place, and its size drops from 8 to the 5 bytes used.
    CryptoBlock_t roomy{8, room};
    ASSERT_TRUE(files->GetPackagePassword(roomy));
    EXPECT_EQ(roomy.size, 5);
    EXPECT_EQ(std::memcmp(room, "secrt", 5), 0);

    // Kept with a crypto object, the password is handed out decrypted.
    StrongPtr<XoCrypto> crypto = new ReversingCrypto;
    // "trces" reversed is "secrt", so the result shows that Decrypt ran on the way out.
    uint8_t sealed[] = {'t', 'r', 'c', 'e', 's'};
    ASSERT_TRUE(files->SetPackagePassword(CryptoBlock_t{5, sealed}, crypto));
    CryptoBlock_t opened;
    ASSERT_TRUE(files->GetPackagePassword(opened));
    ASSERT_EQ(opened.size, 5);
    EXPECT_EQ(std::memcmp(opened.data, "secrt", 5), 0);
    std::free(opened.data);
    // Stopping the manager also forgets the password.
    ASSERT_TRUE(files->Stop(false));
    EXPECT_FALSE(files->GetPackagePassword(opened));
}

TEST(FileSearch, FindsTheNameThenAnyExtensionThenAnotherExtension)
{
    TempDir dir;
    InFolder in(dir.path());
    ::mkdir("a", 0700);
    ::mkdir("B", 0700);
    for (const char* name : {"B/wall.jpg", "B/wall.old.jpg", "B/Wall.TGA", "B/wall.tga.bak"})
        WriteText(name, "x");

    // The phases look for the name, the name plus an extension, and the title with another
    // extension. For "wall.tga" they give Wall.TGA, then wall.tga.bak, then Wall.TGA again with
    // wall.jpg, since repeats are kept. wall.old.jpg stays out because its title is "wall.old".
    // Spaces and empty entries in the folder list are ignored.
    const struct {
        const char* name;
        const char* folders;
        std::vector<std::string> found;
    } cases[] = {
        // Only another extension exists: phases 1 and 2 find nothing.
        {"wall.png", "a;b", {"b\\Wall.TGA", "b\\wall.jpg"}},
        // The name itself, then with any extension, then another one.
        {"wall.tga", " a ; ;b", {"b\\Wall.TGA", "b\\wall.tga.bak", "b\\Wall.TGA", "b\\wall.jpg"}},
        // No extension: the second and third phases are the same search.
        {"wall", "b", {"b\\Wall.TGA", "b\\wall.jpg"}},
        {"wall.png", "", {}},
        {"", "b", {}},
    };
    // Within a folder, names come in byte order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DFileSearch search;
        std::vector<std::string> found;
        for (bool more = search.Start(c.name, c.folders); more; more = search.Next()) {
            found.push_back(search.name.c_str());
            // The prefix is the length of the folder part, here the two characters of "b\". That
            // part is spelled as in the list, although the folder on disk is "B".
            EXPECT_EQ(search.prefix, 2);
            EXPECT_EQ(search.size, 1);
        }
        EXPECT_EQ(found, c.found);
    }

    // An absolute name is found as it is, with no folder prefix.
    DFileSearch search;
    const std::string absolute = dir.File("b/wall.jpg");
    ASSERT_TRUE(search.Start(absolute.c_str(), "a"));
    EXPECT_EQ(search.prefix, 0);
    // Compared without case, since the folder is asked for as "b" but exists as "B".
    EXPECT_EQ(Lower(search.name.c_str()), Lower(absolute));
    search.Close();
}

TEST(FileSearch, FindFileMatchesWithoutCaseAndMarksFolders)
{
    TempDir dir;
    ::mkdir(dir.File("Sub").c_str(), 0700);
    WriteText(dir.File("Sub/One.TRE"), "12345");
    ::mkdir(dir.File("Sub/inner").c_str(), 0700);
    DFindFile find;
    const std::string folder = dir.path().string() + "\\sub\\";
    // A pattern that ends in a separator gets a star added and lists the whole folder.
    ASSERT_TRUE(find.FindFirst(folder.c_str()));
    EXPECT_EQ(std::string(find.pattern.c_str()), folder + "*");
    std::vector<std::string> found;
    // FindFirst has already filled in the first match, so it is recorded before FindNext is
    // called.
    do
        found.push_back(std::string(find.name.c_str()) + "=" + std::to_string(find.size));
    while (find.FindNext());
    // A size of -1 marks a folder. Byte order puts the capital "O" before the small "i", and the
    // "." and ".." entries are not listed.
    EXPECT_EQ(found, (std::vector<std::string>{folder + "One.TRE=5", folder + "inner=-1"}));
    EXPECT_EQ(find.handle, -1);
    EXPECT_TRUE(find.FindFirst((dir.path().string() + "/SUB/one.*").c_str()));
    EXPECT_FALSE(find.FindNext());
    // Read as a character set, the bracket would match One.TRE.
    EXPECT_FALSE(find.FindFirst((dir.path().string() + "/sub/[o]*").c_str())) << "a bracket is an ordinary character";
}

// A scene file that no importer reads falls back to the tree file of the same
// name, here one inside a package.
TEST(FileService, SceneImportFallsBackToATreeFileInAPackage)
{
    TempDir dir;
    InFolder in(dir.path());
    StrongPtr<StreamTestNode> node = new StreamTestNode;
    node->value = 7;
    XoStreamed* roots[] = {node.get()};
    FileStream out;
    // Written under a different name, so that no plain house.tre exists and the import has to use
    // the package.
    ASSERT_TRUE(out.Write(dir.File("written.tre").c_str(), roots, 1));
    const std::vector<uint8_t> tree = ReadFile(dir.File("written.tre"));
    const std::string archive = dir.File("scenes.vdl");
    WriteText(archive, FakePackage({{"readme.txt", "x"}, {"house.tre", std::string(tree.begin(), tree.end())}}));

    // This test does not go through StartedManager, so it registers the package class itself if no
    // earlier test has.
    if (zeph_FindClassDesc(StreamFakePackage::_ID) != &StreamFakePackage::_CD)
        zeph_RegisterClass(&StreamFakePackage::_CD);
    auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD));
    ASSERT_TRUE(files);
    ASSERT_TRUE(files->AddPackage(archive.c_str()));
    StrongPtr<XoSceneIO> scenes = new XoSceneIO;
    Log().Clear();
    EXPECT_TRUE(scenes->Import("house.3ds"));
    ASSERT_EQ(scenes->GetImportedObjectCount(), 1);
    auto* read = zeph_cast<StreamTestNode>(scenes->GetImportedObjectNo(0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, 7);
    const std::vector<std::string>& opened = Log().opened;
    // Other names may be logged during the import, so the test only looks for this one among them.
    EXPECT_NE(std::find(opened.begin(), opened.end(), "house.tre @" + archive), opened.end());
    // Neither a scene file nor a tree file of this name exists, so the fallback fails as well.
    EXPECT_FALSE(scenes->Import("garage.3ds"));
    EXPECT_TRUE(files->RemovePackage(archive.c_str()));
}
