// The demo plug-in's XML wrapper: documents built and saved (read back by
// xmllint), files loaded with their whitespace nodes, the lookups the
// layout and guide-line readers use, and documents fetched from a loopback
// server, where anything but a 200 with XML keeps the document.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/types/tests/BitmapTestSupport.h"
#include "plugins/demo/XmlDom.h"
#include "plugins/download/tests/LoopbackServer.h"

namespace {

using bitmap_test::TempDir;
using hxdemo::XmlDom;

// Binary mode keeps the bytes as they are on disk, so whole files can be compared byte for byte. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, which closes the file, so the
// next statement can already read it. An existing file is replaced; a failed write goes
// unreported.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Asks a second XML parser, so that a mistake XmlDom made alike in writing and reading would still
// show. Both arguments stand in single quotes in the shell command and must not contain one
// themselves. With stderr dropped, a failing xmllint shows just as an empty answer.
std::string Xpath(const std::string& file, const std::string& expression)
{
    std::string out;
    const std::string command = "xmllint --xpath '" + expression + "' '" + file + "' 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    // xmllint ends the printed string with a newline; one is removed so that the value compares
    // exactly.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The whitespace is test data: with it the root has 3 child nodes, and Object has 11, namely 4
// elements, the comment and the 6 runs of whitespace around them. Indenting or joining the lines
// differently can change those counts. "&#228;" has to come back as "ä" in UTF-8, and Paint
// spreads its text over a CDATA section.
const char kLayout[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<skylume Module=\"Hx Project\">\n"
                       "  <Object Name=\"Bild &#228;\">\n"
                       "    <Type>Painting</Type>\n"
                       "    <Bksize>0.200</Bksize>\n"
                       "    <Prop></Prop>\n"
                       "    <!-- a note -->\n"
                       "    <Paint>a<![CDATA[<b>]]>c</Paint>\n"
                       "  </Object>\n"
                       "</skylume>\n";

// The layout file's shape: declaration, no whitespace between elements,
// UTF-8 and escapes as xmllint reads them; loading and saving again gives
// the same bytes.
TEST(XmlDom, BuildsAndSavesADocument)
{
    TempDir dir;
    XmlDom dom;
    XmlDom::Node root = dom.CreateElement("skylume");
    ASSERT_TRUE(root);
    XmlDom::SetAttribute(root, "Module", "Hx Project");
    XmlDom::Node object = root.append_child("Object");
    XmlDom::SetAttribute(object, "Name", "Bild ä");
    XmlDom::SetText(object.append_child("Type"), "Painting");
    XmlDom::SetText(object.append_child("Prop"), "a<b & \"c\"");
    XmlDom::SetAttribute(object.append_child("Bkcolor"), "RGB", "255,255,255");
    // The answer is the copy inside the document. `root` still names the loose element, so a later
    // change through it would not reach the saved file.
    XmlDom::Node in_document = dom.AppendRoot(root);
    ASSERT_TRUE(in_document);
    EXPECT_EQ(dom.GetRoot(), in_document);
    EXPECT_FALSE(dom.AppendRoot(dom.CreateElement("second"))) << "one root only";

    const std::string file = dir / "xmllayout.xml";
    dom.Save(file.c_str());
    EXPECT_EQ(dom.GetResult(), 0);
    const std::string saved = ReadText(file);
    // The exact bytes fix the escaping too: "<" and "&" are escaped in text while quotes stay as
    // they are, an element without content closes itself, and no newline follows the declaration.
    EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<skylume Module=\"Hx Project\"><Object Name=\"Bild ä\"><Type>Painting</Type>"
                     "<Prop>a&lt;b &amp; \"c\"</Prop><Bkcolor RGB=\"255,255,255\"/></Object></skylume>");
    EXPECT_EQ(Xpath(file, "string(/skylume/@Module)"), "Hx Project");
    EXPECT_EQ(Xpath(file, "string(/skylume/Object/@Name)"), "Bild ä");
    EXPECT_EQ(Xpath(file, "string(/skylume/Object/Prop)"), "a<b & \"c\"");
    EXPECT_EQ(XmlDom::GetXml(in_document), saved.substr(saved.find("<skylume")));

    // A second object, so nothing from the building steps is carried over and the bytes depend on
    // the file alone.
    XmlDom again;
    ASSERT_TRUE(again.LoadFile(file.c_str()));
    const std::string copy = dir / "copy.xml";
    again.Save(copy.c_str());
    EXPECT_EQ(ReadText(copy), saved);

    // Save does not create the missing folder; the result goes from the 0 checked above to
    // kFailed.
    dom.Save((dir / "no-such-folder/x.xml").c_str());
    EXPECT_EQ(dom.GetResult(), XmlDom::kFailed);
}

TEST(XmlDom, LoadedFileKeepsWhitespaceAndFindsByExactName)
{
    TempDir dir;
    WriteText(dir / "layout.xml", kLayout);
    XmlDom dom;
    XmlDom::Node root = dom.LoadFile((dir / "layout.xml").c_str());
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.name(), "skylume");
    EXPECT_EQ(XmlDom::ChildCount(root), 3) << "whitespace, Object, whitespace";
    EXPECT_FALSE(XmlDom::ChildElement(root, 0)) << "a text node";
    XmlDom::Node object = XmlDom::ChildElement(root, 1);
    ASSERT_TRUE(object);
    // With three children the valid indices are 0 to 2, so 3 is just past the end and -1 just
    // before the start. Both give a null handle.
    EXPECT_FALSE(XmlDom::ChildElement(root, 3));
    EXPECT_FALSE(XmlDom::ChildElement(root, -1));
    EXPECT_EQ(XmlDom::AttributeText(object, "Name"), "Bild ä");
    EXPECT_EQ(XmlDom::AttributeText(object, "Missing"), "");
    EXPECT_EQ(XmlDom::ChildCount(object), 11) << "five elements, a comment, five whitespace nodes";
    EXPECT_TRUE(XmlDom::FindChild(object, "Bksize"));
    EXPECT_FALSE(XmlDom::FindChild(object, "bksize")) << "names compare case-sensitively";
    EXPECT_EQ(XmlDom::ChildText(object, "Bksize"), "0.200");
    // Paint has three child nodes, "a", the CDATA section "<b>" and "c"; its text is all of them
    // joined, not the first one alone.
    EXPECT_EQ(XmlDom::ChildText(object, "Paint"), "a<b>c");
    // An element that is there but empty and one that is missing give the same answer; a caller
    // who must tell them apart needs FindChild.
    EXPECT_EQ(XmlDom::ChildText(object, "Prop"), "");
    EXPECT_EQ(XmlDom::ChildText(object, "Missing"), "");
    EXPECT_EQ(XmlDom::ChildCount(XmlDom::Node()), 0);
    EXPECT_EQ(XmlDom::GetXml(XmlDom::Node()), "");

    // Paths from projects: "\" separators and names in another case.
    XmlDom windows;
    // The file on disk is layout.xml, so on a case-sensitive file system this path names nothing
    // as it stands; LoadFile has to resolve both the separator and the case.
    EXPECT_TRUE(windows.LoadFile((dir.path().string() + "\\LAYOUT.XML").c_str()));
}

TEST(XmlDom, FilesThatCannotBeReadGiveNoRoot)
{
    TempDir dir;
    // No file, mismatched tags, zero bytes, and a declaration with a comment but no element. The
    // last has no broken tag, yet it counts as a failure as well, since there is no root to
    // answer.
    const struct {
        const char* name;
        const char* text; // null: no file
    } cases[] = {
        {"missing.xml", nullptr},
        {"broken.xml", "<skylume><Object></skylume>"},
        {"empty.xml", ""},
        {"no-element.xml", "<?xml version=\"1.0\"?><!-- nothing -->"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text)
            WriteText(dir / c.name, c.text);
        // A new object for each case, whose result starts at 0, so kFailed must come from this
        // load.
        XmlDom dom;
        EXPECT_FALSE(dom.LoadFile((dir / c.name).c_str()));
        EXPECT_FALSE(dom.GetRoot());
        EXPECT_EQ(dom.GetResult(), XmlDom::kFailed);
    }
    XmlDom dom;
    EXPECT_FALSE(dom.LoadFile(""));
    EXPECT_FALSE(dom.LoadFile(nullptr));
    EXPECT_FALSE(dom.LoadFile("c:\\layout.xml"));
}

// A document type is kept as a node but never followed: an outside entity
// is not read into the text.
TEST(XmlDom, OutsideEntitiesAreNotRead)
{
    TempDir dir;
    WriteText(dir / "secret.txt", "SECRET");
    // "/" binds tighter than "+", so the path is joined first and then placed inside the entity's
    // file URL.
    WriteText(dir / "entity.xml", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + dir / "secret.txt" +
                                      "\">]><r><t>&x;</t></r>");
    XmlDom dom;
    XmlDom::Node root = dom.LoadFile((dir / "entity.xml").c_str());
    // Needed before the text check: after a failed load ChildText would be empty, and the search
    // for "SECRET" would pass without having tested anything.
    ASSERT_TRUE(root);
    EXPECT_EQ(XmlDom::ChildText(root, "t").find("SECRET"), std::string::npos);
}

TEST(XmlDom, TextsAttributesAndNames)
{
    XmlDom dom;
    EXPECT_FALSE(dom.CreateElement("1st"));
    EXPECT_FALSE(dom.CreateElement("a b"));
    EXPECT_FALSE(dom.CreateElement(""));
    XmlDom::Node element = dom.CreateElement("Frame");
    ASSERT_TRUE(element);
    element.append_child("old");
    // The element already has a child here, so the exact XML below shows that the old content is
    // removed and not just followed by the text.
    XmlDom::SetText(element, "new text");
    EXPECT_EQ(XmlDom::GetXml(element), "<Frame>new text</Frame>");
    XmlDom::SetAttribute(element, "WD", "0.1");
    // A second value for the same name overwrites the first; two attributes of one name would not
    // be well-formed XML. The name with a space that follows is dropped without a trace in the
    // element.
    XmlDom::SetAttribute(element, "WD", "0.200,0.020");
    XmlDom::SetAttribute(element, "bad name", "x");
    EXPECT_EQ(XmlDom::GetXml(element), "<Frame WD=\"0.200,0.020\">new text</Frame>");
    EXPECT_FALSE(dom.AppendRoot(element.first_child())) << "a text node is no root";
    EXPECT_FALSE(dom.AppendRoot(XmlDom::Node()));
    // An empty text leaves no child at all, not an empty text node, which ChildCount would count.
    XmlDom::SetText(element, "");
    EXPECT_EQ(XmlDom::ChildCount(element), 0);
}

TEST(XmlDom, WithoutADocumentEverythingAnswersNothing)
{
    TempDir dir;
    WriteText(dir / "layout.xml", kLayout);
    XmlDom dom;
    // Made before the release, because CreateElement answers null afterwards and AppendRoot would
    // then be tried with a null node.
    XmlDom::Node loose = dom.CreateElement("skylume");
    dom.ReleaseDocument();
    EXPECT_FALSE(dom.HasDocument());
    EXPECT_FALSE(dom.CreateElement("x"));
    EXPECT_FALSE(dom.LoadFile((dir / "layout.xml").c_str()));
    EXPECT_FALSE(dom.AppendRoot(loose));
    EXPECT_FALSE(dom.GetRoot());
    EXPECT_FALSE(dom.HttpGet("http://127.0.0.1:1/x.xml"));
    dom.Save((dir / "out.xml").c_str());
    EXPECT_EQ(dom.GetResult(), XmlDom::kFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xml"));
}

// The GET: only a 200 with XML replaces the document; redirects are
// followed to http only; a 404 keeps the document and its status.
TEST(XmlDom, HttpGetFromALoopbackServer)
{
    TempDir files;
    WriteText(files / "layout.xml", kLayout);
    WriteText(files / "notes.txt", "not < XML");
    loopback::Server server({files.path().string(), "", ""});
    ASSERT_TRUE(server.Started());
    const std::string layout = server.Url("/files/layout.xml");
    // The status is that of the last answer received: a refused redirect keeps its 302, a body
    // that is too large or not XML keeps its 200, and 0 means that no HTTP answer came. 16777217
    // is 16 MiB (16 * 1024 * 1024 = 16777216) plus one byte, the smallest body over the limit.
    const struct {
        const char* name;
        std::string url;
        bool loaded;
        int32_t status;
    } cases[] = {
        {"layout", layout, true, 200},
        {"missing file", server.Url("/files/missing.xml"), false, 404},
        {"not XML", server.Url("/files/notes.txt"), false, 200},
        {"server error", server.Url("/status/500"), false, 500},
        {"redirect to http", server.Url("/redirect?to=" + layout), true, 200},
        {"redirect to ftp", server.Url("/redirect?to=ftp://127.0.0.1/layout.xml"), false, 302},
        {"redirect to a file", server.Url("/redirect?to=file:///etc/hostname"), false, 302},
        {"answer too large", server.Url("/bytes/16777217"), false, 200},
        {"nobody listens", "http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/x.xml", false, 0},
        {"ftp", "ftp://127.0.0.1/layout.xml", false, 0},
        {"file", "file:///etc/hostname", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A document of its own, which a failed GET must leave alone.
        XmlDom dom;
        XmlDom::Node own = dom.AppendRoot(dom.CreateElement("own"));
        ASSERT_TRUE(own);
        EXPECT_EQ(dom.HttpGet(c.url.c_str()), c.loaded);
        EXPECT_EQ(dom.GetStatus(), c.status);
        if (c.loaded) {
            ASSERT_TRUE(dom.GetRoot());
            EXPECT_STREQ(dom.GetRoot().name(), "skylume");
            // Index 1 steps over the whitespace node at 0, so this also shows that a fetched
            // document keeps its whitespace like a loaded file.
            EXPECT_EQ(XmlDom::ChildText(XmlDom::ChildElement(dom.GetRoot(), 1), "Bksize"), "0.200");
        } else {
            // Comparing handles and not names shows that the old nodes themselves survived: the
            // answer may not touch the document until it has proved to be XML.
            EXPECT_EQ(dom.GetRoot(), own);
        }
        // The same source through the load operation: no root, and then an
        // empty document.
        XmlDom loader;
        EXPECT_EQ(static_cast<bool>(loader.LoadFile(c.url.c_str())), c.loaded);
        EXPECT_EQ(static_cast<bool>(loader.GetRoot()), c.loaded);
    }
    // A fresh document has no root, so a 404 leaves GetRoot null.
    XmlDom fresh;
    EXPECT_FALSE(fresh.HttpGet(server.Url("/files/missing.xml").c_str()));
    EXPECT_EQ(fresh.GetStatus(), 404);
    EXPECT_FALSE(fresh.GetRoot());
}

} // namespace
