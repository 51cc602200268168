/*
 * Runs one SQL statement at a time on a read-only SQLite connection and hands out column values
 * with a text form. The order is DbQueryInit, DbQueryOpen, QueryExecute, then QueryStep;
 * QueryColumn answers only while the last step gave a row. Values are built on first request and
 * cached until the next step, finalize or close, so a value pointer must not outlive its row.
 * SQLite errors and calls out of order write errorText, which later successful steps leave as it
 * was.
 */
#include "host/db/DbQuery.h"

#include "platform/PathResolve.h"

#include <sqlite3.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace waymark {
namespace {

constexpr const char* kAlreadyOpen =
    "Current [object] has already opened a db , please closing it first and then try againt ! ";
constexpr const char* kNoFileName = "DB file can not allow null value !";
constexpr const char* kExecuteNoDb =
    "No db file has been opened , please open a db first and then try againt ! ";
constexpr const char* kStatementOpen = "Current [stmt] is opened , please closing it first ! ";
constexpr const char* kEmptySql = "SQL command  can not allow null value !";
constexpr const char* kStepNoDb = "No db file has been opened, please open a db and then try againt!";
constexpr const char* kColumnNoDb = "No db file has been opened, please open a db t and then try againt!";
constexpr const char* kStatementClosed = "[STMT] is closed !";

// The types stand between bars so that a search for "|int|" cannot match inside "|integer|".
struct Family {
    const char* name;
    const char* types;
};

constexpr Family kFamilies[] = {
    {"string", "|char|varchar|text|string|"},
    {"wstring", "|nchar|nvarchar|ntext|wstring|"},
    {"binary", "|binary|varbinary|image|memo|blob|"},
    {"guid", "|guid|identifier|"},
    {"integer", "|int|integer|long|bit|bool|boolean|short|smallint|tinyint|"},
    {"int64", "|int64|largeint|"},
    {"decimal", "|double|float|"},
    {"datetime", "|time|datetime|smalldatetime|timestamp|datetext|"},
};

// Cuts the message to 511 characters; a null text empties it.
void SetError(DbQuery* query, const char* text)
{
    std::snprintf(query->errorText, sizeof query->errorText, "%s", text ? text : "");
}

bool IsReady(const DbQuery* query)
{
    return query && query->state == kStateOpen;
}

// Storage and text are released through the records, so this has to happen before the list itself
// is cleared.
void ClearValues(DbQuery* query)
{
    for (RecordLink* link = query->values.first; link; link = link->next) {
        auto* value = static_cast<DbColumnValue*>(link->record);
        OwnerRelease(&query->storage, value->storage);
        TextRelease(&query->texts, value->text);
    }
    ListClear(&query->values);
}

// The bytes 1F A0 give "0x1FA0"; no bytes give "0x" alone.
std::string HexText(const unsigned char* bytes, uint32_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (uint32_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The registry form of a GUID: the first three fields are little-endian.
std::string GuidText(const unsigned char* b)
{
    // The text takes 38 characters and a zero. Leading bytes 33 22 11 00 appear as "00112233",
    // while the last eight bytes keep their order.
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                  b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// The declared type decides the form: a blob in a text or date column is taken as characters, the
// rest as a GUID or hex.
std::string BlobText(const char* family, const unsigned char* bytes, uint32_t count)
{
    if (!std::strcmp(family, "string") || !std::strcmp(family, "wstring") || !std::strcmp(family, "datetime"))
        return std::string(reinterpret_cast<const char*>(bytes), count);
    // Only a 16-byte value is a GUID; anything else is shown as its bytes.
    if (!std::strcmp(family, "guid") && count == 16)
        return GuidText(bytes);
    return HexText(bytes, count);
}

// QueryColumn has already checked that there is a current row and that n is in range.
DbColumnValue* MakeValue(DbQuery* query, int32_t n)
{
    auto* value = static_cast<DbColumnValue*>(ListAdd(&query->values));
    if (!value)
        return nullptr;
    sqlite3_stmt* statement = query->statement;
    value->column = n;
    std::snprintf(value->name, sizeof value->name, "%s", sqlite3_column_name(statement, n));
    // An expression such as count(*) has no declared type; SQLite then gives null and the family
    // is empty.
    std::snprintf(value->family, sizeof value->family, "%s",
                  DeclaredTypeFamily(sqlite3_column_decltype(statement, n)));
    // Read before any value, because SQLite leaves the type undefined after a conversion. Its
    // codes 1 to 5 equal the kDb values.
    value->type = sqlite3_column_type(statement, n);

    std::string text;
    switch (value->type) {
    case SQLITE_INTEGER: {
        // Every INTEGER is read with its 64 bits, whatever its declared type.
        const int64_t number = sqlite3_column_int64(statement, n);
        value->storage = OwnerAllocCopy(&query->storage, sizeof number, &number);
        value->bytes = sizeof number;
        text = std::to_string(number);
        break;
    }
    case SQLITE_FLOAT: {
        const double number = sqlite3_column_double(statement, n);
        value->storage = OwnerAllocCopy(&query->storage, sizeof number, &number);
        value->bytes = sizeof number;
        text = FloatText(number);
        break;
    }
    case SQLITE_TEXT: {
        // "ANSI" is UTF-8 here: the text is used as it is.
        const auto* bytes = sqlite3_column_text(statement, n);
        // Asked for after sqlite3_column_text, so that the count is that of the UTF-8 form.
        value->bytes = static_cast<uint32_t>(sqlite3_column_bytes(statement, n));
        // Copies one byte more than the count to take SQLite's terminating zero along; bytes
        // itself leaves it out.
        value->storage = OwnerAllocCopy(&query->storage, value->bytes + 1, bytes);
        text.assign(reinterpret_cast<const char*>(bytes), value->bytes);
        break;
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, n));
        value->bytes = static_cast<uint32_t>(sqlite3_column_bytes(statement, n));
        // SQLite gives a null pointer for an empty blob, so there is nothing to copy and storage
        // stays null.
        value->storage = value->bytes ? OwnerAllocCopy(&query->storage, value->bytes, bytes) : nullptr;
        text = BlobText(value->family, bytes, value->bytes);
        break;
    }
    // A NULL keeps its column, name, family and type but gets no storage or text.
    default:
        return value;
    }
    value->text = TextDupN(&query->texts, text.c_str(), static_cast<uint32_t>(text.size()));
    // Also false when the text could not be copied, so hasText tells whether text may be read.
    value->hasText = value->text != nullptr;
    return value;
}

} // namespace

// Compares the whole declared type, in lower case: "VarChar" becomes "|varchar|" and gives
// "string", while "varchar(20)" is in no list and gives "".
const char* DeclaredTypeFamily(const char* declaredType)
{
    if (!declaredType || !*declaredType)
        return "";
    std::string key = "|";
    for (const char* p = declaredType; *p; ++p)
        key += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
    key += "|";
    for (const Family& family : kFamilies) {
        if (std::strstr(family.types, key.c_str()))
            return family.name;
    }
    return "";
}

// Prints in scientific form and then places the point by the exponent. 1250.5 gives the digits
// "12505" and exponent 3, so four digits are whole: "1250.5". 0.0625 gives "625" and exponent -2,
// so one zero goes before the digits: "0.0625".
std::string FloatText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char scientific[64];
    // The sign is left out here and put back at the end, so that the first character is a digit.
    std::snprintf(scientific, sizeof scientific, "%.29e", std::fabs(value));
    // "d.ddd...e+XX": 30 significant digits and the exponent.
    std::string digits;
    const char* p = scientific;
    for (; *p && *p != 'e'; ++p) {
        if (*p != '.')
            digits += *p;
    }
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string whole;
    std::string fraction;
    if (exponent >= 0) {
        const size_t wholeDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= wholeDigits) {
            // Zeros trimmed above that belong to the whole part return here: 1000 has the digit
            // "1" and exponent 3, so three zeros are added.
            whole = digits + std::string(wholeDigits - digits.size(), '0');
        } else {
            whole = digits.substr(0, wholeDigits);
            fraction = digits.substr(wholeDigits);
        }
    } else {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (fraction.empty())
        fraction = "0";
    return (value < 0 ? "-" : "") + whole + "." + fraction;
}

// An open query is left alone, since a reset would lose its connection and caches. Any other is
// reset completely, error text included.
void DbQueryInit(DbQuery* query)
{
    if (!query || query->state == kStateOpen)
        return;
    *query = {};
    TextOwnerOpen(&query->texts);
    OwnerOpen(&query->storage);
    ListOpen(&query->values, sizeof(DbColumnValue));
    query->state = kStateOpen;
}

void DbQueryDone(DbQuery* query)
{
    if (!IsReady(query))
        return;
    // Must come first, because closing the query still releases values through the owners and the
    // list closed below.
    DbQueryClose(query);
    ListClose(&query->values);
    OwnerClose(&query->storage);
    TextOwnerClose(&query->texts);
    query->state = kStateClosed;
}

bool DbQueryOpen(DbQuery* query, const char* file)
{
    if (!IsReady(query))
        return false;
    // A second open is refused rather than replacing the connection; DbQueryClose has to come
    // before it.
    if (query->connected) {
        SetError(query, kAlreadyOpen);
        return false;
    }
    if (!file || !*file) {
        SetError(query, kNoFileName);
        return false;
    }
    const std::string path = zeph::platform::ResolvePath(file);
    sqlite3* db = nullptr;
    // Read only also means that a missing file is an error and is not created.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        SetError(query, db ? sqlite3_errmsg(db) : "out of memory");
        // SQLite may hand out a connection even when opening fails. The message is read from it
        // first, then it is closed; closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    query->db = db;
    query->connected = true;
    return true;
}

// Only prepares the statement; the first row comes from QueryStep. A statement that has run to its
// end still counts as open until QueryFinalize.
bool QueryExecute(DbQuery* query, const char* sql)
{
    if (!IsReady(query))
        return false;
    if (!query->connected) {
        SetError(query, kExecuteNoDb);
        return false;
    }
    if (query->statementOpen) {
        SetError(query, kStatementOpen);
        return false;
    }
    if (!sql || !*sql) {
        SetError(query, kEmptySql);
        return false;
    }
    QueryFinalize(query);
    sqlite3_stmt* statement = nullptr;
    // SQL made only of blanks or comments succeeds without a statement, which counts as a failure
    // here. Text after the first statement is ignored.
    if (sqlite3_prepare_v2(query->db, sql, static_cast<int>(std::strlen(sql) + 1), &statement, nullptr) != SQLITE_OK ||
        !statement) {
        SetError(query, sqlite3_errmsg(query->db));
        sqlite3_finalize(statement);
        return false;
    }
    query->statement = statement;
    query->statementOpen = true;
    query->columnCount = sqlite3_column_count(statement);
    return true;
}

bool QueryStep(DbQuery* query)
{
    if (!IsReady(query))
        return false;
    if (!query->connected) {
        SetError(query, kStepNoDb);
        return false;
    }
    if (!query->statementOpen) {
        SetError(query, kStatementClosed);
        return false;
    }
    // The cached values belong to the row being left, so they go before SQLite moves on.
    ClearValues(query);
    const int result = sqlite3_step(query->statement);
    query->stepped = result == SQLITE_ROW;
    // The end of the rows and an error both answer false, but only an error writes a message.
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        SetError(query, sqlite3_errmsg(query->db));
    return query->stepped;
}

const DbColumnValue* QueryColumn(DbQuery* query, int32_t n)
{
    if (!IsReady(query))
        return nullptr;
    if (!query->connected) {
        SetError(query, kColumnNoDb);
        return nullptr;
    }
    if (!query->statementOpen) {
        SetError(query, kStatementClosed);
        return nullptr;
    }
    // No current row or an index out of range gives null without a message.
    if (!query->stepped || n < 0 || n >= query->columnCount)
        return nullptr;
    // The list is in order of request, not of column, so it is searched by column number. Asking
    // twice within a row gives the same record.
    for (RecordLink* link = query->values.first; link; link = link->next) {
        auto* value = static_cast<DbColumnValue*>(link->record);
        if (value->column == n)
            return value;
    }
    return MakeValue(query, n);
}

void QueryFinalize(DbQuery* query)
{
    if (!IsReady(query))
        return;
    ClearValues(query);
    // Does nothing for null, so this may run without a statement, as it does from QueryExecute.
    sqlite3_finalize(query->statement);
    query->statement = nullptr;
    query->statementOpen = false;
    query->stepped = false;
    query->columnCount = -1;
}

void DbQueryClose(DbQuery* query)
{
    if (!IsReady(query))
        return;
    // sqlite3_close refuses a connection that still has a statement, so the statement goes first.
    QueryFinalize(query);
    sqlite3_close(query->db);
    query->db = nullptr;
    query->connected = false;
}

// Converts nothing: a float, or a text such as "12", gives 0 just as a null value does.
int64_t ColumnInt64(const DbColumnValue* value)
{
    if (!value || value->type != kDbInteger || !value->storage)
        return 0;
    int64_t number;
    std::memcpy(&number, value->storage, sizeof number);
    return number;
}

} // namespace waymark
