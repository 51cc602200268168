/*
 * Runs fixed SQL against the SQLite project file and turns the rows into XML texts, yes/no answers
 * or entries of a media map. ProjectDbInit has to come first; after that each query function opens
 * the connection on demand through EnsureOpen and builds its answer in a Builder. These functions
 * share the one DbQuery inside ProjectDb, so a result set is finalized before the next statement
 * runs. LoadMediaLinks stands apart: it works on a local DbQuery and does not touch the shared
 * ProjectDb.
 */
#include "host/db/ProjectDb.h"

#include "host/config/HostConfig.h"
#include "host/config/HostPaths.h"
#include "host/runtime/TextBuilder.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace waymark {
namespace {

// AppendRow uses the column names as element names, so the alias optm is part of the answer's
// format, not just a label.
constexpr const char* kGuidelineListSql =
    "SELECT rec_id, line_name, line_file, is_active, remark, "
    "strftime('%Y-%m-%d %H:%M:%S', operator_time, 'localtime') AS optm "
    "FROM guideline ORDER BY seqno DESC, line_name";
constexpr const char* kActiveGuidelineSql = "SELECT line_file FROM guideline WHERE is_active = 1";
// is_active holds more than a flag: -1 marks the start guideline, 1 an active one. Neither query
// orders its rows, and FirstText takes just the first.
constexpr const char* kStartGuidelineSql = "SELECT line_file FROM guideline WHERE is_active = -1";
// The columns are looked up by name through ColumnNamed, so their order in the table does not
// matter.
constexpr const char* kLibrariesSql = "SELECT * FROM lib_modules ORDER BY lib_type, lib_name";
// LayoutXmlFromDb reads tool_xml by position as column 2, so it must stay third in this list.
constexpr const char* kDesignsSql = "SELECT lib_name, object_name, tool_xml FROM layout_objects ORDER BY object_name";
// The array index numbers the answer's sections: the rows of entry 1 land in <data1>. The constant
// f_nrs_ columns come out as an element in each row too.
constexpr const char* kPropertySetSql[4] = {
    "SELECT group_id, group_name, group_alias, sequence_num, 0 AS f_nrs_pg FROM property_group "
    "ORDER BY sequence_num",
    "SELECT p.prop_id, p.group_id, p.prop_name, p.prop_alias, p.data_type_id, p.data_len, p.ui_style, "
    "p.sequence_num, 0 AS f_nrs_p FROM properties p JOIN property_group g ON p.group_id = g.group_id "
    "ORDER BY g.sequence_num, p.sequence_num",
    "SELECT type_id, type_name, type_alias, 0 AS f_nrs_pt FROM prop_data_types",
    "SELECT id, flag, 0 AS f_nrs_ps FROM properties_ui_style",
};
// Rows in table order, so that a later row for an object replaces an earlier one.
constexpr const char* kMediaLinksSql =
    "SELECT op.object_flag, p.prop_name, op.prop_value FROM objects_properties op "
    "JOIN properties p ON op.prop_id = p.prop_id JOIN property_group g ON p.group_id = g.group_id "
    "WHERE p.prop_name LIKE 'p_lview_%' AND op.status = 1 AND op.prop_value <> '' ORDER BY op.rowid";

// A builder that closes itself.
class Builder {
public:
    Builder() { BuilderOpen(&builder_); }
    ~Builder() { BuilderClose(&builder_); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    Builder& operator<<(const std::string& text)
    {
        BuilderAppend(&builder_, text.c_str(), static_cast<uint32_t>(text.size()));
        return *this;
    }
    // The joined text as an answer in the process-wide TextOwner.
    char* Answer() { return TextDup(ProcessTextOwner(), BuilderText(&builder_)); }

private:
    TextBuilder builder_;
};

// A missing value and a value without text both read as "". The pointer still belongs to the
// query's value, so callers copy or append it before they step or finalize.
const char* TextOf(const DbColumnValue* value)
{
    return value && value->text ? value->text : "";
}

// Needs a ProjectDb that ProjectDbInit has set up. A failed open leaves db->open false, so the
// next query tries again.
bool EnsureOpen(ProjectDb* db)
{
    return db && db->state == kStateOpen && (db->open || DbOpen(db));
}

// "<rec>", one element per column with its text in CDATA, "</rec>".
void AppendRow(Builder& out, DbQuery* query)
{
    out << "<rec>";
    for (int32_t i = 0; i < query->columnCount; ++i) {
        const DbColumnValue* value = QueryColumn(query, i);
        const std::string name = value ? value->name : "";
        // The name goes in unescaped, so each column name or alias must be a valid XML name. A
        // line_name of a<b becomes <line_name><![CDATA[a<b]]></line_name>.
        out << "<" + name + "><![CDATA[" + CdataContent(TextOf(value)) + "]]></" + name + ">";
    }
    out << "</rec>\r\n";
}

// All rows of one query; false when it fails.
bool AppendRows(Builder& out, DbQuery* query, const char* sql)
{
    // A failed statement has added nothing to the builder, but rows of earlier queries may already
    // be there; callers then give up the whole answer.
    if (!QueryExecute(query, sql))
        return false;
    while (QueryStep(query))
        AppendRow(out, query);
    QueryFinalize(query);
    return true;
}

// The first column of the first row, or null.
char* FirstText(ProjectDb* db, const char* sql)
{
    if (!EnsureOpen(db) || !QueryExecute(&db->query, sql))
        return nullptr;
    char* text = nullptr;
    if (QueryStep(&db->query)) {
        // The text is copied before the query is finalized, so the answer does not depend on the
        // row it came from.
        if (const DbColumnValue* value = QueryColumn(&db->query, 0))
            text = TextDup(ProcessTextOwner(), TextOf(value));
    }
    QueryFinalize(&db->query);
    return text;
}

// The comparison is exact, including case. An absent column gives null, which TextOf turns into
// "", so the caller writes an empty attribute instead of failing.
const DbColumnValue* ColumnNamed(DbQuery* query, const char* name)
{
    for (int32_t i = 0; i < query->columnCount; ++i) {
        const DbColumnValue* value = QueryColumn(query, i);
        if (value && std::strcmp(value->name, name) == 0)
            return value;
    }
    return nullptr;
}

int32_t MediaKind(const char* name)
{
    static const char* const kinds[] = {"p_lview_img", "p_lview_swf", "p_lview_flv", "p_lview_html"};
    for (int32_t i = 0; i < 4; ++i) {
        // The equal length makes this a whole-name match; a search hit at 0 alone would also
        // accept p_lview_img2. The result is the position plus one, which lines up with the kMedia
        // constants: p_lview_flv is at 2 and gives 3, kMediaFlv.
        if (std::strlen(name) == std::strlen(kinds[i]) && TextFindNoCase(name, kinds[i]) == 0)
            return i + 1;
    }
    return kMediaOther;
}

// A file name searched in the object-properties folder, the project folder
// and the program folder, each with its subfolders.
std::string FindMediaFile(const std::string& name)
{
    const HostConfig& config = TheHostConfig();
    // The first hit wins, so the order decides between files of the same name in different
    // folders. Folders that are not set are skipped.
    for (const char* folder : {config.objectPropsFolder, config.projectFolder, ProgramFolder()}) {
        if (!folder || !*folder)
            continue;
        std::string found = FindFileInTree(folder, name);
        if (!found.empty())
            return found;
    }
    return {};
}

// The path of a media value, or "" when its file is not found.
std::string MediaPath(const char* value)
{
    // A value containing either scheme is returned exactly as stored, without path expansion or a
    // file search.
    if (TextFindNoCase(value, "http://") >= 0 || TextFindNoCase(value, "https://") >= 0)
        return value;
    char* expandedText = ExpandConfigPath(0, value);
    const std::string expanded = expandedText ? expandedText : "";
    // The expanded text belongs to the process-wide TextOwner; it is released once the std::string
    // holds its copy.
    TextRelease(ProcessTextOwner(), expandedText);
    const size_t question = expanded.find('?');
    const size_t colon = expanded.find(':');
    // Without a '?', a colon marks the text as a complete path or URL, which is used without
    // looking for the file. Text without a colon is searched for by name.
    if (question == std::string::npos)
        return colon != std::string::npos ? expanded : FindMediaFile(expanded);
    if (question > 0 && (colon == std::string::npos || question > colon))
        return expanded;
    // The part from '?' on is not in the file's name, so it is cut for the search and put back
    // after it. For page.html?t=10:30 the '?' is at 9 and the colon at 14: page.html is searched
    // for and ?t=10:30 is appended to the path found.
    const std::string found = FindMediaFile(expanded.substr(0, question));
    return found.empty() ? found : found + expanded.substr(question);
}

// A value not stored as an integer is parsed from its leading decimal digits: "12abc" gives 12,
// and text without digits gives 0.
int64_t IntegerOf(const DbColumnValue* value)
{
    if (!value)
        return 0;
    if (value->type == kDbInteger)
        return ColumnInt64(value);
    return value->text ? std::strtoll(value->text, nullptr, 10) : 0;
}

} // namespace

std::string CdataContent(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // The end mark is split so that neither section contains it: a]]>b becomes
        // a]]]]><![CDATA[>b, which a parser joins back to a]]>b. The tests stop at the first
        // mismatch, so they do not read past the terminator.
        if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
            out += "]]]]><![CDATA[>";
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string AttributeValue(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // An XML parser turns a literal tab or line break in an attribute into a space; as
        // character references they survive.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += *p; break;
        }
    }
    return out;
}

ProjectDb& TheProjectDb()
{
    // Created on the first call and held by pointer, so no destructor runs at process exit.
    static auto* db = new ProjectDb;
    return *db;
}

void ProjectDbInit(ProjectDb* db)
{
    // Initialising twice is harmless: a second call returns before the reset below could overwrite
    // a live connection.
    if (!db || db->state == kStateOpen)
        return;
    *db = {};
    DbQueryInit(&db->query);
    db->state = kStateOpen;
}

void ProjectDbDone(ProjectDb* db)
{
    if (!db || db->state != kStateOpen)
        return;
    DbClose(db);
    DbQueryDone(&db->query);
    // The state changes last because DbClose does nothing unless it is still kStateOpen.
    db->state = kStateClosed;
}

bool DbOpen(ProjectDb* db)
{
    if (!db || db->state != kStateOpen)
        return false;
    if (db->open)
        return true;
    const char* file = TheHostConfig().dbFile;
    if (!file || !*file)
        return false;
    db->open = DbQueryOpen(&db->query, file);
    return db->open;
}

void DbClose(ProjectDb* db)
{
    if (!db || db->state != kStateOpen)
        return;
    DbQueryClose(&db->query);
    // Just the connection is closed; the state stays kStateOpen, so the next query opens the file
    // again.
    db->open = false;
}

const char* ProjectDbErrorText(const ProjectDb* db)
{
    return db ? db->query.errorText : "";
}

char* GuidelineListXml(ProjectDb* db)
{
    if (!EnsureOpen(db))
        return nullptr;
    Builder out;
    out << "<root>\r\n<data0>\r\n";
    // On failure the partly built text goes away with the builder, and the caller gets null rather
    // than half an answer.
    if (!AppendRows(out, &db->query, kGuidelineListSql))
        return nullptr;
    out << "</data0>\r\n</root>\r\n";
    return out.Answer();
}

bool HasActiveGuideline(ProjectDb* db)
{
    char* file = FirstText(db, kActiveGuidelineSql);
    TextRelease(ProcessTextOwner(), file);
    // After the release the pointer is merely compared with null; its text is not read.
    return file != nullptr;
}

char* StartGuidelineFile(ProjectDb* db)
{
    return FirstText(db, kStartGuidelineSql);
}

char* LayoutXmlFromDb(ProjectDb* db)
{
    if (!EnsureOpen(db))
        return nullptr;
    DbQuery* query = &db->query;
    Builder out;
    // The answer is UTF-8 text here, and its declaration says so.
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root type=\"liblayout\">\r\n\t<LibraryObjectModules>\r\n";
    if (!QueryExecute(query, kLibrariesSql))
        return nullptr;
    while (QueryStep(query)) {
        out << "\t\t<rec id=\"" + AttributeValue(TextOf(ColumnNamed(query, "lib_id"))) + "\" name=\"" +
                   AttributeValue(TextOf(ColumnNamed(query, "lib_name"))) + "\" import=\"" +
                   AttributeValue(TextOf(ColumnNamed(query, "link_src"))) + "\" ltype=\"" +
                   AttributeValue(TextOf(ColumnNamed(query, "lib_type"))) + "\"/>\r\n";
    }
    // The second list runs on the same DbQuery, so the first is finalized before it is executed.
    QueryFinalize(query);
    out << "\t</LibraryObjectModules>\r\n\t<Designs>\r\n";
    if (!QueryExecute(query, kDesignsSql))
        return nullptr;
    while (QueryStep(query)) {
        // The design's own markup, inserted as XML.
        const char* design = TextOf(QueryColumn(query, 2));
        if (*design)
            out << std::string("\t\t") + design + "\r\n";
    }
    QueryFinalize(query);
    out << "\t</Designs>\r\n</root>\r\n";
    return out.Answer();
}

char* PropertySetXml(ProjectDb* db, const char* moduleName)
{
    if (!EnsureOpen(db))
        return nullptr;
    Builder out;
    out << "<root>\r\n<ModuleName><![CDATA[" + CdataContent(moduleName) + "]]></ModuleName><edit>" +
               (TheHostConfig().editMode ? "1" : "0") + "</edit>";
    for (int i = 0; i < 4; ++i) {
        out << "<data" + std::to_string(i) + ">\r\n";
        // One failing query of the four discards the whole answer, including the sections already
        // built.
        if (!AppendRows(out, &db->query, kPropertySetSql[i]))
            return nullptr;
        out << "</data" + std::to_string(i) + ">\r\n";
    }
    out << "</root>\r\n";
    return out.Answer();
}

bool LoadMediaLinks(MediaMap* map)
{
    const char* file = TheHostConfig().dbFile;
    if (!map || !file || !*file)
        return false;
    // The map is opened before the database is tried, so it is left untouched only when the map or
    // the file name is missing.
    MediaMapOpen(map);
    DbQuery query;
    DbQueryInit(&query);
    bool ok = DbQueryOpen(&query, file) && QueryExecute(&query, kMediaLinksSql);
    while (ok && QueryStep(&query)) {
        const auto id = static_cast<uint32_t>(IntegerOf(QueryColumn(&query, 0)));
        MediaMapNode* node = MediaMapFind(map, id, true);
        if (!node)
            continue;
        // A later row for the same object replaces the earlier link.
        if (node->link) {
            // The path goes first, because its pointer is stored in the link that is released
            // next. With an image row and then an flv row for one object, the object ends with
            // kind 3.
            TextRelease(&map->texts, node->link->path);
            TextRelease(&map->texts, node->link);
            node->link = nullptr;
        }
        auto* link = static_cast<MediaLink*>(TextAlloc(&map->texts, sizeof(MediaLink)));
        if (!link)
            continue;
        node->link = link;
        link->kind = MediaKind(TextOf(QueryColumn(&query, 1)));
        const std::string path = MediaPath(TextOf(QueryColumn(&query, 2)));
        if (!path.empty())
            link->path = TextDup(&map->texts, path.c_str());
    }
    // Runs after a failed open or query as well, so the local query is cleaned up on each path
    // from here.
    DbQueryDone(&query);
    return ok;
}

} // namespace waymark
