/*
 * Runs the project database code against a real SQLite file built from an SQL script. The fixture
 * lays out a program folder, a project folder and a configuration, reads that configuration and
 * fixes the time zone before each test. The tests then compare whole XML answers byte for byte,
 * parse them again, and go through tables of column values, misuse errors and media links. The
 * last test runs without the fixture and covers a configuration that names no database.
 */
#include "HostTestSupport.h"

#include "host/config/HostConfig.h"
#include "host/config/HostPaths.h"
#include "host/db/ProjectDb.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace waymark {
namespace {

// A script that cannot be opened gives an empty string here and no error; the tests then fail
// later for want of tables.
std::string FixtureSql()
{
    std::ifstream in(std::string(ZEPH_TEST_DATA_DIR) + "/project.sql");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text content of the first node an XPath selects (CDATA sections joined).
std::string XPathText(const pugi::xml_document& doc, const std::string& xpath)
{
    // XPath's string() of an empty selection is the empty string, so a missing node and an empty
    // one look the same to the caller.
    return pugi::xpath_query(("string(" + xpath + ")").c_str()).evaluate_string(doc);
}

// A program in <dir>/bin whose configuration names the fixture database,
// a project folder and an object-properties folder.
class ProjectDbTest : public ::testing::Test {
protected:
    // The order matters: the files and the program path must be in place before ReadHostConfig,
    // and the configuration must be read before a test opens the database.
    void SetUp() override
    {
        testing::MakeDatabase(dir_.File("project/p.db"), FixtureSql());
        testing::WriteFile(dir_.File("props/A.html"), "a");
        testing::WriteFile(dir_.File("project/pages/door.html"), "door");
        // The configuration is written beside this program path, under the same name with .xml
        // added.
        SetProgramPath(dir_.File("bin/waymark"));
        testing::WriteFile(dir_.File("bin/waymark.xml"),
                           "<Config><ActiveSetting name='S'/><S>"
                           "<HxProject path='@app_path@..\\project'/>"
                           "<Application db_file='@hx_path@p.db' wenzo_is_bbe='" +
                               std::string(editMode_ ? "1" : "0") +
                               "'/>"
                               "<ObjectPropsDataPath flag='@props@'>@app_path@..\\props</ObjectPropsDataPath>"
                               "</S></Config>");
        // Without a configuration no test can find its database, so set-up stops here.
        ASSERT_TRUE(ReadHostConfig());
        // Local time is UTC+8 for the guideline times.
        const char* tz = std::getenv("TZ");
        // Copied at once, because the setenv below may invalidate the pointer getenv returned.
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // POSIX counts the offset westwards, so "UTC-8" means eight hours ahead of UTC.
        setenv("TZ", "UTC-8", 1);
        tzset();
        ProjectDbInit(&db_);
    }
    // The time zone and the program path belong to the whole process, so both are put back for the
    // tests that follow.
    void TearDown() override
    {
        ProjectDbDone(&db_);
        SetProgramPath("");
        // A variable that was unset must be removed again and not set to an empty text, which is
        // why hadTz_ is kept besides savedTz_.
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    testing::TempDir dir_;
    ProjectDb db_;
    // Goes into the configuration text as wenzo_is_bbe, so a derived fixture has to set it before
    // the base SetUp runs.
    bool editMode_ = false;
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(ProjectDbTest, GuidelineListXml)
{
    const char* xml = GuidelineListXml(&db_);
    ASSERT_NE(xml, nullptr) << ProjectDbErrorText(&db_);
    // The records come as 2, 3, 1, which follows is_active (-1, 0, 1) and not rec_id. The remark
    // "a]]>b" holds the mark that ends a CDATA section, so it is split into two sections, the
    // first ending in "]]" and the second starting with ">". An empty remark still gets its
    // element. Under the fixture's zone, 08:00:00 is midnight UTC.
    const std::string expected =
        "<root>\r\n<data0>\r\n"
        "<rec><rec_id><![CDATA[2]]></rec_id><line_name><![CDATA[Start]]></line_name>"
        "<line_file><![CDATA[start.gl]]></line_file><is_active><![CDATA[-1]]></is_active>"
        "<remark><![CDATA[]]></remark><optm><![CDATA[2024-03-06 07:30:00]]></optm></rec>\r\n"
        "<rec><rec_id><![CDATA[3]]></rec_id><line_name><![CDATA[Attic]]></line_name>"
        "<line_file><![CDATA[attic.gl]]></line_file><is_active><![CDATA[0]]></is_active>"
        "<remark><![CDATA[a]]]]><![CDATA[>b]]></remark><optm><![CDATA[2024-01-01 08:00:00]]></optm></rec>\r\n"
        "<rec><rec_id><![CDATA[1]]></rec_id><line_name><![CDATA[Hall]]></line_name>"
        "<line_file><![CDATA[hall.gl]]></line_file><is_active><![CDATA[1]]></is_active>"
        "<remark><![CDATA[Café tour]]></remark><optm><![CDATA[2024-03-05 14:07:08]]></optm></rec>\r\n"
        "</data0>\r\n</root>\r\n";
    // Built into a std::string so that the texts are compared; two char pointers would be compared
    // as addresses.
    EXPECT_EQ(std::string(xml), expected);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml));
    // Parsing joins the two CDATA sections, which gives back the remark as it was before the
    // split.
    EXPECT_EQ(XPathText(doc, "//rec[rec_id='3']/remark"), "a]]>b");
    EXPECT_TRUE(testing::WellFormedForXmllint(xml));
}

TEST_F(ProjectDbTest, ActiveAndStartGuidelines)
{
    EXPECT_TRUE(HasActiveGuideline(&db_));
    // This is the file of record 2, whose is_active is -1 in the list above, and not that of
    // record 1, which has 1.
    EXPECT_STREQ(StartGuidelineFile(&db_), "start.gl");
}

TEST_F(ProjectDbTest, LayoutXml)
{
    const char* xml = LayoutXmlFromDb(&db_);
    ASSERT_NE(xml, nullptr) << ProjectDbErrorText(&db_);
    // The modules come as 1, 3, 2, so not by id. Quotes, ampersands and angle brackets in a name
    // are escaped because it stands in an attribute. A design's content is put in as markup,
    // unescaped, as C2 shows; C1 has none and closes itself.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<root type=\"liblayout\">\r\n"
        "\t<LibraryObjectModules>\r\n"
        "\t\t<rec id=\"1\" name=\"Chair\" import=\"lib\\chair.tre\" ltype=\"0\"/>\r\n"
        "\t\t<rec id=\"3\" name=\"Lamp\" import=\"lib\\lamp.tre\" ltype=\"0\"/>\r\n"
        "\t\t<rec id=\"2\" name=\"Sofa &quot;Deluxe&quot; &amp; &lt;co&gt;\" import=\"lib\\sofa.tre\" ltype=\"1\"/>\r\n"
        "\t</LibraryObjectModules>\r\n"
        "\t<Designs>\r\n"
        "\t\t<design name=\"C1\" reflib=\"Chair\"/>\r\n"
        "\t\t<design name=\"C2\" reflib=\"Chair\"><position x=\"1\"/></design>\r\n"
        "\t</Designs>\r\n"
        "</root>\r\n";
    EXPECT_EQ(std::string(xml), expected);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml));
    // The parser undoes the escapes, so the name must come back with its plain characters.
    EXPECT_STREQ(doc.select_node("//rec[@id='2']/@name").attribute().value(), "Sofa \"Deluxe\" & <co>");
    EXPECT_TRUE(testing::WellFormedForXmllint(xml));
}

TEST_F(ProjectDbTest, PropertySetXml)
{
    // The module name is echoed in the answer, so this one carries "]]>" to show that it is split
    // across CDATA sections like any column value.
    const char* xml = PropertySetXml(&db_, "Door]]>x");
    ASSERT_NE(xml, nullptr) << ProjectDbErrorText(&db_);
    // The answer is checked in pieces: this head, the first property record and the tail byte for
    // byte, and the properties in between only by their number and the last name.
    const std::string expected =
        "<root>\r\n<ModuleName><![CDATA[Door]]]]><![CDATA[>x]]></ModuleName><edit>0</edit>"
        "<data0>\r\n"
        "<rec><group_id><![CDATA[1]]></group_id><group_name><![CDATA[base]]></group_name>"
        "<group_alias><![CDATA[Base]]></group_alias><sequence_num><![CDATA[1]]></sequence_num>"
        "<f_nrs_pg><![CDATA[0]]></f_nrs_pg></rec>\r\n"
        "<rec><group_id><![CDATA[2]]></group_id><group_name><![CDATA[media]]></group_name>"
        "<group_alias><![CDATA[Media]]></group_alias><sequence_num><![CDATA[2]]></sequence_num>"
        "<f_nrs_pg><![CDATA[0]]></f_nrs_pg></rec>\r\n"
        "</data0>\r\n<data1>\r\n";
    // Has to stop the test on failure: on a shorter answer the substr at expected.size() below
    // would throw.
    ASSERT_EQ(std::string(xml).substr(0, expected.size()), expected);
    const std::string weight =
        "<rec><prop_id><![CDATA[14]]></prop_id><group_id><![CDATA[1]]></group_id>"
        "<prop_name><![CDATA[p_weight]]></prop_name><prop_alias><![CDATA[Weight]]></prop_alias>"
        "<data_type_id><![CDATA[2]]></data_type_id><data_len><![CDATA[8]]></data_len>"
        "<ui_style><![CDATA[2]]></ui_style><sequence_num><![CDATA[1]]></sequence_num>"
        "<f_nrs_p><![CDATA[0]]></f_nrs_p></rec>\r\n";
    EXPECT_EQ(std::string(xml).substr(expected.size(), weight.size()), weight);
    const std::string tail =
        "<data2>\r\n"
        "<rec><type_id><![CDATA[1]]></type_id><type_name><![CDATA[string]]></type_name>"
        "<type_alias><![CDATA[Text]]></type_alias><f_nrs_pt><![CDATA[0]]></f_nrs_pt></rec>\r\n"
        "<rec><type_id><![CDATA[2]]></type_id><type_name><![CDATA[float]]></type_name>"
        "<type_alias><![CDATA[Number]]></type_alias><f_nrs_pt><![CDATA[0]]></f_nrs_pt></rec>\r\n"
        "</data2>\r\n<data3>\r\n"
        "<rec><id><![CDATA[1]]></id><flag><![CDATA[edit]]></flag><f_nrs_ps><![CDATA[0]]></f_nrs_ps></rec>\r\n"
        "<rec><id><![CDATA[2]]></id><flag><![CDATA[spin]]></flag><f_nrs_ps><![CDATA[0]]></f_nrs_ps></rec>\r\n"
        "</data3>\r\n</root>\r\n";
    // Guards the subtraction in the next line, which is unsigned and would wrap round for an
    // answer shorter than the tail.
    ASSERT_GE(std::string(xml).size(), tail.size());
    EXPECT_EQ(std::string(xml).substr(std::string(xml).size() - tail.size()), tail);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml));
    EXPECT_EQ(doc.select_nodes("//data1/rec").size(), 5u);
    EXPECT_STREQ(doc.select_node("//data1/rec[5]/prop_name").node().text().get(), "p_lview_flv");
    EXPECT_EQ(XPathText(doc, "//ModuleName"), "Door]]>x");
    EXPECT_TRUE(testing::WellFormedForXmllint(xml));
}

class ProjectDbEditModeTest : public ProjectDbTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which writes the flag into the configuration and reads it at
        // once; later it would have no effect on that file.
        editMode_ = true;
        ProjectDbTest::SetUp();
    }
};

TEST_F(ProjectDbEditModeTest, PropertySetSaysEditMode)
{
    const char* xml = PropertySetXml(&db_, "m");
    ASSERT_NE(xml, nullptr);
    // The same element reads 0 under the plain fixture, as PropertySetXml's expected head shows.
    EXPECT_NE(std::string(xml).find("<edit>1</edit>"), std::string::npos);
}

TEST_F(ProjectDbTest, ColumnValuesTable)
{
    // The type follows the stored value and the family the column's declaration, so one column can
    // give both kdbBlob and kDbText. The family also steers the text: a blob in a string column
    // reads "ABC", while one in the undeclared column v becomes "0x0A0B". A guid column holding
    // only three bytes falls back to hex. Floats avoid exponents, keep at least one decimal
    // ("2.0") and show up to 30 ("0.1000..."). A computed column has no declaration, hence an
    // empty family.
    const struct {
        const char* sql;
        int32_t type;
        const char* family;
        const char* text; // null: no text
    } cases[] = {
        {"SELECT f FROM samples WHERE id = 1", kDbFloat, "decimal", "0.25"},
        {"SELECT f FROM samples WHERE id = 2", kDbFloat, "decimal", "12.5"},
        {"SELECT f FROM samples WHERE id = 3", kDbFloat, "decimal", "2.0"},
        {"SELECT f FROM samples WHERE id = 4", kDbFloat, "decimal", "0.100000000000000005551115123126"},
        {"SELECT f FROM samples WHERE id = 5", kDbFloat, "decimal", "-0.5"},
        {"SELECT f FROM samples WHERE id = 6", kDbFloat, "decimal", "100000000000000000000.0"},
        {"SELECT i FROM samples WHERE id = 1", kDbInteger, "integer", "5000000000"},
        {"SELECT n FROM samples WHERE id = 1", kDbInteger, "int64", "5000000000"},
        {"SELECT i FROM samples WHERE id = 2", kDbInteger, "integer", "-7"},
        {"SELECT g FROM samples WHERE id = 1", kDbBlob, "guid", "{33221100-5544-7766-8899-AABBCCDDEEFF}"},
        {"SELECT g FROM samples WHERE id = 2", kDbBlob, "guid", "0x010203"},
        {"SELECT b FROM samples WHERE id = 1", kDbBlob, "binary", "0x00FF10"},
        {"SELECT b FROM samples WHERE id = 3", kDbBlob, "binary", "0x"},
        {"SELECT v FROM samples WHERE id = 1", kDbBlob, "", "0x0A0B"},
        {"SELECT t FROM samples WHERE id = 1", kDbBlob, "string", "ABC"},
        {"SELECT v FROM samples WHERE id = 2", kDbText, "", "plain"},
        {"SELECT t FROM samples WHERE id = 2", kDbText, "string", "déjà vu"},
        {"SELECT t FROM samples WHERE id = 3", kDbText, "string", ""},
        {"SELECT i FROM samples WHERE id = 4", kDbNull, "integer", nullptr},
        {"SELECT 0 AS f_nrs_pg", kDbInteger, "", "0"},
    };
    // All cases share this connection, so each has to finalize its statement before the next one
    // can execute.
    ASSERT_TRUE(DbOpen(&db_));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_TRUE(QueryExecute(&db_.query, c.sql)) << ProjectDbErrorText(&db_);
        ASSERT_TRUE(QueryStep(&db_.query));
        const DbColumnValue* value = QueryColumn(&db_.query, 0);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, c.type);
        EXPECT_STREQ(value->family, c.family);
        const char* text = value->text; // read by value: packed record
        if (c.text)
            EXPECT_STREQ(text, c.text);
        else
            EXPECT_EQ(text, nullptr);
        // The same pointer must come back, which shows that the value is not built a second time
        // for this row.
        EXPECT_EQ(QueryColumn(&db_.query, 0), value); // cached for the row
        EXPECT_EQ(QueryColumn(&db_.query, 1), nullptr);
        // Needed before the next round, since QueryExecute refuses to run while a statement is
        // open.
        QueryFinalize(&db_.query);
    }
    // Type names are recognised in upper and mixed case; an unknown one gives an empty text and
    // not null.
    EXPECT_STREQ(DeclaredTypeFamily("NVARCHAR"), "wstring");
    EXPECT_STREQ(DeclaredTypeFamily("DateTime"), "datetime");
    EXPECT_STREQ(DeclaredTypeFamily("bigint"), "");
}

TEST_F(ProjectDbTest, WrapperMisuseTable)
{
    const std::string dbFile = dir_.File("project/p.db");
    // Each lambda first takes the steps that must succeed and then the one that must be refused.
    // The && chain makes it false if a preparing step fails, so a case cannot pass for the wrong
    // reason. The messages are compared exactly, with their spelling and trailing blanks.
    const struct {
        const char* name;
        std::function<bool(DbQuery*)> misuse;
        const char* error;
    } cases[] = {
        {"open twice",
         [&](DbQuery* q) { return DbQueryOpen(q, dbFile.c_str()) && !DbQueryOpen(q, dbFile.c_str()); },
         "Current [object] has already opened a db , please closing it first and then try againt ! "},
        {"open without a name", [](DbQuery* q) { return !DbQueryOpen(q, ""); }, "DB file can not allow null value !"},
        {"query before open", [](DbQuery* q) { return !QueryExecute(q, "SELECT 1"); },
         "No db file has been opened , please open a db first and then try againt ! "},
        {"query while a statement is open",
         [&](DbQuery* q) {
             return DbQueryOpen(q, dbFile.c_str()) && QueryExecute(q, "SELECT 1") && !QueryExecute(q, "SELECT 2");
         },
         "Current [stmt] is opened , please closing it first ! "},
        {"empty SQL", [&](DbQuery* q) { return DbQueryOpen(q, dbFile.c_str()) && !QueryExecute(q, ""); },
         "SQL command  can not allow null value !"},
        {"step before open", [](DbQuery* q) { return !QueryStep(q); },
         "No db file has been opened, please open a db and then try againt!"},
        {"step without statement", [&](DbQuery* q) { return DbQueryOpen(q, dbFile.c_str()) && !QueryStep(q); },
         "[STMT] is closed !"},
        {"column before open", [](DbQuery* q) { return !QueryColumn(q, 0); },
         "No db file has been opened, please open a db t and then try againt!"},
        {"SQLite's message", [&](DbQuery* q) { return DbQueryOpen(q, dbFile.c_str()) && !QueryExecute(q, "SELECT * FROM nope"); },
         "no such table: nope"},
        {"missing file", [&](DbQuery* q) { return !DbQueryOpen(q, dir_.HostPath("none.db").c_str()); },
         "unable to open database file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that neither an open database nor an old error text
        // carries over.
        DbQuery query;
        DbQueryInit(&query);
        EXPECT_TRUE(c.misuse(&query));
        EXPECT_STREQ(query.errorText, c.error);
        DbQueryDone(&query);
    }
    // The database is only read: no file appears for a missing name.
    EXPECT_FALSE(testing::FileExists(dir_.File("none.db")));
}

TEST_F(ProjectDbTest, MediaLinks)
{
    MediaMap map;
    // Takes no database argument; the file and the folders come from the configuration the fixture
    // has read.
    ASSERT_TRUE(LoadMediaLinks(&map));
    const HostConfig& config = TheHostConfig();
    // The two folders differ in form: the expected paths below add "pages\door.html" straight to
    // this one, but need a backslash after the object-properties folder.
    const std::string project = config.projectFolder;
    const std::string props = config.objectPropsFolder;
    // Web addresses, drive paths and "page.html?x=1&y=2" come back as plain text. Ids 1002 and
    // 1011 resolve to files that SetUp wrote, and 1011 keeps its query "?x=c:d" behind the file
    // path. An entry whose file is not found still has a link with its kind, only the path is
    // null.
    const struct {
        uint32_t id;
        int32_t kind;
        const char* path; // null: no path
    } cases[] = {
        {1001, kMediaImage, "http://example.com/a.jpg"},
        {1002, kMediaHtml, nullptr}, // filled below: found in the project folder, the second one searched
        {1003, kMediaHtml, "page.html?x=1&y=2"},
        {1004, kMediaFlv, nullptr},  // the later row wins; its file does not exist
        {1005, kMediaFlash, nullptr},
        {0xFFFFFFFFu, kMediaImage, "c:\\pics\\a.jpg"},
        {1011, kMediaHtml, nullptr}, // filled below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // With false as the last argument the lookup only searches; an id that is not there gives
        // null, as the absent ids below show.
        MediaMapNode* node = MediaMapFind(&map, c.id, false);
        ASSERT_NE(node, nullptr);
        // Packed records: members are read by value.
        const MediaLink* link = node->link;
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->kind, c.kind);
        const char* path = link->path;
        if (c.id == 1002)
            EXPECT_STREQ(path, (project + "pages\\door.html").c_str());
        else if (c.id == 1011)
            EXPECT_STREQ(path, (props + "\\A.html?x=c:d").c_str());
        else if (c.path)
            EXPECT_STREQ(path, c.path);
        else
            EXPECT_EQ(path, nullptr);
    }
    for (uint32_t absent : {1006u, 1007u, 1012u, 42u})
        EXPECT_EQ(MediaMapFind(&map, absent, false), nullptr) << absent;
    // One node for each case in the table: the repeated rows of 1004 share a node, and looking up
    // the absent ids has added none.
    EXPECT_EQ(map.count, 7u);
    MediaMapClose(&map);
}

TEST(ProjectDbWithoutFile, AnswersNothing)
{
    ProjectDb db;
    ProjectDbInit(&db);
    // The configuration is shared by the process and may still hold a file name from an earlier
    // test, so it is cleared by hand.
    TheHostConfig().dbFile = nullptr;
    // Without a database the answer is null, not an XML document with empty lists.
    EXPECT_EQ(GuidelineListXml(&db), nullptr);
    EXPECT_FALSE(HasActiveGuideline(&db));
    EXPECT_EQ(LayoutXmlFromDb(&db), nullptr);
    MediaMap map;
    EXPECT_FALSE(LoadMediaLinks(&map));
    ProjectDbDone(&db);
}

} // namespace
} // namespace waymark
