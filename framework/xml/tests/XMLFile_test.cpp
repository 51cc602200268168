// The framework's XML reader: a table of small files and what each reads as,
// a hand-written context-menu file and the same file as libxml2's xmllint
// reformats it, and the bytes the writer makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/testing/TempDir.h"
#include "framework/xml/XMLFile.h"

namespace fs = std::filesystem;

namespace {

// Joins the attributes with blanks: an attribute without a value prints as its bare name, one with
// an empty value as its name and "=", so flag x="" gives "(flag x=)". Values are not quoted, so a
// blank inside a value looks the same as the gap between two attributes.
std::string Attributes(const XMLTag& tag)
{
    std::string text = "(";
    for (size_t i = 0; i < tag.attributes.size(); ++i) {
        text += (i ? " " : "") + tag.attributes[i].name;
        if (tag.attributes[i].value)
            text += "=" + *tag.attributes[i].value;
    }
    return text + ")";
}

// A short form of a tree: 'content', #comment#, tag(attributes)/,
// ?info(attributes), element(attributes){children}.
std::string Dump(const XMLItem& item)
{
    // Each cast below trusts kind to name the real class of the item, as the constructors in
    // XMLFile.h set it.
    switch (item.kind) {
    case XML_CONTENT:
        return "'" + static_cast<const XMLContent&>(item).text + "'";
    case XML_COMMENT:
        return "#" + static_cast<const XMLComment&>(item).text + "#";
    case XML_TAG: {
        const auto& tag = static_cast<const XMLTag&>(item);
        return tag.name + Attributes(tag) + "/";
    }
    case XML_INFOTAG: {
        // The head of an information tag lives in the XMLTag base, so a cast to the base is enough
        // here.
        const auto& tag = static_cast<const XMLTag&>(item);
        return "?" + tag.name + Attributes(tag);
    }
    case XML_OPENTAG: {
        // Children are dumped by recursion, so the short form nests as the tree does: <a><b/></a>
        // becomes a(){b()/}.
        const auto& element = static_cast<const XMLOpenTag&>(item);
        std::string text = element.name + Attributes(element) + "{";
        for (size_t i = 0; i < element.children.size(); ++i)
            text += (i ? " " : "") + Dump(*element.children[i]);
        return text + "}";
    }
    }
    // Reached when kind holds none of the enumerators; the switch returns for each of the five.
    return "?";
}

std::string DumpDocument(const XMLFile& document)
{
    // The declaration is a field of its own and not one of the children, so it has to be added
    // separately.
    std::string text = Dump(document.info);
    for (const auto& child : document.children)
        text += " " + Dump(*child);
    return text;
}

std::string Written(const XMLItem& item)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    item.Write(out);
    // The stream sets buffer and size for good when it is closed, so both are read after this
    // call. The buffer then belongs to the caller, who frees it once the bytes are copied.
    std::fclose(out);
    std::string bytes(buffer, size);
    std::free(buffer);
    return bytes;
}

class XMLReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test before anything is written: with an empty folder, dir_ / name would be a
        // path relative to the working directory.
        ASSERT_FALSE(temp_.path().empty());
        dir_ = temp_.path();
    }

    std::string File(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir_ / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out. Binary mode keeps "\r\n" as given, and a name
        // used again replaces the earlier file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    zeph::testing::TempDir temp_{"zeph-xml"};
    fs::path dir_;
};

// Elements inside one another, as many as levels: Nested(2) is <a><a></a></a>. The count includes
// the root, which is what the 1,024 and 1,025 cases rely on.
std::string Nested(int levels)
{
    std::string bytes;
    for (int i = 0; i < levels; ++i)
        bytes += "<a>";
    for (int i = 0; i < levels; ++i)
        bytes += "</a>";
    return bytes;
}

TEST_F(XMLReader, SmallFiles)
{
    // What the default declaration dumps as; it starts each expected text whose input brings no
    // declaration.
    const std::string decl = "?xml(version=1.0)";
    const struct {
        const char* name;
        std::string bytes;
        bool parses;
        // The document as Dump shows it (not compared when empty).
        std::string expected;
    } cases[] = {
        {"no declaration keeps the default", "<a></a>", true, decl + " a(){}"},
        {"a declaration of its own", "<?xml version='1.1' encoding=\"x\"?>\n<a></a>", true,
         "?xml(version=1.1 encoding=x) a(){}"},
        {"an empty-element root does not parse", "<a/>", false, ""},
        {"an end tag differing in case closes", "<Menu><Item/></mENU >", true, decl + " Menu(){Item()/}"},
        {"whitespace runs become one blank", "<a> a  b\r\n\tc </a>", true, decl + " a(){'a b c'}"},
        {"whitespace alone is no content", "<a> \r\n\t<b/> \n </a>", true, decl + " a(){b()/}"},
        {"attributes need no blank between them", "<a x='1'y=\"2\"></a>", true, decl + " a(x=1 y=2){}"},
        {"a bare attribute has no value", "<a flag x = \"\"></a>", true, decl + " a(flag x=){}"},
        {"a value without quotes ends the head", "<a b=></a>", true, decl + " a(){}"},
        {"a value keeps its bytes", "<a t=\"<&amp;> 'x'\"></a>", true, decl + " a(t=<&amp;> 'x'){}"},
        {"names end at \"-\"", "<my-menu></my-menu>", false, ""},
        {"names end at \"_\" in a child too", "<a><b_c/></a>", false, ""},
        {"names end at a byte above 127", "<a\xC3\xA9></a\xC3\xA9>", false, ""},
        {"comments before the root", "<!-- one --><!--two \r\n words  --><!----><a></a>", true,
         decl + " #one # #two words # ## a(){}"},
        {"children in document order", "<a>x<!--c--><b></b><?p q?><c/>y</a>", true,
         decl + " a(){'x' #c# b(){} ?p(q) c()/ 'y'}"},
        {"nothing after the root is read", "<a></a><b>\"<!--", true, decl + " a(){}"},
        {"text before the root", "x<a></a>", false, ""},
        {"an end tag of another element", "<a><b></a></b>", false, ""},
        {"an empty file", "", false, ""},
        {"whitespace only", " \r\n", false, ""},
        {"only a declaration", "<?xml version=\"1.0\"?>", false, ""},
        {"end of file inside a quote", "<a x='1></a>", false, ""},
        {"end of file inside a comment", "<a><!-- </a>", false, ""},
        {"end of file inside an open element", "<a><b></b>", false, ""},
        {"end of file inside content", "<a>text", false, ""},
        {"end of file inside a head", "<a x", false, ""},
        {"1,024 levels", Nested(1024), true, ""},
        {"1,025 levels", Nested(1025), false, ""},
    };
    // Numbers the files, so that each case reads one of its own.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XMLFile document;
        const bool parsed = document.LoadFile(File("case" + std::to_string(n++) + ".xml", c.bytes).c_str());
        EXPECT_EQ(parsed, c.parses);
        // A failed parse may leave part of a tree behind, so the dump is compared after a success
        // only.
        if (parsed && !c.expected.empty()) {
            EXPECT_EQ(DumpDocument(document), c.expected);
        }
    }
}

// The end of the file fails the whole parse where it is met: nothing
// further is tried, and a tree of 1,025 levels fails without a crash.
TEST_F(XMLReader, TheEndOfTheFileFailsAtOnce)
{
    // In the first text the quote after x= never closes, so the value swallows the end tags and
    // all 100,000 blanks up to the end of the file. The second does the same with a comment. The
    // nested ones are complete documents that go past kMaxDepth instead.
    const std::string bytes[] = {"<a><b x='1></b></a>" + std::string(100000, ' '), "<a><!--" + std::string(100000, 'x'),
                                 Nested(1025), Nested(5000)};
    for (const std::string& text : bytes) {
        // Opened by hand and not through LoadFile, because the test asks the XMLInput itself
        // whether it failed.
        std::FILE* file = std::fopen(File("eof.xml", text).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        XMLInput in(file);
        XMLFile document;
        EXPECT_FALSE(document.Parse(in));
        EXPECT_TRUE(in.Failed());
        std::fclose(file);
    }
}

TEST_F(XMLReader, AContextMenuFileAndLibxml2sFormOfIt)
{
    const std::string menu = std::string(ZEPH_TEST_DATA_DIR) + "/menu.xml";
    XMLFile document;
    ASSERT_TRUE(document.LoadFile(menu.c_str()));
    // xmllint has to accept this file further down, and bare attributes are not well-formed XML,
    // so "PICKINFO start" here is one value with a blank in it and not a value followed by a bare
    // name.
    const std::string expected =
        "?xml(version=1.0 encoding=windows-1252) #Menus of the furniture library # "
        "Skylume(){object(name=furniture){ContextMenu(){"
        "Item(title=Info action=PICKINFO start auth=all)/ Item(title=Hide %n action=PICKINFO TOGGLEHIDE)/ "
        "SubMenu(title=Views){Item(title=Front action=GOTO VIEW front)/ Item(title=Top action=GOTO VIEW top)/} "
        "#not offered yet: <Item title=\"Delete\" action=\"PICKINFO DELETE\"/> #}} "
        "object(){ContextMenu(){Item(title=About)/}}}";
    EXPECT_EQ(DumpDocument(document), expected);

    // Attributes are found regardless of case; one without a value, or
    // missing, gives null.
    const auto& root = static_cast<const XMLOpenTag&>(*document.children.back());
    // The root is the last child of the document because reading ends with it; the comment stands
    // before it. The cast to XMLTag fits since the dump above shows an element as the root's first
    // child.
    const auto* object = static_cast<const XMLTag*>(root.children[0].get());
    EXPECT_STREQ(XMLFile::GetAttribute(object, "NAME"), "furniture");
    EXPECT_EQ(XMLFile::GetAttribute(object, "title"), nullptr);
    EXPECT_EQ(XMLFile::GetAttribute(nullptr, "name"), nullptr);
    // The first flag has no value and the second has '2'. The lookup stops at the first, so the
    // answer is null and not "2".
    XMLFile bare;
    ASSERT_TRUE(bare.LoadFile(File("bare.xml", "<a flag flag='2'></a>").c_str()));
    EXPECT_EQ(XMLFile::GetAttribute(static_cast<const XMLTag*>(bare.children[0].get()), "FLAG"), nullptr)
        << "the first attribute of the name answers";

    // Skipping leaves the test at once, so this stands after all the checks that do without
    // xmllint.
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    const fs::path formatted = dir_ / "formatted.xml";
    ASSERT_EQ(std::system(("xmllint --format '" + menu + "' > '" + formatted.string() + "'").c_str()), 0);
    XMLFile reformatted;
    ASSERT_TRUE(reformatted.LoadFile(formatted.c_str()));
    // Formatting changes the whitespace between elements, which the reader does not keep as
    // content, so both files must give the same tree.
    EXPECT_EQ(DumpDocument(reformatted), expected);
}

TEST_F(XMLReader, FilesAreFoundAsTheResolverFindsThem)
{
    File("Chair.xml", "<a></a>");
    XMLFile document;
    // The file was written as Chair.xml; a backslash as separator and another case in the name
    // must still reach it.
    EXPECT_TRUE(document.LoadFile((dir_.string() + "\\chair.XML").c_str()));
    EXPECT_FALSE(document.LoadFile((dir_ / "Table.xml").c_str()));
    EXPECT_FALSE(document.LoadFile(dir_.c_str())) << "a folder reads as nothing";
    EXPECT_FALSE(document.LoadFile(nullptr));
}

TEST_F(XMLReader, WritingAndReadingBack)
{
    // The input has no declaration, a bare attribute b and an element e with no children, three
    // things the writer puts in another form.
    XMLFile document;
    ASSERT_TRUE(document.LoadFile(
        File("in.xml", "<!--c--><m a='1' b>\n<i t=\"x\"/>text<s/><o><p/></o><e></e></m>").c_str()));
    const std::string bytes = Written(document);
    // The default declaration appears, b gets an empty value, and <e></e> shrinks to <e/>. No line
    // break follows the text, so <s/> stands right behind it.
    EXPECT_EQ(bytes, "<?xml version=\"1.0\"?>\r\n"
                     "<!--c--><m a=\"1\" b=\"\">\r\n"
                     "<i t=\"x\"/>\r\n"
                     "text<s/>\r\n"
                     "\r\n<o>\r\n<p/>\r\n\r\n</o>\r\n"
                     "\r\n<e/>\r\n"
                     "</m>\r\n");

    // What it writes reads back, and libxml2 takes it as well-formed.
    const std::string out = File("out.xml", bytes);
    XMLFile again;
    ASSERT_TRUE(again.LoadFile(out.c_str()));
    // The tree differs from the first in two places: b now has an empty value ("b=") and e reads
    // as an empty element ("e()/"). The added line breaks are whitespace alone and leave no
    // content.
    EXPECT_EQ(DumpDocument(again), "?xml(version=1.0) #c# m(a=1 b=){i(t=x)/ 'text' s()/ o(){p()/} e()/}");
    // A plain condition instead of a skip, so that the last check below runs without xmllint too.
    if (std::system("command -v xmllint > /dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + out + "'").c_str()), 0);
    }

    // A new document holds only its declaration.
    EXPECT_EQ(Written(XMLFile()), "<?xml version=\"1.0\"?>\r\n");
}

} // namespace
