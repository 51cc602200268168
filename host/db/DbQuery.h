// DbQuery: the host's wrapper over one SQLite connection and its current
// statement. Column values are cached per row with a text form each. Every
// failure leaves its message in the error text and answers false or null.
#pragma once

#include "host/runtime/RecordList.h"
#include "host/runtime/Text.h"

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace waymark {

inline constexpr uint32_t kDbErrorTextSize = 512;

enum : int32_t {
    kDbInteger = 1,
    kDbFloat = 2,
    kDbText = 3,
    kDbBlob = 4,
    kDbNull = 5,
};

#pragma pack(push, 4)
struct DbColumnValue {
    void* storage;   // the value: int64, double, or the bytes
    char* text;      // zero-terminated text form, null for NULL
    uint32_t bytes;  // bytes in storage
    bool hasText;
    int32_t type;    // kDb*
    int32_t column;
    char family[32]; // "string", "integer", ... or empty
    char name[64];
};
#pragma pack(pop)

struct DbQuery {
    uint16_t state = 0; // 1 ready, 2 done
    bool connected = false;
    bool statementOpen = false;
    bool stepped = false;
    int32_t columnCount = -1;
    char errorText[kDbErrorTextSize] = {};
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    TextOwner texts;       // value texts
    OwnerContext storage;  // value storage
    RecordList values;     // DbColumnValue records of the current row
};

void DbQueryInit(DbQuery* query);
void DbQueryDone(DbQuery* query);
// Opens the database file (read only: the host never writes to it).
bool DbQueryOpen(DbQuery* query, const char* file);
bool QueryExecute(DbQuery* query, const char* sql);
// True for a row.
bool QueryStep(DbQuery* query);
// The value of column n of the current row; null outside 0..count-1.
const DbColumnValue* QueryColumn(DbQuery* query, int32_t n);
// Finalizes the current statement, keeping the connection.
void QueryFinalize(DbQuery* query);
// Finalizes the statement, frees the caches, closes the connection.
void DbQueryClose(DbQuery* query);

// The 64-bit integer of an INTEGER value (0 for other types).
int64_t ColumnInt64(const DbColumnValue* value);

// The type family of a declared type ("varchar" gives "string"); "" when
// the type is in no list.
const char* DeclaredTypeFamily(const char* declaredType);
// The decimal form of a FLOAT value: up to 30 significant digits, no
// exponent, trailing zeros dropped but one digit kept after the point.
std::string FloatText(double value);

} // namespace waymark
