// The XML fuzz target run as an ordinary test. The nesting scan is held
// against TinyXML on texts where its reading of the markup decides what is an
// element, and on every prefix and one-byte change of them; then the target
// imports scenes, hostile files included, with nothing read past its input
// (the sanitizer build shows it) or left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/Zeph.h"
#include "plugins/io/XmlNesting.h"
#include "plugins/io/fuzz/XmlFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

class FuzzEnvironment : public ::testing::Environment {
public:
    void SetUp() override { LLVMFuzzerInitialize(nullptr, nullptr); }
    void TearDown() override { zeph_Deinit(); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new FuzzEnvironment);

std::string Nested(int levels, const std::string& inside = "")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<o>";
    text += inside;
    for (int i = 0; i < levels; ++i)
        text += "</o>";
    return text;
}

// Markup that hides elements from TinyXML, or shows them where a plain XML
// reading would not: the scan must count as the parser does.
const std::vector<std::pair<std::string, int32_t>>& Cases()
{
    static const std::vector<std::pair<std::string, int32_t>> cases = {
        {"<a><b><c/></b></a>", 3},
        {"<a><!-- <b><c> --><d/></a>", 2},
        {"<a><![CDATA[<b><c>]]><d/></a>", 2},
        {"<a t='<b><c>' u=\"'\"><d/></a>", 2},
        {"<a t=x><b/></a>", 2},
        {"<a t=x\"y><b><c/></b></a>", 1},          // a quote in an unquoted value stops TinyXML
        {"<a>&#x<b><c>x41;<d/></a>", 2},           // a character reference runs to the next ";"
        {"<a>&#<b><c>#65;<d/></a>", 2},
        {"<a>&#x<b>;<c/></a>", 1},                 // ... unless it holds no number
        {"<a t=\"&#x\"><b>x1;\"><c/></a>", 2},     // and it can swallow a value's end
        {"<a>&amp;&lt;&bogus;<b/></a>", 2},
        {"\xEF\xBB\xBF<a>\xC3<b><c/></b></a>", 2}, // UTF-8: a character's bytes hide a "<"
        {"<a>\xC3<b><c/></b></a>", 3},             // without a declaration they do not
        {"<?xml version='1.0'?><a>\xF0<b><c/></b></a>", 2},
        {"<?xml version='1.0' encoding='latin1'?><a>\xF0<b><c/></b></a>", 3},
        {"<?xml encoding='&#85;TF-8'?><a>\xF0<b><c/></b></a>", 2},
        {"<?XML Encoding=utf8?><a>\xF0<b><c/></b></a>", 2},
        {"<?xml version='></a>'?><a><b/></a>", 2},
        {"<?xml foo ><a><b/></a>", 2},
        {"<!DOCTYPE a [<!ENTITY x 'y'>]><a><b/></a>", 0},
        {"<a><?pi <b>?><c/></a>", 2},
        {"<a><b></b \n></a>", 2},
        {"<a><b></c><d><e/></d></b></a>", 2},
        {"<a x='1' x='2'><b/></a>", 1},
        {"</x><a><b/></a>", 2},
        {"<a/>junk<b><c/></b>", 1},
        {"<a><b /></a>", 2},
        {"\xEF\xBB\xBF<a><\xEF\xBB\xBF" "b/></a>", 2},
        {"<a>\r\n<b>\r<c/>\r\n</b></a>", 3},
        {"<a>&", 1},
        {"", 0},
        {Nested(1500), 1500},
        {"<a>&#x" + Nested(1500) + "x1;</a>", 1},
        {"<a><!--" + Nested(1500) + "--></a>", 1},
    };
    return cases;
}

std::string Text(const std::string& bytes) { return zephio::NormalizeXmlText(bytes.data(), bytes.size()); }

void RunTarget(const std::string& bytes)
{
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    exact.shrink_to_fit();
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
}

} // namespace

TEST(XmlFuzzTarget, TheScanCountsTheLevelsTinyXmlParses)
{
    for (const auto& [bytes, depth] : Cases()) {
        const std::string text = Text(bytes);
        int32_t scanned = -1;
        int32_t parsed = -1;
        EXPECT_TRUE(xmlfuzz::ScanCoversParse(text, &scanned, &parsed)) << bytes.substr(0, 60);
        EXPECT_EQ(scanned, depth) << bytes.substr(0, 60);
        EXPECT_EQ(parsed, depth) << bytes.substr(0, 60);
    }
    EXPECT_EQ(zephio::XmlNestingDepth(Text(Nested(1500)), 1024), 1025) << "the scan stops above the limit";
    EXPECT_EQ(zephio::XmlNestingDepth(Text(Nested(1024)), 1024), 1024);
}

TEST(XmlFuzzTarget, EveryPieceAndOneByteChangeStaysCovered)
{
    // The constructs above in one well-formed text, cut and changed
    // everywhere.
    const std::string all = "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><!DOCTYPE s><s a='1' b=\"<x>\" c=d>"
                            "<a><!-- <b> --><![CDATA[<c>]]><d e='&#x3C;' f=g/></a>&#x<b>x41;&#<b>#65;&amp;&lt;"
                            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80<?pi <b>?><h><i></i \n><j /></h>\r\n</s>";
    const char changes[] = {'<', '>', '/', '"', '\'', '&', '#', 'x', ';', '!', '-', '?', '[', ']', '=', ' ', 'a',
                            '\r', '\xEF', '\xBB', '\xBF', '\xC3', '\xE2', '\xF0', '\xFF'};
    const auto check = [](const std::string& bytes) {
        int32_t scanned = -1;
        int32_t parsed = -1;
        const bool covered = xmlfuzz::ScanCoversParse(Text(bytes), &scanned, &parsed);
        if (!covered || scanned != parsed)
            ADD_FAILURE() << "scan " << scanned << ", TinyXML " << parsed << ": " << bytes;
    };
    for (size_t n = 0; n <= all.size(); ++n)
        check(all.substr(0, n));
    for (size_t at = 0; at < all.size(); ++at) {
        check(all.substr(0, at) + all.substr(at + 1));
        for (const char c : changes) {
            std::string changed = all;
            changed[at] = c;
            check(changed);
        }
    }
}

TEST(XmlFuzzTarget, ImportsScenesAndRefusesHostileFiles)
{
    const std::string scene = "<Skylume><prop>a=b</prop><object Name='o'><Position XYZ='1,2,3' Units='CM'/>"
                              "<Rotation DIR='1,0,0' UP='0,1,0'/><Scale U='2'/><Reference File='scene'/></object>"
                              "<room><light><Color RGB='1 1 1'/></light><LibObject File='box.tre'/></room>"
                              "<camera><Rotation MATRIX='1,0,0,0,1,0,0,0,1'/></camera><Reference File='input'/>"
                              "</Skylume>";
    for (size_t n = 0; n <= scene.size(); ++n)
        RunTarget(scene.substr(0, n));
    for (const auto& [bytes, depth] : Cases())
        RunTarget(bytes);
    RunTarget("<Skylume>" + Nested(1023) + "</Skylume>");
    RunTarget("<Skylume>" + Nested(100000) + "</Skylume>");
    RunTarget("<Skylume><object><Position XYZ='nan,inf,-inf'/></object></Skylume>");
    RunTarget(std::string("<Skylume>\0<object/></Skylume>", 29));
    // A UTF-8 lead byte last: TinyXML steps over the character's full length.
    RunTarget("\xEF\xBB\xBF<Skylume>text\xF0");
    RunTarget("<?xml version='1.0'?><Skylume a='\xF4");
}
