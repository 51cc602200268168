// The extraction stream: which archive and entry a URL names, reading,
// moving and closing in the middle of an entry against the plain bytes, a
// RAR 4 encrypted entry too large to hold in memory, a scene tree read
// through it (made by its class id, as the scene loader makes it) and what
// damaged data gives the object-file reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "SceneTrees.h"
#include "UnrarTestSupport.h"
#include "core/stream/XoSceneIO.h"

using namespace unrartest;

namespace {

// Runs each test of the suite once for RAR 4 and once for RAR 5. The log is shared by the whole
// process, so it is cleared before each test; otherwise the checks for an empty log or an exact
// count would see texts left by earlier tests.
class Stream : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override { ClearLog(); }
    TempDir dir_;
};

// The names end in "/Rar4" or "/Rar5". Everything that isn't Rar4 is called Rar5, and gtest
// refuses duplicate names, so another value in kFormats needs its own name here.
INSTANTIATE_TEST_SUITE_P(Formats, Stream, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param == Format::Rar4 ? "Rar4" : "Rar5"; });

// Saves the tree at `path` and returns the file's bytes. The file stays there, and callers load it
// again as the plain counterpart of the packed entry. A failed save marks the test as failed but
// doesn't stop it.
std::string SavedHouse(const std::string& path)
{
    StrongPtr<XoGroup> house = HouseTree();
    EXPECT_TRUE(house->SaveTree(path.c_str(), 0));
    return ReadFile(path);
}

} // namespace

// Opens one archive after another by URLs with mixed separators and letter case, then checks the
// URLs and calls that must be refused.
TEST_P(Stream, UrlNamesArchiveAndEntry)
{
    const Format f = GetParam();
    std::filesystem::create_directories(dir_ / "models");
    std::filesystem::create_directories(dir_ / "old.rarities");
    WriteArchive(dir_ / "models/house.rar", f, {{"house.tre", "HOUSE"}, {"walls.tre", "WALLS"}, {"sub/in.tre", "IN"}});
    // house.tre is second on purpose: a URL that names just the archive must find the entry called
    // like the archive, not simply take the first one.
    WriteArchive(dir_ / "models/house.hxgeom", f, {{"other.tre", "OTHER"}, {"house.tre", "HXGEOM"}});
    // The reverse case: the archive's name without ".rar" is "scene.tre", and an entry of exactly
    // that name exists, yet first.bin is expected. In pkg.rar below, pkg.tre is found from second
    // place.
    WriteArchive(dir_ / "scene.tre.rar", f, {{"first.bin", "FIRST"}, {"scene.tre", "SCENE"}});
    WriteArchive(dir_ / "old.rarities/pkg.rar", f, {{"house.tre", "RIGHT"}, {"pkg.tre", "PKG"}});
    // Where splitting at any ".rar" would go: the archive "old.rar".
    WriteArchive(dir_ / "old.rar", f, {{"rities/pkg.rar/house.tre", "WRONG"}, {"house.tre", "WRONG"}});

    const std::string d = dir_.path().string();
    // `entry` is the name as the archive stores it, so "Walls.TRE" in the URL must come back as
    // "walls.tre", and "sub\in.tre" as "sub/in.tre".
    const struct {
        std::string url, entry, bytes;
    } cases[] = {
        {d + "/models\\house.rar\\walls.tre", "walls.tre", "WALLS"},
        {d + "/MODELS/House.RAR/Walls.TRE", "walls.tre", "WALLS"},
        {d + "/models/house.rar\\sub\\in.tre", "sub/in.tre", "IN"},
        {d + "/models\\house.hxgeom", "house.tre", "HXGEOM"},
        {d + "/scene.tre.rar", "first.bin", "FIRST"},
        {d + "/old.rarities/pkg.rar/house.tre", "house.tre", "RIGHT"},
        {d + "/old.rarities\\pkg.rar", "pkg.tre", "PKG"},
    };
    // One stream serves all the rows, so every CloseFile must leave it ready for the next archive,
    // with an empty current URL.
    StreamPtr stream = NewStream();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(stream->OpenFile(c.url.c_str()));
        EXPECT_EQ(stream->GetCurrentURL(), c.entry);
        EXPECT_EQ(ReadRest(*stream), c.bytes);
        stream->CloseFile();
        EXPECT_STREQ(stream->GetCurrentURL(), "");
    }
    // Must come before the refused opens below, since the first of them writes to the log.
    EXPECT_TRUE(Log().empty()) << LogText();

    EXPECT_FALSE(stream->OpenFile((d + "/models/house.rar/none.tre").c_str()));
    EXPECT_EQ(LogCount("RAR ReadHeader failed: 10"), 1) << "a missing entry: the end of the archive\n" << LogText();
    EXPECT_FALSE(stream->OpenFile((d + "/none.rar/house.tre").c_str()));
    // The stream only reads: creating an archive and writing a block both have to fail.
    EXPECT_FALSE(stream->CreateFile((d + "/new.rar").c_str()));
    EXPECT_FALSE(stream->WriteBlock("x", 1));
}

TEST_P(Stream, ReadsAndMovesAcrossBlocksAsThePlainBytes)
{
    // Well beyond the library's blocks of 64 KiB.
    const std::string plain = Pattern(300001, 7);
    // 300001 bytes are four full blocks of 65536 and a rest of 37857. The small entry in front
    // means that big.bin doesn't begin at the archive's first data.
    const std::string archive = WriteArchive(dir_ / "big.rar", GetParam(), {{"head.bin", "x"}, {"big.bin", plain}});
    StreamPtr stream = NewStream();
    ASSERT_TRUE(stream->OpenFile((archive + "/big.bin").c_str()));

    // The position the stream should have, kept by the three helpers below and compared with the
    // stream's own after block reads and moves.
    int64_t at = 0;
    std::string buffer(120000, '\0');
    // Expects min(count, bytes left), so a read past the end must be short rather than fail. A
    // failed ASSERT leaves just the lambda: `at` then stays as it was and the test goes on.
    const auto read = [&](int32_t count) {
        SCOPED_TRACE("read " + std::to_string(count) + " at " + std::to_string(at));
        const int32_t got = stream->ReadBlock(buffer.data(), count);
        const int64_t expected = std::min<int64_t>(count, static_cast<int64_t>(plain.size()) - at);
        ASSERT_EQ(got, expected);
        EXPECT_EQ(buffer.compare(0, static_cast<size_t>(got), plain, static_cast<size_t>(at), static_cast<size_t>(got)), 0);
        at += got;
        EXPECT_EQ(stream->GetCurrentPosition(), at);
    };
    // The cast keeps bytes from 128 up positive, as ReadByte gives 0 to 255 and keeps -1 for the
    // end.
    const auto byte = [&]() {
        SCOPED_TRACE("byte at " + std::to_string(at));
        ASSERT_EQ(stream->ReadByte(), static_cast<unsigned char>(plain[static_cast<size_t>(at)]));
        ++at;
    };
    const auto seek = [&](int64_t distance) {
        ASSERT_TRUE(stream->SeekBy(distance)) << distance << " from " << at;
        at += distance;
        EXPECT_EQ(stream->GetCurrentPosition(), at);
    };

    read(10);
    byte();
    // `at` is 11 here, so this moves 65519 bytes on to 65530. The twelve single bytes that follow
    // are 65530 to 65541 and cross the block's end at 65536.
    seek(65530 - at);
    for (int i = 0; i < 12; ++i)
        byte(); // across the first block's end
    read(100000);
    // From 165542 to 165535, still in the third block, which starts at 131072.
    seek(-7); // back, inside the block
    read(7);
    // From 165542 to 15542, in the first block.
    seek(-150000); // back, before the block: the entry is read again
    read(3);
    seek(200000); // forward over whole blocks
    byte();
    // Starts at 215546, so 84455 of the 120000 bytes asked for are left.
    read(120000); // to the end: a short read
    EXPECT_EQ(at, static_cast<int64_t>(plain.size()));
    EXPECT_EQ(stream->ReadByte(), -1);
    EXPECT_EQ(stream->ReadBlock(buffer.data(), 10), 0);
    // Both refused moves must leave the position at the end, because the move by -at after them
    // has to land exactly on 0.
    EXPECT_FALSE(stream->SeekBy(1)) << "beyond the entry's end";
    EXPECT_FALSE(stream->SeekBy(-at - 1)) << "before its start";
    seek(-at); // back to the start after the end
    read(64);
    EXPECT_TRUE(Log().empty()) << LogText();
}

// Closes after 1000 of 200000 bytes, then opens the same entry with the same stream, which must
// start from the first byte again.
TEST_P(Stream, ClosingInTheMiddleClosesTheArchive)
{
    const std::string plain = Pattern(200000, 3);
    const std::string archive = WriteArchive(dir_ / "big.rar", GetParam(), {{"big.bin", plain}});
    StreamPtr stream = NewStream();
    // Counted after the stream is made, so the difference comes from the open archive alone.
    const int before = OpenDescriptors();
    ASSERT_TRUE(stream->OpenFile((archive + "\\big.bin").c_str()));
    char buffer[1000];
    ASSERT_EQ(stream->ReadBlock(buffer, sizeof buffer), 1000);
    EXPECT_GT(OpenDescriptors(), before);
    stream->CloseFile();
    EXPECT_EQ(OpenDescriptors(), before) << "the archive is closed";
    EXPECT_STREQ(stream->GetCurrentURL(), "");
    EXPECT_EQ(stream->ReadBlock(buffer, sizeof buffer), 0);
    ASSERT_TRUE(stream->OpenFile((archive + "\\big.bin").c_str()));
    EXPECT_EQ(ReadRest(*stream), plain);
}

// Reads two entries of one archive in turns, each through its own stream, so any reading state
// shared between streams would mix up their bytes.
TEST_P(Stream, TwoStreamsReadAlternatelyOnOneThread)
{
    const std::string one = Pattern(150000, 11), two = Pattern(170000, 12);
    const std::string archive = WriteArchive(dir_ / "two.rar", GetParam(), {{"one.bin", one}, {"two.bin", two}});
    StreamPtr a = NewStream(), b = NewStream();
    ASSERT_TRUE(a->OpenFile((archive + "/one.bin").c_str()));
    ASSERT_TRUE(b->OpenFile((archive + "/two.bin").c_str()));
    std::string got_a, got_b;
    char buffer[9000];
    // Ends when both streams give nothing in the same round. The first needs 17 reads of up to
    // 9000 bytes, the second 34 of 5000, so the first is asked again many times after its end and
    // must keep returning 0.
    for (int32_t n = 1, m = 1; n > 0 || m > 0;) {
        if ((n = a->ReadBlock(buffer, sizeof buffer)) > 0)
            got_a.append(buffer, static_cast<size_t>(n));
        if ((m = b->ReadBlock(buffer, 5000)) > 0)
            got_b.append(buffer, static_cast<size_t>(m));
    }
    EXPECT_EQ(got_a, one);
    EXPECT_EQ(got_b, two);
}

// Compares three ways to the same tree: the plain file, the stream read directly, and LoadTree on
// a ".hxgeom" archive.
TEST_P(Stream, SceneTreeReadThroughTheStreamIsThePlainFile)
{
    const std::string plain = dir_ / "house.tre";
    const std::string bytes = SavedHouse(plain);
    const std::string archive = WriteArchive(dir_ / "pkg.rar", GetParam(), {{"readme.txt", "hi"}, {"house.tre", bytes}});

    StrongPtr<XoGroup> from_file = new XoGroup("root");
    FileStream file;
    ASSERT_TRUE(file.ReadSendDataTo(plain.c_str(), from_file));
    StrongPtr<XoGroup> from_rar = new XoGroup("root");
    StreamPtr stream = NewStream();
    ASSERT_TRUE(stream->ReadSendDataTo((archive + "\\house.tre").c_str(), from_rar));
    ASSERT_EQ(stream->GetObjectCount(), file.GetObjectCount());
    // Both readers must list the objects in the same order, since they are paired by index.
    for (int32_t i = 0; i < file.GetObjectCount(); ++i) {
        auto* a = zeph_cast<XoEntity>(file.GetObjectNo(i));
        auto* b = zeph_cast<XoEntity>(stream->GetObjectNo(i));
        ASSERT_NE(b, nullptr);
        // Describe walks down through the children, so comparing the object without a parent
        // covers the tree.
        if (!a->GetParent()) { // the tree's top object
            EXPECT_EQ(Describe(b), Describe(a));
        }
    }
    // Two equal texts could both be "(none)". Finding "window", which lies two levels below the
    // house, shows that a real tree with its children was read.
    EXPECT_NE(Describe(zeph_cast<XoEntity>(stream->GetObjectNo(0))).find("window"), std::string::npos);
    EXPECT_TRUE(Log().empty()) << LogText();

    // A ".hxgeom" file is such an archive: the scene importers load its tree.
    const std::string hxgeom = WriteArchive(dir_ / "house.hxgeom", GetParam(), {{"house.tre", bytes}});
    // Both roots carry the same name because Describe starts with them and writes it into the
    // text.
    StrongPtr<XoGroup> imported = new XoGroup("root");
    StrongPtr<XoGroup> expected = new XoGroup("root");
    ASSERT_TRUE(expected->LoadTree(plain.c_str()));
    ASSERT_TRUE(imported->LoadTree(hxgeom.c_str()));
    EXPECT_EQ(Describe(imported), Describe(expected));
}

// Cuts an archive short and checks both the stream and the importer above it.
TEST_P(Stream, DamagedEntryIsAReadErrorNotAnEnd)
{
    const std::string bytes = SavedHouse(dir_ / "house.tre");
    std::vector<uint8_t> archive = rartest::RarWriter::Write(GetParam(), {{"house.tre", bytes}});
    // Takes half as many bytes as the plain tree has off the archive's end. The front stays, so
    // the entry is still found and the error comes while reading it.
    archive.resize(archive.size() - bytes.size() / 2);
    std::filesystem::create_directories(dir_ / "cut");
    const std::string cut = dir_ / "cut/house.hxgeom";
    WriteFile(cut, std::string(archive.begin(), archive.end()));

    StrongPtr<XoGroup> root = new XoGroup("root");
    StreamPtr stream = NewStream();
    // The result isn't checked here; the log and the number of objects show where the reading
    // stopped.
    stream->ReadSendDataTo(cut.c_str(), root);
    EXPECT_EQ(LogCount("Error in file: house.tre"), 1) << LogText();
    FileStream whole;
    ASSERT_TRUE(whole.Read((dir_ / "house.tre").c_str()));
    EXPECT_LT(stream->GetObjectCount(), whole.GetObjectCount()) << "the reading stopped at the damage";

    // The importer sees a failure, not a tree that merely ended early.
    ClearLog();
    // With the log just cleared, the one message counted below comes from LoadTree alone.
    StrongPtr<XoGroup> imported = new XoGroup("root");
    EXPECT_FALSE(imported->LoadTree(cut.c_str()));
    EXPECT_EQ(LogCount("Error in file: house.tre"), 1) << LogText();
}

// A RAR 4 encrypted entry too large to hold in memory is read through once
// to check it and again to serve it: the right password gives its bytes,
// with moves back and forth, a wrong one no byte at all.
TEST(StreamRar4, AnEncryptedEntryTooLargeToHoldIsCheckedThenRead)
{
    TempDir dir;
    // 64 MiB and 4096 bytes, 67112960 in all.
    const size_t size = (size_t{64} << 20) + 4096;
    const std::string data = Pattern(size, 5);
    // The password goes to the archive writer only. The stream is never given one, so it opens the
    // archive whose password it tries by itself.
    for (const char* password : {"mqz5081", "not the one"}) {
        SCOPED_TRACE(password);
        ClearLog();
        rartest::Options options;
        options.password = password;
        {
            // The inner scope frees the archive's bytes before the stream starts to read.
            const std::vector<uint8_t> bytes =
                rartest::RarWriter::Write(Format::Rar4, {{"big.tre", data, false, true}}, options);
            WriteFile(dir / "big.rar", std::string(bytes.begin(), bytes.end()));
        }
        const std::string url = (dir / "big.rar") + "/big.tre";
        StreamPtr stream = NewStream();
        // The check runs while opening, so a wrong password already fails in OpenFile and no read
        // is tried.
        if (std::string(password) != "mqz5081") {
            EXPECT_FALSE(stream->OpenFile(url.c_str()));
            EXPECT_EQ(LogCount("Error in file: big.tre"), 1) << LogText();
            continue;
        }
        ASSERT_TRUE(stream->OpenFile(url.c_str())) << LogText();
        std::string head(4096, '\0');
        ASSERT_EQ(stream->ReadBlock(head.data(), 4096), 4096);
        // Compared with == inside EXPECT_TRUE, so a failure doesn't print the binary data.
        EXPECT_TRUE(head == data.substr(0, 4096));
        // From 4096 on to size - 4096, which leaves exactly the last 4096 bytes for ReadRest.
        ASSERT_TRUE(stream->SeekBy(static_cast<int64_t>(size) - 8192));
        EXPECT_TRUE(ReadRest(*stream) == data.substr(size - 4096));
        // ReadRest stopped at `size`, so this lands on byte 100.
        ASSERT_TRUE(stream->SeekBy(-static_cast<int64_t>(size) + 100)) << "back to the start: read again";
        std::string again(100, '\0');
        ASSERT_EQ(stream->ReadBlock(again.data(), 100), 100);
        EXPECT_TRUE(again == data.substr(100, 100));
        EXPECT_TRUE(Log().empty()) << LogText();
    }
}
