/*
 * Covers the host's small runtime pieces: owned texts, splitting, the text builder, the record
 * list, read-only files and the XML wrapper. The text, split and file-opening tests run from
 * tables, so a new case is one more row; the others walk one object through its life. Many checks
 * concern the edges, such as missing text, empty patterns, closed objects and reads past the end.
 */
#include "HostTestSupport.h"

#include "host/runtime/HostFile.h"
#include "host/runtime/RecordList.h"
#include "host/runtime/Text.h"
#include "host/runtime/TextBuilder.h"
#include "host/runtime/XmlDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace waymark {
namespace {

// A std::string cannot be made from a null pointer. The marker also keeps "no text" apart from an
// empty text in the tables.
std::string Text(const char* text)
{
    return text ? text : "(null)";
}

TEST(HostTexts, OperationsTable)
{
    TextOwner* owner = TextOwnerNew();
    // The results are worked out and copied while the table is built, so the owner must still be
    // open here. The last argument is 1 for an exact match and 0 to ignore case. Replacing goes on
    // after each match: three backslashes become two, one from the pair and one left over.
    // Removing "ab" from "xaabbx" leaves "xabx", because the "ab" that forms across the gap is not
    // looked at again.
    const struct {
        const char* name;
        std::string result;
        std::string expected;
    } cases[] = {
        {"replace doubled backslashes", Text(TextReplaceAll(owner, "c:\\\\a\\\\\\b", "\\\\", "\\", 1)), "c:\\a\\\\b"},
        {"replace without case", Text(TextReplaceAll(owner, "A@APP_PATH@b", "@app_path@", "X", 0)), "AXb"},
        {"replace exact keeps other case", Text(TextReplaceAll(owner, "@APP_PATH@", "@app_path@", "X", 1)), "@APP_PATH@"},
        {"replace without overlap", Text(TextReplaceAll(owner, "aaaa", "aa", "b", 1)), "bb"},
        {"replace with nothing", Text(TextReplaceAll(owner, "a;b;c", ";", "", 1)), "abc"},
        {"replace pattern too long", Text(TextReplaceAll(owner, "ab", "abc", "x", 1)), "ab"},
        {"replace empty pattern", Text(TextReplaceAll(owner, "ab", "", "x", 1)), "ab"},
        {"replace missing text", Text(TextReplaceAll(owner, nullptr, "a", "x", 1)), "(null)"},
        {"remove continues at the removal", Text(TextRemoveAll(owner, "xaabbx", "ab", 1)), "xabx"},
        {"remove without case", Text(TextRemoveAll(owner, "ABcab", "ab", 0)), "c"},
        {"trim", Text(TextTrim(owner, " \t\r\na b\r\n ")), "a b"},
        {"trim blanks only", Text(TextTrim(owner, " \t\r\n")), ""},
        {"concat", Text(TextConcat(owner, "a", "b")), "ab"},
        {"concat missing", Text(TextConcat(owner, "a", nullptr)), "(null)"},
        {"find no case", std::to_string(TextFindNoCase("xxHTTP://", "http://")), "2"},
        {"find empty", std::to_string(TextFindNoCase("abc", "")), "-1"},
        {"find longer", std::to_string(TextFindNoCase("ab", "abc")), "-1"},
        {"folder length of a drive path", std::to_string(PathFolderLength("c:\\a\\file.txt")), "5"},
        {"folder length of a bare name", std::to_string(PathFolderLength("file.txt")), "-1"},
        {"folder length of nothing", std::to_string(PathFolderLength("")), "-1"},
        {"ansi from wide", Text(WideToAnsi(u"caf\u00e9")), "caf\xC3\xA9"},
        {"utf-8 to ansi is a copy", Text(Utf8ToAnsi("d\u00e9j\u00e0", owner)), "d\u00e9j\u00e0"},
        {"utf-8 to ansi of nothing", Text(Utf8ToAnsi("", owner)), "(null)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;

    // The second character lies beyond 16 bits: its four UTF-8 bytes become a surrogate pair, so
    // the wide text has three units, and the way back must join the pair again.
    char16_t* wide = OwnerUtf8ToWide(owner, "\u00e9\xF0\x9F\x99\x82");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"\u00e9\U0001F642");
    EXPECT_STREQ(WideToUtf8(owner, wide), "\u00e9\xF0\x9F\x99\x82");

    // A closed owner gives nothing.
    TextOwnerClose(owner);
    EXPECT_EQ(TextDup(owner, "x"), nullptr);
    EXPECT_EQ(owner->inUse, nullptr);
    // Closing released the texts but left the owner itself readable; only this call ends it, so it
    // comes last.
    TextOwnerDelete(owner);
}

TEST(HostTexts, SplitTable)
{
    // A separator at the very end opens no further piece, so "one;two;" gives two. Only the last
    // one is dropped that way: "a; b;;" still gives an empty third piece. Blanks are kept.
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"one;two;", {"one", "two"}},
        {"single", {"single"}},
        {"a; b;;", {"a", " b", ""}},
        {"a;;b", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        TextPiece* pieces = nullptr;
        int32_t count = -1;
        ASSERT_TRUE(TextSplit(c.text, &pieces, &count)) << c.text;
        ASSERT_EQ(count, static_cast<int32_t>(c.pieces.size())) << c.text;
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(std::string(pieces[i].text), c.pieces[i]) << c.text;
        // The array has one record more than count, with a null text, so a caller can also walk it
        // without the count.
        const char* end = pieces[count].text;
        EXPECT_EQ(end, nullptr) << c.text;
    }
}

TEST(HostTexts, BuilderJoinsPiecesOfAnySize)
{
    TextBuilder builder;
    BuilderOpen(&builder);
    std::string expected;
    // The sizes mix tiny, large and empty pieces, 9406 characters in all. Each non-empty piece
    // here gets a letter of its own, for example 'k' for size 10, so a lost or swapped piece shows
    // in the comparison.
    for (size_t size : {10u, 2040u, 5000u, 1u, 300u, 2048u, 0u, 7u}) {
        const std::string piece(size, static_cast<char>('a' + size % 26));
        ASSERT_TRUE(BuilderAppend(&builder, piece.c_str()));
        expected += piece;
    }
    EXPECT_EQ(builder.total, expected.size());
    EXPECT_EQ(BuilderText(&builder), expected);
    // Reading the text does not finish the builder: it still accepts pieces, and the next text
    // includes them.
    ASSERT_TRUE(BuilderAppend(&builder, "!"));
    EXPECT_EQ(BuilderText(&builder), expected + "!");
    BuilderClose(&builder);
    EXPECT_EQ(BuilderText(&builder), nullptr);
    EXPECT_FALSE(BuilderAppend(&builder, "x"));
}

TEST(HostRecordList, AddRemoveClear)
{
    // Records of 12 bytes, which is room for the three uint32_t values used below.
    RecordList* list = ListNew(12);
    auto* a = static_cast<uint32_t*>(ListAdd(list));
    auto* b = static_cast<uint32_t*>(ListAdd(list));
    ASSERT_TRUE(a && b);
    // The OR is zero only if all three values are, so this shows that a new record starts cleared.
    EXPECT_EQ(a[0] | a[1] | a[2], 0u);
    a[0] = 1;
    b[0] = 2;
    EXPECT_EQ(list->count, 2u);
    EXPECT_TRUE(ListRemove(list, list->first));
    // With the first node gone, b's record has moved to the front.
    EXPECT_EQ(static_cast<uint32_t*>(list->first->record)[0], 2u);
    EXPECT_FALSE(ListRemove(list, nullptr));
    ListClear(list);
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(list->first, nullptr);
    ListFree(list);

    RecordList empty;
    // A record size of zero is accepted on opening, but no record can then be added.
    ListOpen(&empty, 0);
    EXPECT_EQ(ListAdd(&empty), nullptr);
    ListClose(&empty);
}

TEST(HostFileTest, OpenErrorsTable)
{
    testing::TempDir dir;
    testing::WriteFile(dir.File("data.bin"), "0123456789");
    // A path needs a folder part before its last separator; without one it is refused as invalid
    // and not reported as missing. The last row asks for DATA.BIN and finds data.bin, so case does
    // not matter.
    const struct {
        const char* name;
        std::string path;
        bool opens;
        std::string error;
    } cases[] = {
        {"bare file name", "data.bin", false, "Invalid filename !\r\n\r\n"},
        {"backslash first", "\\data.bin", false, "Invalid filename !\r\n\r\n"},
        {"missing file", dir.HostPath("missing.bin"), false, "No such file or directory\r\n"},
        {"a folder", dir.HostPath("."), false, "Is a directory\r\n"},
        {"backslash path", dir.HostPath("data.bin"), true, ""},
        {"slash path in another case", dir.File("DATA.BIN"), true, ""},
    };
    for (const auto& c : cases) {
        HostFile file;
        FileInit(&file);
        EXPECT_EQ(FileOpenRead(&file, c.path.c_str()), c.opens) << c.name;
        EXPECT_EQ(FileErrorText(&file), c.error) << c.name;
        if (c.opens) {
            // The stored path keeps the letters the caller gave, DATA.BIN included; only the
            // slashes change and the prefix is added.
            EXPECT_EQ(std::string(file.fullPath), "\\\\?\\" + testing::HostForm(c.path)) << c.name;
            EXPECT_EQ(file.size, 10u);
            // A file object holds one open file. The refusal names the path as it was passed, not
            // the stored full form.
            EXPECT_FALSE(FileOpenRead(&file, c.path.c_str()));
            EXPECT_EQ(FileErrorText(&file), "File [" + c.path + "] has already been opened!\r\n\r\n") << c.name;
        }
        FileDone(&file);
    }
}

TEST(HostFileTest, ReadsSeeksAndWritesOnlyWhereAllowed)
{
    testing::TempDir dir;
    testing::WriteFile(dir.File("data.bin"), "0123456789");
    HostFile file;
    FileInit(&file);
    ASSERT_TRUE(FileOpenRead(&file, dir.HostPath("data.bin").c_str()));
    char buffer[8] = {};
    // Eight bytes are asked for at offset 6 of a 10-byte file, so only four come back and the
    // position stops at the end.
    EXPECT_EQ(FileRead(&file, 6, 8, buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.position, 10u);
    EXPECT_EQ(FileRead(&file, 10, 8, buffer), 0u);
    // Offsets now count from byte 3, so reading at 0 gives "34".
    file.baseOffset = 3;
    EXPECT_EQ(FileRead(&file, 0, 2, buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "34");
    // Seeking uses positions in the whole file and keeps them between baseOffset and the size: 1
    // is raised to 3, and 99 is lowered to 10.
    FileSeek(&file, 1);
    EXPECT_EQ(file.position, 3u);
    FileSeek(&file, 99);
    EXPECT_EQ(file.position, 10u);
    EXPECT_EQ(FileWrite(&file, 0, 2, "xy"), 0u); // not writable
    FileDone(&file);
}

TEST(HostXml, NodesTextsAndEmptyAnswers)
{
    XmlDocument* doc = XmlNew();
    // Nothing is loaded yet, and selecting gives the empty node instead of failing.
    EXPECT_EQ(XmlSelectNode(doc, "//a"), XmlNode());
    ASSERT_TRUE(XmlLoadText(doc, "<r><!-- c --><a x=' v '> t <b>u</b></a>text<c/></r>"));
    EXPECT_FALSE(XmlLoadText(doc, "<other/>")); // refused while loaded
    const char* text = nullptr;
    EXPECT_TRUE(XmlSelectText(doc, "//a", &text));
    // The text of the nested element is included and the outer blanks are trimmed: " t " and "u"
    // give "t u".
    EXPECT_STREQ(text, "t u");
    EXPECT_FALSE(XmlSelectText(doc, "//missing", &text));
    // A failed selection sets the text to empty, so the earlier "t u" cannot be taken for its
    // answer.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(XmlSelectNode(doc, "//[bad xpath"), XmlNode());

    // The comment node comes first in the document but is passed over; below, the loose text
    // between a and c is skipped in the same way.
    XmlNode a = XmlFirstChild(doc->root, doc);
    EXPECT_STREQ(XmlNodeName(a, doc), "a");
    EXPECT_STREQ(XmlNodeName(XmlNextSibling(a, doc), doc), "c");
    EXPECT_EQ(XmlNextSibling(XmlNextSibling(a, doc), doc), XmlNode());
    // The last argument says whether to trim: false keeps the blanks of " v ", true gives "v".
    EXPECT_TRUE(XmlAttributeText("x", doc, a, &text, false));
    EXPECT_STREQ(text, " v ");
    EXPECT_TRUE(XmlAttributeText("x", doc, a, &text, true));
    EXPECT_STREQ(text, "v");
    EXPECT_FALSE(XmlAttributeText("y", doc, a, &text, true));
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(XmlNodeText(XmlNode(), doc, true), "");
    EXPECT_STREQ(XmlActiveSetting(doc), "");
    XmlDelete(doc);

    XmlDocument* broken = XmlNew();
    EXPECT_FALSE(XmlLoadText(broken, "<a><b></a>"));
    // A failed parse leaves the document unloaded, yet it must still be deleted.
    EXPECT_FALSE(broken->loaded);
    XmlDelete(broken);
}

} // namespace
} // namespace waymark
