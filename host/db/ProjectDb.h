// The project database: the guideline list, the library and design layout,
// the property definitions of the edit-mode property editor and the media
// links of scene objects, read from the SQLite file named by the
// configuration's db_file. The host only reads it. Answers are XML texts in
// the process-wide TextOwner; values are escaped so that every answer is
// well-formed XML.
#pragma once

#include "host/db/DbQuery.h"
#include "host/db/MediaMap.h"

namespace waymark {

struct ProjectDb {
    uint16_t state = 0;
    DbQuery query;
    bool open = false;
};

// The process's project database.
ProjectDb& TheProjectDb();

void ProjectDbInit(ProjectDb* db);
void ProjectDbDone(ProjectDb* db);
// Opens the configuration's db_file; false without one or when it fails.
bool DbOpen(ProjectDb* db);
void DbClose(ProjectDb* db);
const char* ProjectDbErrorText(const ProjectDb* db);

// Each query opens the database on first use; null (or false) when the
// database cannot be opened or the query fails.
char* GuidelineListXml(ProjectDb* db);
bool HasActiveGuideline(ProjectDb* db);
char* StartGuidelineFile(ProjectDb* db);
char* LayoutXmlFromDb(ProjectDb* db);
char* PropertySetXml(ProjectDb* db, const char* moduleName);

// Fills the map from the object properties named "p_lview_..." on a
// connection of its own; false when the database cannot be read.
bool LoadMediaLinks(MediaMap* map);

// Text escaping of the answers: a CDATA section's content with "]]>" split
// across two sections, and an attribute value in double quotes.
std::string CdataContent(const char* text);
std::string AttributeValue(const char* text);

} // namespace waymark
