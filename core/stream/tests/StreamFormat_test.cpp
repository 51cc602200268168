// The chunked object format through file streams: golden bytes, sized and
// unsized layouts, references, recovery from handlers that misread, version
// checks and string modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "StreamTestSupport.h"
#include "core/stream/FileStream.h"

using namespace streamtest;

namespace {

// Checks the chunked format from both sides: streams written by FileStream are compared byte by
// byte or read back, and byte sequences put together with Bytes are read to see how unusual input
// is handled. Graph tests build a tree, write it, read it with ReadRoot and compare the texts that
// Describe makes of both. Messages go to one shared log, which a test clears before the reading it
// wants to judge. Links hold references and may point back up a tree, so graphs with such links
// are taken apart with Unlink at the end.
std::string Hex(uint32_t id)
{
    char text[16];
    // Matches the form in which the log prints chunk and class ids. The text is ten characters and
    // a NUL, which fits the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

// A text picture of a tree, for comparing graphs.
std::string Describe(const StreamTestNode* n)
{
    if (!n)
        return "null";
    std::string s = std::to_string(n->value) + ":" + n->text.c_str();
    // Shows the link's value and does not follow it: a link may lead back to the root, and
    // describing its target in full would never end.
    if (n->link)
        s += "->" + std::to_string(n->link->value);
    if (n->has_transform) {
        char t[200];
        const auto& m = n->transform.GetMatrix();
        const auto& p = n->transform.GetPosition();
        // The first number is 1 with a position and 0 without, so node c of MakeGraph starts with
        // {1 1.5000 -2.0000 3.2500. Of the matrix just the diagonal is shown; the transform test
        // compares the whole of it.
        std::snprintf(t, sizeof t, "{%d %.4f %.4f %.4f|%.4f %.4f %.4f}", n->transform.HasPosition() ? 1 : 0, p.x,
                      p.y, p.z, m.m[0].x, m.m[1].y, m.m[2].z);
        s += t;
    }
    s += "[";
    // Order counts, and a comma follows each child, the last one too: a root 1 without text and
    // with child 2 named short gives 1:[2:short[],].
    for (int32_t i = 0; i < n->children.Count(); ++i)
        s += Describe(n->children[i]) + ",";
    return s + "]";
}

// root(1) with a(2) and b(3); a has c(4), b has e(5); links backwards, and
// one to a node outside the tree that the link writes first.
StrongPtr<StreamTestNode> MakeGraph()
{
    StrongPtr<StreamTestNode> root = new StreamTestNode;
    root->value = 1;
    root->text = "root";
    StreamTestNode* a = root->AddChild(2);
    a->text = "alpha";
    // Closes a ring of references, since the root holds a as its child and a now holds the root.
    // Without Unlink neither would be freed.
    a->link = root.get();
    StreamTestNode* b = root->AddChild(3);
    b->text = "beta";
    StreamTestNode* c = a->AddChild(4);
    c->text = "gamma";
    c->has_transform = true;
    c->transform.MoveTo(zephTypes::Vector3(1.5f, -2.0f, 3.25f));
    c->transform.SetEuler(0.5f, 0.25f, 0.0f);
    // Points across to the other branch; c is written with a's subtree, so it is already known
    // when b's link is read.
    b->link = c;
    StreamTestNode* e = b->AddChild(5);
    e->text = "<e & e>";
    StrongPtr<StreamTestNode> outside = new StreamTestNode;
    outside->value = 6;
    outside->text = "outside";
    // From here on the link keeps the outside node alive, as the local pointer goes away on
    // return.
    e->link = outside.get();
    return root;
}

// Breaks the links that point back up the tree, so the graph can go.
void Unlink(StreamTestNode* n)
{
    // Lets tests pass on the result of a reading that gave no object.
    if (!n)
        return;
    n->link = nullptr;
    // Walks the children and not the links, so it ends even in a graph with rings. A node reached
    // by a link alone is let go but not searched for links of its own.
    for (int32_t i = 0; i < n->children.Count(); ++i)
        Unlink(n->children[i]);
}

// Compares at every offset without regard to chunk borders, so a payload holding these eight bytes
// would count as well. Test texts must not contain them.
size_t CountStops(const std::vector<uint8_t>& bytes)
{
    static const uint8_t stop[8] = {'s', 't', 'o', 'p', 0xFF, 0xFF, 0xFF, 0xFF};
    size_t n = 0;
    // Written as i + 8 <= size because size() - 8 would wrap round to a huge number for input
    // shorter than eight bytes.
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, stop, 8) == 0)
            ++n;
    return n;
}

// Reads a file and returns the first object read.
StrongPtr<StreamTestNode> ReadRoot(const std::string& path, uint32_t flags = 0)
{
    FileStream in;
    in.SetLevelOfDetail(flags);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that has a result. After a failed reading callers may get null.
    EXPECT_TRUE(in.Read(path.c_str()));
    return zeph_cast<StreamTestNode>(in.GetObjectNo(0));
}

} // namespace

TEST(StreamFormat, EmptyFileStreamIsTheThirtyTwoByteHeader)
{
    TempDir dir;
    const std::string path = dir.File("empty.tre");
    FileStream out;
    ASSERT_TRUE(out.CreateStream(path.c_str()));
    ASSERT_TRUE(out.CloseStream());
    // The first eight bytes are the header's id and its size 0x18 = 24, which leaves out the eight
    // bytes themselves. Inside is the info chunk, again eight bytes of id and size, then 0x10 = 16
    // bytes of payload: the version word 0x14037665 with its low byte first, 0x27, and two words
    // of zero.
    const std::vector<uint8_t> expected = {0x7A, 0x65, 0x70, 0x68, 0x18, 0x00, 0x00, 0x00, 0x69, 0x6E, 0x66,
                                           0x6F, 0x10, 0x00, 0x00, 0x00, 0x65, 0x76, 0x03, 0x14, 0x27, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(ReadFile(path), expected);

    FileStream in;
    EXPECT_TRUE(in.Read(path.c_str()));
    EXPECT_EQ(in.GetObjectCount(), 0);
}

TEST(StreamFormat, OneObjectWithoutChunksIsTheFiftySixByteExample)
{
    TempDir dir;
    const std::string path = dir.File("one.tre");
    StrongPtr<XoStreamed> object = new XoStreamed;
    XoStreamed* list[] = {object.get()};
    FileStream out;
    ASSERT_TRUE(out.Write(path.c_str(), list, 1));

    Bytes expected;
    // 48 is the info chunk with 8 + 16 bytes and the object chunk with 8 + 16 bytes; the header's
    // own eight bytes bring the file to 56.
    expected.U32(CHUNK_HEADER).I32(48).Info(ZEPH_STREAM_VERSION, 0x27, 0);
    // The object's payload is four words of four bytes: stream id 1, the class id and two zeros,
    // the last being the length of an empty plug-in name.
    expected.U32(CHUNK_OBJECT).I32(16).I32(1).U32(XoStreamed::_ID).I32(0).I32(0);
    EXPECT_EQ(ReadFile(path), expected.data());

    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    ASSERT_EQ(in.GetObjectCount(), 1);
    EXPECT_EQ(in.GetObjectNo(0)->GetCD(), &XoStreamed::_CD);
    // Asking one past the last entry gives null and is no error.
    EXPECT_EQ(in.GetObjectNo(1), nullptr);
}

TEST(StreamFormat, SizedAndUnsizedLayoutsReadBackToTheSameGraph)
{
    // Zero writes the objects nested in each other, the other value in the flat layout with
    // separate data chunks.
    for (const uint32_t flags : {0u, ZEPH_LOD_FLAT | ZEPH_LOD_DEFAULT}) {
        SCOPED_TRACE(flags);
        TempDir dir;
        StrongPtr<StreamTestNode> root = MakeGraph();
        FileStream file;
        BothLayouts written;
        // The helper reports fatal failures in its own body, which would not end this test by
        // themselves. The macro passes them on, so the buffers are not examined half filled.
        ASSERT_NO_FATAL_FAILURE(WriteBothLayouts(file, root, flags, dir.path().string(), written));
        EXPECT_EQ(CountStops(written.sized), 0u);
        // One stop after the header and after every object and data chunk:
        // six objects, and in the flat layout a data chunk for each.
        const size_t stops = CountStops(written.unsized);
        EXPECT_EQ(stops, flags & ZEPH_LOD_FLAT ? 13u : 7u);
        // The stops account for the whole difference in length, 56 bytes nested and 104 flat,
        // because an unknown size is written as -1 in the same four bytes that a known one takes.
        EXPECT_EQ(written.unsized.size(), written.sized.size() + 8 * stops);
        EXPECT_EQ(written.counted, static_cast<int64_t>(written.unsized.size()));
        // Every chunk of the unsized form has size -1: the header's is.
        EXPECT_EQ(written.unsized[4], 0xFF);

        const std::string want = Describe(root);
        Log().Clear();
        StrongPtr<StreamTestNode> from_sized = ReadRoot(written.sized_path);
        StrongPtr<StreamTestNode> from_unsized = ReadRoot(written.unsized_path);
        EXPECT_EQ(Describe(from_sized), want);
        EXPECT_EQ(Describe(from_unsized), want);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(Log().log.empty()) << Log().log.front();
        Unlink(root);
        Unlink(from_sized);
        Unlink(from_unsized);
    }
}

TEST(StreamFormat, EachObjectIsWrittenOnceAndTheTableListsThemInOrder)
{
    TempDir dir;
    const std::string path = dir.File("three.tre");
    StrongPtr<StreamTestNode> a = new StreamTestNode, b = new StreamTestNode, c = new StreamTestNode;
    a->value = 10;
    b->value = 20;
    c->value = 30;
    // The first object appears twice. Its second mention must add no object and no table entry, so
    // four list entries give three objects and c is entry 2.
    XoStreamed* list[] = {a.get(), b.get(), a.get(), c.get()};
    FileStream out;
    ASSERT_TRUE(out.Write(path.c_str(), list, 4));

    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    ASSERT_EQ(in.GetObjectCount(), 3);
    EXPECT_EQ(zeph_cast<StreamTestNode>(in.GetObjectNo(0))->value, 10);
    EXPECT_EQ(zeph_cast<StreamTestNode>(in.GetObjectNo(2))->value, 30);
}

TEST(StreamFormat, ReferencesResolveOnlyToObjectsDefinedEarlier)
{
    const uint32_t node = StreamTestNode::_ID;
    // Object 1 refers to object 2, which comes later; object 2 refers back.
    Bytes body;
    // The link to id 2 is read while no object 2 exists yet, and it is not repaired later: the
    // reference becomes null and the reading goes on.
    body.Chunk(CHUNK_OBJECT, Bytes()
                                 .ObjectHeader(1, node)
                                 .Chunk(StreamTestNode::kValueChunk, Bytes().I32(1).Str("first"))
                                 .Chunk(StreamTestNode::kLinkChunk, Bytes().I32(2)));
    body.Chunk(CHUNK_OBJECT, Bytes()
                                 .ObjectHeader(2, node)
                                 .Chunk(StreamTestNode::kValueChunk, Bytes().I32(2).Str("second"))
                                 .Chunk(StreamTestNode::kLinkChunk, Bytes().I32(1)));
    TempDir dir;
    const std::string path = dir.File("forward.tre");
    WriteFile(path, body.Stream());
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    auto* first = zeph_cast<StreamTestNode>(in.GetObjectNo(0));
    auto* second = zeph_cast<StreamTestNode>(in.GetObjectNo(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->link.get(), nullptr);
    EXPECT_EQ(second->link.get(), first);
    second->link = nullptr;

    // A link to an object that is not written (no referenced objects in the
    // flags) is written as -1 and reads as null.
    StrongPtr<StreamTestNode> lone = new StreamTestNode, target = new StreamTestNode;
    lone->link = target.get();
    XoStreamed* list[] = {lone.get()};
    FileStream out;
    // With own data alone the target is not written, so there is no stream id to refer to.
    out.SetLevelOfDetail(ZEPH_LOD_OWN_DATA);
    ASSERT_TRUE(out.Write(path.c_str(), list, 1));
    StrongPtr<StreamTestNode> back = ReadRoot(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->link.get(), nullptr);
}

TEST(StreamFormat, UnknownChunksAreSkippedWithTheirMessages)
{
    const uint32_t node = StreamTestNode::_ID;
    Bytes body;
    body.Chunk(0x11111111, Bytes().I32(7)); // top level, no target: silent
    // The unknown chunk says it has eight bytes and can be stepped over. The value chunk behind it
    // proves that the reading resumed at the right place.
    body.Chunk(CHUNK_OBJECT, Bytes()
                                 .ObjectHeader(1, node)
                                 .Chunk(0x12345678, Bytes().I32(1).I32(2))
                                 .Chunk(StreamTestNode::kValueChunk, Bytes().I32(42).Str("after")));
    // Size -1 in an unknown chunk leaves no way to find its end, as only its own handler could
    // tell how far to read.
    body.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(2, node).Chunk(0x0BADC0DE, -1, Bytes().I32(5)));
    body.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(3, node));
    TempDir dir;
    const std::string path = dir.File("unknown.tre");
    WriteFile(path, body.Stream());

    Log().Clear();
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    auto* first = zeph_cast<StreamTestNode>(in.GetObjectNo(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 42);
    EXPECT_STREQ(first->text.c_str(), "after");
    EXPECT_TRUE(Log().Logged("Unknown chunk: 0x12345678"));
    EXPECT_TRUE(Log().Logged("Unknown chunk: 0x0BADC0DE"));
    // An unsized chunk nobody knows cannot be skipped: the reading ends.
    EXPECT_TRUE(Log().Logged("Unknown chunk 0x0BADC0DE in sequential file"));
    // Object 2 was entered in the table before its bad chunk was met, and object 3 is never
    // reached.
    EXPECT_EQ(in.GetObjectCount(), 2);
    EXPECT_TRUE(Log().Starting("Unknown chunk: 0x11111111").empty());
}

TEST(StreamFormat, HandlersThatMisreadAreReportedAndTheNextChunkIsFound)
{
    TempDir dir;
    const std::string path = dir.File("misread.tre");
    StrongPtr<StreamTestNode> root = new StreamTestNode;
    root->value = 1;
    // Nodes of these classes are linked by hand, with both the parent and the child entry, because
    // AddChild makes plain test nodes.
    StrongPtr<StreamShortReader> short_reader = new StreamShortReader;
    short_reader->value = 2;
    short_reader->text = "short";
    short_reader->parent = root.get();
    root->children.Add(short_reader.get());
    StrongPtr<StreamLongReader> long_reader = new StreamLongReader;
    long_reader->value = 3;
    long_reader->text = "long";
    long_reader->parent = root.get();
    root->children.Add(long_reader.get());
    XoStreamed* list[] = {root.get()};
    FileStream out;
    ASSERT_TRUE(out.Write(path.c_str(), list, 1));

    Log().Clear();
    StrongPtr<StreamTestNode> back = ReadRoot(path);
    // Both texts are whole and long follows short, so neither misreading moved the start of what
    // comes after it.
    EXPECT_EQ(Describe(back), "1:[2:short[],3:long[],]");
    // The number is the distance to the chunk's end: 4 for a handler that stops four bytes early,
    // -4 for one that reads four too many.
    EXPECT_TRUE(Log().Logged("Internal error (4) in chunk " + Hex(StreamShortReader::_ID)));
    EXPECT_TRUE(Log().Logged("Internal error (-4) in chunk " + Hex(StreamLongReader::_ID)));
}

TEST(StreamFormat, VersionWordChecks)
{
    const std::string newer_url = "newer.tre";
    // The current word is 0x14037665. The first digit is the major version, the second the format
    // and the next four the build: 0x0376 is 886, and the case with 0x0384 is build 900. Another
    // major version or format is refused, while a later build is read with a warning.
    const struct {
        const char* name;
        uint32_t version;
        bool object_read;
        const char* message; // null: nothing logged
    } cases[] = {
        {"current", ZEPH_STREAM_VERSION, true, nullptr},
        {"older writer, word 0", 0, true, nullptr},
        {"format 3", 0x13037665, false, "Incompatible stream format"},
        {"major 2", 0x24037665, false, "Incompatible stream format"},
        {"build 900", 0x14038465, true, " was written by a newer version of zeph"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("version.tre");
        Bytes body;
        body.Info(c.version).Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, StreamTestNode::_ID));
        WriteFile(path, body.Stream());
        Log().Clear();
        FileStream in;
        // True even for the refused versions; there the object count of 0 and the message are what
        // tell the outcome.
        EXPECT_TRUE(in.Read(path.c_str()));
        EXPECT_EQ(in.GetObjectCount(), c.object_read ? 1 : 0);
        if (!c.message) {
            EXPECT_TRUE(Log().log.empty());
        } else if (c.message[0] == ' ') {
            // The warning begins with the file's URL.
            EXPECT_TRUE(Log().Logged(path + c.message));
        } else {
            EXPECT_TRUE(Log().Logged(c.message));
        }
    }
}

TEST(StreamFormat, StringsLengthPrefixedAndNulTerminated)
{
    const uint32_t node = StreamTestNode::_ID;
    TempDir dir;
    const std::string path = dir.File("strings.tre");
    // Length 0 and -1 both read as empty, and nothing follows a negative one.
    Bytes body;
    // The payload is the value 5 and then the length -1. If the reader took characters for a
    // negative length it would run past the chunk and leave a message in the log.
    body.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, node).Chunk(StreamTestNode::kValueChunk,
                                                                  Bytes().I32(5).I32(-1)));
    body.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(2, node).Chunk(StreamTestNode::kValueChunk,
                                                                  Bytes().I32(6).I32(0)));
    WriteFile(path, body.Stream());
    Log().Clear();
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    ASSERT_EQ(in.GetObjectCount(), 2);
    EXPECT_STREQ(zeph_cast<StreamTestNode>(in.GetObjectNo(0))->text.c_str(), "");
    EXPECT_STREQ(zeph_cast<StreamTestNode>(in.GetObjectNo(1))->text.c_str(), "");
    EXPECT_TRUE(Log().log.empty());

    // After a slod chunk strings end with a NUL; at most 255 characters are
    // kept, and reading goes on after the NUL.
    const std::string long_text(300, 'x');
    Bytes old;
    // This chunk switches the reading of strings for the rest of the file, so it has to come
    // before the objects.
    old.Chunk(CHUNK_SLOD, Bytes().U32(0x27));
    Bytes value;
    value.I32(7);
    for (char ch : long_text)
        value.Raw({static_cast<uint8_t>(ch)});
    value.Raw({0});
    // Put together by hand because the plug-in name is a string too: in this mode it is a lone NUL
    // and not a length word of four bytes.
    Bytes header;
    header.I32(1).U32(node).I32(0).Raw({0}); // empty plug-in name
    old.Chunk(CHUNK_OBJECT, Bytes().Raw(header.data()).Chunk(StreamTestNode::kValueChunk, value));
    old.Chunk(CHUNK_OBJECT, Bytes().I32(2).U32(node).I32(0).Raw({'a', 0}).Chunk(
                                StreamTestNode::kValueChunk, Bytes().I32(8).Raw({'o', 'k', 0})));
    WriteFile(path, old.Stream());
    FileStream slod;
    ASSERT_TRUE(slod.Read(path.c_str()));
    // The mode can still be asked for after the reading has ended.
    EXPECT_EQ(slod.GetStringMode(), 100);
    ASSERT_EQ(slod.GetObjectCount(), 2);
    auto* first = zeph_cast<StreamTestNode>(slod.GetObjectNo(0));
    auto* second = zeph_cast<StreamTestNode>(slod.GetObjectNo(1));
    EXPECT_EQ(first->value, 7);
    // Of the 300 characters 255 are kept. The other 45 must still be consumed, or the reader would
    // take them for the start of the next chunk.
    EXPECT_EQ(std::string(first->text.c_str()), long_text.substr(0, 255));
    EXPECT_EQ(second->value, 8);
    EXPECT_STREQ(second->text.c_str(), "ok");
}

TEST(StreamFormat, UnregisteredClassesAreSkippedWhole)
{
    TempDir dir;
    const std::string path = dir.File("unregistered.tre");
    StrongPtr<StreamTestNode> before = new StreamTestNode, after = new StreamTestNode;
    StrongPtr<StreamUnregistered> stranger = new StreamUnregistered;
    before->value = 1;
    after->value = 3;
    stranger->value = 2;
    // Ids are given out while writing: 1 for before, 2 for the stranger, 3 for this child and 4
    // for after. The table thus has four entries, and after is entry 3.
    stranger->AddChild(22); // its children go with it
    XoStreamed* list[] = {before.get(), stranger.get(), after.get()};
    FileStream out;
    ASSERT_TRUE(out.Write(path.c_str(), list, 3));

    Log().Clear();
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    EXPECT_EQ(in.GetObjectCount(), 4); // id 2 and its child's id stay empty
    EXPECT_EQ(zeph_cast<StreamTestNode>(in.GetObjectNo(0))->value, 1);
    EXPECT_EQ(in.GetObjectNo(1), nullptr);
    EXPECT_EQ(zeph_cast<StreamTestNode>(in.GetObjectNo(3))->value, 3);
    // Compares the whole log: one message for the stranger and none for its child, whose chunk
    // lies inside the one that is skipped.
    EXPECT_EQ(Log().log, std::vector<std::string>{"Unregistered class: " + Hex(StreamUnregistered::_ID)});
}

TEST(StreamFormat, GetVersionAndSaving)
{
    TempDir dir;
    const std::string path = dir.File("v.tre");
    FileStream out;
    EXPECT_FALSE(out.Write(path.c_str(), nullptr, 0));
    struct stat st;
    // stat gives 0 for a file that exists, so any other result means that nothing was created.
    EXPECT_NE(::stat(path.c_str(), &st), 0) << "an empty list creates no file";

    ASSERT_TRUE(out.CreateStream(path.c_str()));
    ASSERT_TRUE(out.CloseStream());
    FileStream in;
    EXPECT_EQ(in.GetVersion(path.c_str()), 0);
    EXPECT_EQ(in.GetVersion(dir.File("missing.tre").c_str()), -1);
    // A stream whose header holds no info chunk has no user version, and the answer is the same -1
    // as for a missing file, while 0 is a valid version.
    WriteFile(path, Bytes().Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, StreamTestNode::_ID)).Stream());
    EXPECT_EQ(in.GetVersion(path.c_str()), -1);
    WriteFile(path, Bytes().Info(ZEPH_STREAM_VERSION, 0x27, 77).Stream());
    EXPECT_EQ(in.GetVersion(path.c_str()), 77);
    // The user version read is written into the next file.
    ASSERT_TRUE(in.CreateStream(dir.File("w.tre").c_str()));
    ASSERT_TRUE(in.CloseStream());
    // A fresh stream, so the 77 has to come from the file and cannot be remembered from before.
    EXPECT_EQ(FileStream().GetVersion(dir.File("w.tre").c_str()), 77);
}

TEST(StreamFormat, ReadingAtTheEndOfTheData)
{
    TempDir dir;
    const std::string path = dir.File("end.tre");
    WriteFile(path, {1, 2, 3, 0xAB});
    FileStream in;
    // OpenFile takes the bytes as they are; four loose bytes would make no stream for Read.
    ASSERT_TRUE(in.OpenFile(path.c_str()));
    ASSERT_TRUE(in.SeekBy(3));
    // From 3 a step of 2 would lead to 5 in a file of 4 bytes. The refused step must leave the
    // position alone, or the next read would miss the last byte.
    EXPECT_FALSE(in.SeekBy(2)) << "past the end";
    EXPECT_EQ(in.GetCurrentPosition(), 3);
    // The byte comes back as 171 and not as a negative number, which keeps -1 free to mean the end
    // of the data.
    EXPECT_EQ(in.ReadByte(), 0xAB);
    EXPECT_EQ(in.ReadByte(), -1);
    const zephTypes::Vector3 v = in.ReadVector();
    // NaN is unequal even to itself, so each component is tested with isnan and not by comparison.
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z));
    in.CloseFile();
}

TEST(StreamFormat, TransformsStoreTheTotalMatrixForRotationWithDeformation)
{
    // The two masks differ in the lowest bit, which is set when a position is stored.
    const struct {
        const char* name;
        bool positioned;
        uint32_t mask;
    } cases[] = {{"positioned", true, 0x99}, {"no position", false, 0x98}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("t.tre");
        StrongPtr<StreamTestNode> node = new StreamTestNode;
        node->has_transform = true;
        if (c.positioned)
            node->transform.MoveTo(zephTypes::Vector3(4.0f, 5.0f, 6.0f));
        // Rotation and scale are combined so that the stored matrix has to be their product; the
        // rotation alone would fail the comparison below.
        node->transform.SetEuler(0.3f, -0.2f, 0.1f);
        node->transform.SetScale(2.0f);
        XoStreamed* list[] = {node.get()};
        FileStream out;
        ASSERT_TRUE(out.Write(path.c_str(), list, 1));

        // The record is the mask, the position when present and the matrix.
        const std::vector<uint8_t> bytes = ReadFile(path);
        // The chunk id as it lies in the file, lowest byte first, whatever the byte order of the
        // machine that runs the test.
        const uint8_t tag[4] = {uint8_t(StreamTestNode::kTransformChunk), uint8_t(StreamTestNode::kTransformChunk >> 8),
                                uint8_t(StreamTestNode::kTransformChunk >> 16),
                                uint8_t(StreamTestNode::kTransformChunk >> 24)};
        size_t at = 0;
        while (at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) != 0)
            ++at;
        // Also catches a tag that was not found: the scan then stops three bytes before the end,
        // where at + 12 lies beyond it. Without this the indexing below could leave the vector.
        ASSERT_LT(at + 12, bytes.size());
        EXPECT_EQ(bytes[at + 8], c.mask);
        // Sizes are 4 + 12 + 36 = 52 and 4 + 36 = 40 bytes: mask, three floats of position and
        // nine of matrix. Both are below 256, so the lowest byte of the size is enough.
        EXPECT_EQ(bytes[at + 4], c.positioned ? 4 + 12 + 36 : 4 + 36);

        StrongPtr<StreamTestNode> read = ReadRoot(path);
        ASSERT_TRUE(read);
        const zephTypes::Matrix33& want = node->transform.GetMatrix();
        const zephTypes::Matrix33& got = read->transform.GetMatrix();
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(got.m[r].x, want.m[r].x, 1e-6f);
            EXPECT_NEAR(got.m[r].y, want.m[r].y, 1e-6f);
            EXPECT_NEAR(got.m[r].z, want.m[r].z, 1e-6f);
        }
        EXPECT_EQ(read->transform.HasPosition(), c.positioned);
        // Read into a positioned transform, the 0x98 form resets the position.
        zephTypes::DTransform positioned;
        positioned.MoveTo(zephTypes::Vector3(9.0f, 9.0f, 9.0f));
        FileStream again;
        ASSERT_TRUE(again.OpenFile(path.c_str()));
        // Skips the chunk's id and size, four bytes each, because ReadTransform expects to stand
        // on the mask.
        ASSERT_TRUE(again.SeekBy(static_cast<int64_t>(at) + 8));
        EXPECT_EQ(again.ReadTransform(positioned), c.mask);
        EXPECT_EQ(positioned.HasPosition(), c.positioned);
        again.CloseFile();
    }
}

TEST(StreamFormat, ReplacedObjectsHandTheirIdOverAndLiveUntilTheReadingEnds)
{
    StrongPtr<StreamTestNode> existing = new StreamTestNode;
    existing->text = "shared";
    existing->value = 100;
    const uint32_t node = StreamTestNode::_ID;
    Bytes body;
    body.Chunk(CHUNK_OBJECT, Bytes()
                                 .ObjectHeader(1, node)
                                 .Chunk(StreamTestNode::kValueChunk, Bytes().I32(5).Str("shared"))
                                 // after the hand-over this goes nowhere
                                 .Chunk(StreamTestNode::kLinkChunk, Bytes().I32(1)));
    body.Chunk(CHUNK_OBJECT, Bytes()
                                 .ObjectHeader(2, node)
                                 .Chunk(StreamTestNode::kLinkChunk, Bytes().I32(1)));
    TempDir dir;
    const std::string path = dir.File("replace.tre");
    WriteFile(path, body.Stream());
    // While this is set, a node read with the text of the existing one gives way to it. It points
    // to an object the test owns, so it is cleared right after the reading and other tests do not
    // meet it.
    StreamTestNode::canonical = existing.get();
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    StreamTestNode::canonical = nullptr;
    EXPECT_EQ(in.GetObjectNo(0), existing.get());
    auto* second = zeph_cast<StreamTestNode>(in.GetObjectNo(1));
    ASSERT_TRUE(second);
    // Id 1 now stands for the existing object, so a later reference to it finds that one and not
    // the node that was read first.
    EXPECT_EQ(second->link.get(), existing.get());
    // The link chunk that follows the hand-over would have tied the existing object to itself had
    // it been passed on.
    EXPECT_EQ(existing->link.get(), nullptr);
    // Still 100 and not 5: the values read went into the replaced node.
    EXPECT_EQ(existing->value, 100);
    second->link = nullptr;
}

TEST(StreamFormat, IncrementalReadingEndsAtTheStopChunk)
{
    TempDir dir;
    const std::string path = dir.File("steps.tre");
    StrongPtr<StreamTestNode> a = new StreamTestNode, b = new StreamTestNode;
    XoStreamed* list[] = {a.get(), b.get()};
    // Writes the unsized layout, where the header gives no length and the stop chunk is what marks
    // the end.
    NoSeekFileStream pipe;
    ASSERT_TRUE(pipe.Write(path.c_str(), list, 2));

    FileStream in;
    ASSERT_TRUE(in.OpenFile(path.c_str()));
    ASSERT_EQ(in.ReadFirstChunk(nullptr), 0);
    int steps = 0;
    // Each call handles one chunk of the header's level, and a negative result ends the pass.
    while (in.ReadNextChunk(0) >= 0)
        ++steps;
    EXPECT_EQ(steps, 3); // info and the two objects; the stop ends it
    EXPECT_EQ(in.GetObjectCount(), 2);
    in.CloseFile();
    // The pass is over: the stream reads the next file at once.
    EXPECT_TRUE(in.Read(path.c_str()));
    // Two again and not four, so a new reading starts with an empty table.
    EXPECT_EQ(in.GetObjectCount(), 2);
}

TEST(StreamFormat, CommentsAreSkippedSilently)
{
    StrongPtr<StreamTestNode> a = new StreamTestNode, b = new StreamTestNode;
    a->value = 1;
    b->value = 2;
    TempDir dir;
    for (const bool sized : {true, false}) {
        SCOPED_TRACE(sized ? "sized" : "unsized");
        const std::string path = dir.File("comments.tre");
        FileStream file;
        NoSeekFileStream pipe;
        // Both streams exist, but only the chosen one creates a file; the calls below are the same
        // for either layout.
        FileStream& out = sized ? file : pipe;
        out.SetLevelOfDetail(ZEPH_LOD_DEFAULT | ZEPH_LOD_COMMENTS);
        ASSERT_TRUE(out.CreateStream(path.c_str()));
        EXPECT_TRUE(out.WriteComment("written by the tests"));
        ASSERT_TRUE(out.WriteObject(a));
        EXPECT_TRUE(out.WriteComment("between the objects"));
        ASSERT_TRUE(out.WriteObject(b));
        ASSERT_TRUE(out.CloseStream());
        const std::vector<uint8_t> bytes = ReadFile(path);
        const std::string text(bytes.begin(), bytes.end());
        // Makes sure that the comments really are in the file. If they had been left out, the
        // silent reading below would prove nothing.
        ASSERT_NE(text.find("comm"), std::string::npos);

        Log().Clear();
        FileStream in;
        ASSERT_TRUE(in.Read(path.c_str()));
        ASSERT_EQ(in.GetObjectCount(), 2);
        EXPECT_EQ(zeph_cast<StreamTestNode>(in.GetObjectNo(1))->value, 2);
        EXPECT_TRUE(Log().log.empty()) << Log().log.front();
    }
    // Inside an object too, and whatever its payload.
    Bytes body;
    body.Chunk(CHUNK_OBJECT, Bytes()
                                 .ObjectHeader(1, StreamTestNode::_ID)
                                 .Chunk(CHUNK_COMMENT, Bytes().Str("note").I32(99))
                                 .Chunk(StreamTestNode::kValueChunk, Bytes().I32(5).Str("after")));
    const std::string path = dir.File("inside.tre");
    WriteFile(path, body.Stream());
    Log().Clear();
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    ASSERT_EQ(in.GetObjectCount(), 1);
    // The comment's payload goes on after its string, so it must be skipped by its size and not by
    // reading the string. Otherwise the value chunk would not be found.
    EXPECT_EQ(zeph_cast<StreamTestNode>(in.GetObjectNo(0))->value, 5);
    EXPECT_TRUE(Log().log.empty()) << Log().log.front();
}

TEST(StreamFormat, StreamIdZeroAndGapsKeepTheirObjects)
{
    const uint32_t node = StreamTestNode::_ID;
    // Object 0 is read but not listed: it lives as the child of object 1.
    // Ids 5 and 3 leave gaps; object 3 refers to object 5.
    Bytes body;
    body.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, node).Chunk(StreamTestNode::kValueChunk, Bytes().I32(1).Str("")));
    // Comes after object 1 because its parent chunk refers to that object, and a reference finds
    // only what was read before.
    body.Chunk(CHUNK_OBJECT, Bytes()
                                 .ObjectHeader(0, node)
                                 .Chunk(StreamTestNode::kValueChunk, Bytes().I32(10).Str("zero"))
                                 .Chunk(StreamTestNode::kParentChunk, Bytes().I32(1)));
    body.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(5, node).Chunk(StreamTestNode::kValueChunk, Bytes().I32(5).Str("")));
    body.Chunk(CHUNK_OBJECT, Bytes()
                                 .ObjectHeader(3, node)
                                 .Chunk(StreamTestNode::kValueChunk, Bytes().I32(3).Str(""))
                                 .Chunk(StreamTestNode::kLinkChunk, Bytes().I32(5)));
    // A data chunk for id 0 goes to the reading's target.
    body.Chunk(CHUNK_DATA, Bytes().I32(0).U32(node).Chunk(StreamTestNode::kValueChunk, Bytes().I32(77).Str("")));
    TempDir dir;
    const std::string path = dir.File("ids.tre");
    WriteFile(path, body.Stream());

    StrongPtr<StreamTestNode> target = new StreamTestNode;
    Log().Clear();
    FileStream in;
    ASSERT_TRUE(in.ReadSendDataTo(path.c_str(), target));
    EXPECT_TRUE(Log().log.empty()) << Log().log.front();
    // The table reaches up to the highest id, 5, not to the number of listed objects, 3. Entries
    // 0, 2 and 4 are filled, and 1 and 3 are null.
    ASSERT_EQ(in.GetObjectCount(), 5);
    auto* one = zeph_cast<StreamTestNode>(in.GetObjectNo(0));
    auto* three = zeph_cast<StreamTestNode>(in.GetObjectNo(2));
    auto* five = zeph_cast<StreamTestNode>(in.GetObjectNo(4));
    ASSERT_TRUE(one && three && five);
    EXPECT_EQ(in.GetObjectNo(1), nullptr);
    EXPECT_EQ(in.GetObjectNo(3), nullptr);
    ASSERT_EQ(one->children.Count(), 1);
    EXPECT_STREQ(one->children[0]->text.c_str(), "zero");
    EXPECT_EQ(three->link.get(), five);
    // Id 0 in a data chunk means the target even though an object with id 0 was read: the 77
    // arrives here, not in the child named zero.
    EXPECT_EQ(target->value, 77);
    three->link = nullptr;

    // An id beyond what the rest of the data could hold is still refused.
    Bytes far;
    // The few bytes that follow cannot hold anywhere near 100000 objects, so the table is not
    // grown for such an id. The object after it is still read and becomes the sole entry.
    far.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(100000, node));
    far.Chunk(CHUNK_OBJECT, Bytes().ObjectHeader(1, node));
    WriteFile(path, far.Stream());
    Log().Clear();
    FileStream again;
    ASSERT_TRUE(again.Read(path.c_str()));
    EXPECT_TRUE(Log().Logged("Invalid stream id 100000"));
    EXPECT_EQ(again.GetObjectCount(), 1);
}

TEST(StreamFormat, FileWritesAreCollectedAndSizesFilledInAcrossTheBuffer)
{
    // Chunks larger than what the file stream collects before writing, and
    // sizes filled in far behind the write position.
    StrongPtr<StreamTestNode> root = new StreamTestNode;
    // One and a half times the buffer, so this single string cannot be collected whole before it
    // is written out.
    root->text = std::string(3 * FileStream::kWriteBuffer / 2, 'r').c_str();
    // The lengths are the buffer size plus 0, 7 and 14, which moves the following chunk heads to
    // different places relative to the buffer's edge.
    for (int i = 0; i < 3; ++i)
        root->AddChild(i)->text = std::string(FileStream::kWriteBuffer + 7 * i, static_cast<char>('a' + i)).c_str();
    XoStreamed* list[] = {root.get()};
    TempDir dir;
    const std::string path = dir.File("large.tre");
    FileStream out;
    ASSERT_TRUE(out.Write(path.c_str(), list, 1));
    const std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 8u);
    Bytes header;
    // The header's size is known only at the end, when its first bytes have long left the buffer,
    // so it has to be filled in within the file. It counts all but the header's own eight bytes.
    header.U32(CHUNK_HEADER).I32(static_cast<int32_t>(bytes.size() - 8));
    EXPECT_TRUE(std::equal(header.data().begin(), header.data().end(), bytes.begin()));
    // No stops means that the sized layout was kept and the stream did not fall back to sizes of
    // -1.
    EXPECT_EQ(CountStops(bytes), 0u);

    Log().Clear();
    StrongPtr<StreamTestNode> back = ReadRoot(path);
    EXPECT_EQ(Describe(back), Describe(root));
    EXPECT_TRUE(Log().log.empty());

    // A disk that takes nothing: the failure shows when the stream closes.
    struct stat st;
    // This device is found on Linux, where each write to it fails for lack of space; on systems
    // without it the check is left out.
    if (::stat("/dev/full", &st) == 0) {
        FileStream full;
        EXPECT_FALSE(full.Write("/dev/full", list, 1));
    }
}
