/*
 * Writes an object stream as indented XML text, with elements for values, chunks and references.
 * The typed write calls format their text through Line, which adds the indentation and passes it
 * to Put, where the bytes go to file_. Chunks, matrices and transforms raise indent_ for their
 * nested elements and lower it afterwards, so the two steps must stay paired. A writing runs from
 * CreateStream to CloseStream.
 */
#include "core/stream/XMLStream.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/object/XoNamed.h"

ZEPH_IMPLEMENT_CLASS(XMLStream, XoBasic, "XML stream writer", "")

namespace {

constexpr size_t kMaxLine = 16384;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One Base64 line (RFC 4648 alphabet, "=" padding) for up to 57 bytes.
std::string Base64(const unsigned char* data, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t b0 = data[i];
        const uint32_t b1 = i + 1 < n ? data[i + 1] : 0;
        const uint32_t b2 = i + 2 < n ? data[i + 2] : 0;
        // Three bytes form 24 bits, cut into four 6-bit indexes. A final pair 77, 97 gives
        // 0x4D6100 and the indexes 19, 22 and 4, so the output is "TWE=".
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kBase64[v & 63] : '=';
    }
    return out;
}

} // namespace

XMLStream::~XMLStream()
{
    if (IsWriting())
        CloseStream();
}

bool XMLStream::CreateStream(const char* url)
{
    if (IsWriting() || IsReading())
        return false;
    url_ = "";
    if (!file_.Create(url, true))
        return false;
    indent_ = 0;
    static const char declaration[] = "<?xml version=\"1.0\"?>\r\n";
    // The XML declaration must be the very first text of a document, so it goes out before
    // StartStream; the 1 taken off leaves out the terminating NUL.
    Put(declaration, sizeof declaration - 1);
    if (!StartStream()) {
        file_.Close();
        return false;
    }
    url_ = url;
    return true;
}

bool XMLStream::CloseStream()
{
    if (!IsWriting())
        return false;
    // The file stays open until EndStream is done, so that anything it still writes has somewhere
    // to go.
    EndStream();
    file_.Close();
    url_ = "";
    return true;
}

void XMLStream::Put(const char* text, size_t length)
{
    if (length > 0)
        file_.Write(text, static_cast<int32_t>(length));
}

void XMLStream::Line(const char* format, ...)
{
    char line[kMaxLine + 1];
    // printf takes a negative width as left-justified padding of the same size, so a negative
    // indent is set to 0 to give no padding.
    const int width = indent_ > 0 ? indent_ : 0;
    int used = std::snprintf(line, sizeof line, "%*s", width, "");
    if (used < 0)
        return;
    size_t length = static_cast<size_t>(used) < kMaxLine ? static_cast<size_t>(used) : kMaxLine;
    va_list args;
    va_start(args, format);
    const int more = std::vsnprintf(line + length, sizeof line - length, format, args);
    va_end(args);
    if (more > 0)
        length += static_cast<size_t>(more);
    // vsnprintf returns the length the full text would have had, not what it stored, so the sum is
    // cut back to keep Put inside the buffer.
    if (length > kMaxLine)
        length = kMaxLine;
    Put(line, length);
}

bool XMLStream::WriteByte(char value)
{
    // Through the unsigned cast a char of -1 is written as 255, not as a negative number.
    Line("<byte value='%i'/>\n", static_cast<unsigned char>(value));
    return true;
}

bool XMLStream::WriteString(const char* text)
{
    if (!text || !*text)
        Line("<string/>\n");
    else
        Line("<string>%s</string>\n", text);
    return true;
}

bool XMLStream::WriteInt(int32_t value)
{
    // The unsigned compare sends negative values to the second form, so -1 is written with
    // hex='xFFFFFFFF'. The digits 0 to 9 look the same in both bases and need no hex.
    if (static_cast<uint32_t>(value) <= 9)
        Line("<int value='%i'/>\n", value);
    else
        Line("<int value='%i' hex='x%X'/>\n", value, static_cast<uint32_t>(value));
    return true;
}

bool XMLStream::WriteFloat(float value)
{
    // The # flag keeps the decimal point and trailing zeros, so 1 is written as 1.00000.
    Line("<float value='%#g'/>\n", static_cast<double>(value));
    return true;
}

bool XMLStream::WriteDouble(const double& value)
{
    Line("<double value='%#lg'/>\n", value);
    return true;
}

bool XMLStream::WriteVector(const zephTypes::Vector3& v)
{
    Line("<vector x='%#g' y='%#g' z='%#g'/>\n", static_cast<double>(v.x), static_cast<double>(v.y),
         static_cast<double>(v.z));
    return true;
}

bool XMLStream::WriteQuat(const zephTypes::Quaternion& q)
{
    Line("<quat w='%#g' x='%#g' y='%#g' z='%#g'/>\n", static_cast<double>(q.w), static_cast<double>(q.x),
         static_cast<double>(q.y), static_cast<double>(q.z));
    return true;
}

bool XMLStream::WriteMatrix(const zephTypes::Matrix33& m)
{
    Line("<matrix>\n");
    ++indent_;
    for (const zephTypes::Vector3& row : m.m)
        WriteVector(row);
    --indent_;
    Line("</matrix>\n");
    return true;
}

bool XMLStream::WriteTransform(const zephTypes::DTransform& transform, uint32_t mask)
{
    Line("<transform>\n");
    ++indent_;
    ZEPH_Stream::WriteTransform(transform, mask);
    --indent_;
    Line("</transform>\n");
    return true;
}

bool XMLStream::WriteBlock(const void* buffer, int32_t count)
{
    Line("<block encoding=\"Base64\" size='%i'>\n", count);
    const unsigned char* data = static_cast<const unsigned char*>(buffer);
    // 57 bytes make a line of 76 characters, and as 57 is a multiple of 3, padding can appear only
    // on the last line. A block of 130 bytes gives lines for 57, 57 and 16 bytes. Null data leaves
    // the element empty.
    for (int32_t at = 0; data && at < count; at += 57) {
        const int32_t n = count - at < 57 ? count - at : 57;
        const std::string line = Base64(data + at, static_cast<size_t>(n)) + "\r\n";
        Put(line.data(), line.size());
    }
    Line("</block>\n");
    return true;
}

bool XMLStream::WriteReference(XoStreamed* object)
{
    // The comment with class and object name is only there for human readers; a null object has
    // none but still gets its reference element.
    if (object) {
        const ClassDesc* cd = object->GetCD();
        if (const XoNamed* named = zeph_cast<XoNamed>(object))
            Line("<!--%s: %s-->\n", cd->GetNameText(), named->GetName());
        else
            Line("<!--%s-->\n", cd->GetNameText());
    }
    Line("<reference id='%i'/>\n", GetStreamID(object));
    return true;
}

bool XMLStream::WriteComment(const char* text)
{
    Line("<!--%s-->\n", text ? text : "");
    return true;
}

bool XMLStream::StartChunk(uint32_t id, const char* description)
{
    if (!IsWriting())
        return false;
    if (description)
        Line("<!--%s-->\n", description);
    Line("<chunk id='x%08X'>\n", id);
    ++indent_;
    return true;
}

bool XMLStream::EndChunk()
{
    if (!IsWriting())
        return false;
    // Lowered before the line is written, so the closing tag lines up with its opening tag.
    --indent_;
    Line("</chunk>\n");
    return true;
}
