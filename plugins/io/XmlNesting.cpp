/*
 * Walks an XML text as TinyXML would and counts how many elements are open at once, without
 * building a document. NormalizeXmlText prepares the text and pads it with zeros, and
 * XmlNestingDepth runs a Scanner over the result. Run takes the top-level nodes in order and gives
 * elements to Element, which keeps the open ones in a vector instead of recursing, so deep input
 * costs heap and not stack. The steps take a position and return the next one, or null where the
 * parser would stop. They share the deepest level reached and whether the text is read as UTF-8.
 */
#include "plugins/io/XmlNesting.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/types/Numeric.h"

namespace zephio {
namespace {

using uchar = unsigned char;

// More than the longest UTF-8 character TinyXML steps over.
constexpr size_t kPadding = 8;

// TinyXML's character classes: anything from 127 up counts as a letter.
bool IsSpace(uchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Setting bit 0x20 folds capitals onto small letters: "Q" (0x51) is tested as "q" (0x71).
bool IsAlpha(uchar c) { return c >= 127 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool IsNameChar(uchar c)
{
    return IsAlpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
}
uchar Lower(uchar c) { return c >= 'A' && c <= 'Z' ? static_cast<uchar>(c + ('a' - 'A')) : c; }

// The bytes TinyXML takes for one character of UTF-8 text.
int Utf8Length(uchar lead)
{
    // Below 0xC2 lie ASCII, continuation bytes and the overlong leads C0 and C1, which count as
    // one byte, like everything from 0xF5 up. A lead of 0xE4 gives 3.
    if (lead < 0xC2)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF5 ? 4 : 1;
}

// Holds a pointer into the text, not a copy, so the string must outlive the scanner. max_ is not
// reset, so a scanner serves for one Run.
class Scanner {
public:
    Scanner(const std::string& text, int32_t limit)
        : text_(reinterpret_cast<const uchar*>(text.c_str())), limit_(limit)
    {
    }

    int32_t Run();

private:
    enum class Node { kDeclaration, kComment, kCData, kUnknown, kElement };

    // Every step answers where TinyXML goes on, or null where it gives up.
    const uchar* SkipSpace(const uchar* p) const;
    Node Identify(const uchar* p) const;
    const uchar* Char(const uchar* p, std::string* value) const;
    const uchar* Entity(const uchar* p, std::string* value) const;
    const uchar* Text(const uchar* p) const;
    const uchar* Attribute(const uchar* p, std::string* value, std::string_view* name) const;
    const uchar* Declaration(const uchar* p, std::string* encoding) const;
    static const uchar* Comment(const uchar* p);
    static const uchar* CData(const uchar* p);
    static const uchar* Unknown(const uchar* p);
    const uchar* Leaf(const uchar* p, Node node, std::string* encoding) const;
    const uchar* Element(const uchar* p);

    static bool StartsWith(const uchar* p, std::string_view tag, bool no_case);

    const uchar* text_;
    const int32_t limit_;
    int32_t max_ = 0;
    bool utf8_ = false;
};

bool Scanner::StartsWith(const uchar* p, std::string_view tag, bool no_case)
{
    // A zero byte in the text ends the match at once, so a tag longer than what is left reads no
    // further than the terminator. p must not be null.
    for (const char t : tag) {
        const uchar c = *p++;
        if (!c || (no_case ? Lower(c) != Lower(static_cast<uchar>(t)) : c != static_cast<uchar>(t)))
            return false;
    }
    return true;
}

// Null when already at the end; byte-order marks count as white space in
// UTF-8 documents.
const uchar* Scanner::SkipSpace(const uchar* p) const
{
    // Null comes back only for a start at the end. Where blanks run up to the end, the answer
    // points at the zero byte, so callers have to allow for both.
    if (!*p)
        return nullptr;
    for (;;) {
        // Besides the mark EF BB BF, the encoded U+FFFE and U+FFFF (EF BF BE and EF BF BF) are
        // skipped.
        if (utf8_ && p[0] == 0xEF &&
            ((p[1] == 0xBB && p[2] == 0xBF) || (p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)))) {
            p += 3;
        } else if (*p && IsSpace(*p)) {
            ++p;
        } else {
            return p;
        }
    }
}

Scanner::Node Scanner::Identify(const uchar* p) const
{
    // p stands at a "<". The order of the tests matters: comments and CDATA sections also begin
    // with the two characters that stand for kUnknown, so the longer openings are tried first.
    if (StartsWith(p, "<?xml", true))
        return Node::kDeclaration;
    if (StartsWith(p, "<!--", false))
        return Node::kComment;
    if (StartsWith(p, "<![CDATA[", false))
        return Node::kCData;
    if (StartsWith(p, "<!", false))
        return Node::kUnknown;
    return IsAlpha(p[1]) || p[1] == '_' ? Node::kElement : Node::kUnknown;
}

// One character of text or of a quoted value. TinyXML steps over a UTF-8
// character's full length whatever its bytes are; past the end it lands on
// the padding.
const uchar* Scanner::Char(const uchar* p, std::string* value) const
{
    if (utf8_) {
        const int length = Utf8Length(*p);
        // A zero byte inside the character ends the step there: E4 followed by the end advances by
        // one, and the caller's test of *p stops its loop. Characters of several bytes are not
        // added to value; the encoding that Run uses is read while utf8_ is still false, so it
        // does not pass through here.
        if (length > 1) {
            for (int i = 0; i < length; ++i)
                if (!p[i])
                    return p + i;
            return p + length;
        }
    }
    if (*p == '&')
        return Entity(p, value);
    if (value)
        value->push_back(static_cast<char>(*p));
    return p + 1;
}

// A character reference runs to the next ";" and is taken when the
// characters just before it, back to the last "x" (or "#"), are digits: what
// lies before those is skipped unread.
const uchar* Scanner::Entity(const uchar* p, std::string* value) const
{
    // A text that ends right after "&#" is no character reference; it falls through to the names
    // below and the "&" alone is dropped.
    if (p[1] == '#' && p[2]) {
        const bool hex = p[2] == 'x';
        if (hex && !p[3])
            return nullptr;
        const auto* end = reinterpret_cast<const uchar*>(std::strchr(reinterpret_cast<const char*>(p + (hex ? 3 : 2)), ';'));
        if (!end)
            return nullptr;
        // Digits are read from the last one back while the weight grows by the base: "&#x41;"
        // gives 1 x 1 + 4 x 16 = 65. The walk stops at the reference's own "x" or "#" at the
        // latest, since end lies behind it. Long runs of digits wrap in unsigned arithmetic.
        uint32_t code = 0;
        uint32_t weight = 1;
        for (const uchar* q = end - 1; *q != (hex ? 'x' : '#'); --q) {
            const int digit = hex ? zephTypes::HexDigit(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
            if (digit < 0)
                return nullptr;
            code += weight * static_cast<uint32_t>(digit);
            weight *= hex ? 16 : 10;
        }
        if (value)
            value->push_back(static_cast<char>(code));
        return end + 1;
    }
    static constexpr struct {
        std::string_view text;
        char c;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& named : kNamed) {
        if (StartsWith(p, named.text, false)) {
            if (value)
                value->push_back(named.c);
            return p + named.text.size();
        }
    }
    return p + 1; // an unknown reference: the "&" is dropped
}

// Text up to the next "<"; answers the "<".
const uchar* Scanner::Text(const uchar* p) const
{
    p = SkipSpace(p);
    if (!p)
        return nullptr;
    while (*p && *p != '<') {
        p = IsSpace(*p) ? p + 1 : Char(p, nullptr);
        if (!p)
            return nullptr;
    }
    // A "<" that is the last byte of the text answers null, as does text that runs out before one.
    return *p && p[1] ? p : nullptr;
}

// Reads a name, "=" and a value, with blanks allowed around the "=". Either output may be null;
// the name is a view into the text.
const uchar* Scanner::Attribute(const uchar* p, std::string* value, std::string_view* name) const
{
    p = SkipSpace(p);
    if (!p || !(IsAlpha(*p) || *p == '_'))
        return nullptr;
    const uchar* start = p;
    while (*p && IsNameChar(*p))
        ++p;
    if (name)
        *name = std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
    if (!*p)
        return nullptr;
    p = SkipSpace(p);
    if (!p || *p != '=')
        return nullptr;
    p = SkipSpace(p + 1);
    if (!p || !*p)
        return nullptr;
    if (*p == '\'' || *p == '"') {
        const uchar quote = *p++;
        while (*p && *p != quote) {
            p = Char(p, value);
            if (!p)
                return nullptr;
        }
        // The closing quote must be followed by another byte, or the scan gives up.
        return *p && p[1] ? p + 1 : nullptr;
    }
    // Unquoted: up to a blank or the tag's end; a quote inside is an error.
    while (*p && !IsSpace(*p) && *p != '/' && *p != '>') {
        if (*p == '\'' || *p == '"')
            return nullptr;
        if (value)
            value->push_back(static_cast<char>(*p));
        ++p;
    }
    return p;
}

// "<?xml" up to the first ">" outside the values of its version, encoding
// and standalone attributes.
const uchar* Scanner::Declaration(const uchar* p, std::string* encoding) const
{
    p += 5;
    while (*p) {
        if (*p == '>')
            return p + 1;
        // Not null here, because the loop has just seen a byte; StartsWith relies on that.
        p = SkipSpace(p);
        if (StartsWith(p, "version", true) || StartsWith(p, "standalone", true)) {
            std::string ignored;
            p = Attribute(p, &ignored, nullptr);
        } else if (StartsWith(p, "encoding", true)) {
            encoding->clear();
            p = Attribute(p, encoding, nullptr);
        } else {
            // Passes over "?" or an unknown word. A ">" is left for the test at the head of the
            // loop.
            while (*p && *p != '>' && !IsSpace(*p))
                ++p;
        }
        if (!p)
            return nullptr;
    }
    return nullptr;
}

const uchar* Scanner::Comment(const uchar* p)
{
    // An unterminated comment answers the end of the text instead of null; the caller's next
    // SkipSpace then returns null and ends the scan.
    p += 4;
    while (*p && !StartsWith(p, "-->", false))
        ++p;
    return *p ? p + 3 : p;
}

const uchar* Scanner::CData(const uchar* p)
{
    p += 9;
    while (*p && !StartsWith(p, "]]>", false))
        ++p;
    // Unlike a comment, a CDATA section that is not closed, or that closes on the last byte, gives
    // null.
    if (!*p)
        return nullptr;
    p += 3;
    return *p ? p : nullptr;
}

const uchar* Scanner::Unknown(const uchar* p)
{
    // Ends at the first ">", even one inside quotes.
    ++p;
    while (*p && *p != '>')
        ++p;
    return *p ? p + 1 : p;
}

const uchar* Scanner::Leaf(const uchar* p, Node node, std::string* encoding) const
{
    // Elements must not come here: both callers send them elsewhere, and the default would read
    // one as unknown.
    switch (node) {
    case Node::kDeclaration:
        return Declaration(p, encoding);
    case Node::kComment:
        return Comment(p);
    case Node::kCData:
        return CData(p);
    default:
        return Unknown(p);
    }
}

// An element and everything inside it, one level per open element as
// TinyXML recurses.
const uchar* Scanner::Element(const uchar* p)
{
    // The size of open is the current depth. Its names are views into the text, kept to be
    // compared with the closing tags.
    std::vector<std::string_view> open;
    std::vector<std::string_view> attributes;
    for (;;) {
        // At the "<" of an element.
        if (static_cast<int32_t>(open.size()) >= limit_) {
            // Tested before the push, so open does not outgrow the limit: with limit 2 the third
            // nested element sets max_ to 3 and ends the scan.
            max_ = limit_ + 1;
            return nullptr;
        }
        // The level counts before the name is read, so an element with a broken tag is still
        // included in the depth.
        open.emplace_back();
        max_ = std::max(max_, static_cast<int32_t>(open.size()));
        p = SkipSpace(p + 1);
        if (!p || !(IsAlpha(*p) || *p == '_'))
            return nullptr;
        const uchar* name = p;
        while (*p && IsNameChar(*p))
            ++p;
        open.back() = std::string_view(reinterpret_cast<const char*>(name), static_cast<size_t>(p - name));
        if (!*p)
            return nullptr;

        // Attributes follow until the tag closes: "/>" takes the level off again, ">" leaves the
        // element open for its content. A repeated attribute name ends the scan.
        attributes.clear();
        for (;;) {
            p = SkipSpace(p);
            if (!p || !*p)
                return nullptr;
            if (*p == '/') {
                if (p[1] != '>')
                    return nullptr;
                p += 2;
                open.pop_back();
                break;
            }
            if (*p == '>') {
                ++p;
                break;
            }
            std::string_view attribute;
            p = Attribute(p, nullptr, &attribute);
            if (!p || !*p || std::find(attributes.begin(), attributes.end(), attribute) != attributes.end())
                return nullptr;
            attributes.push_back(attribute);
        }
        if (open.empty())
            return p;

        // The content of the innermost open element, until a child element
        // begins.
        for (;;) {
            p = SkipSpace(p);
            if (!p || !*p)
                return nullptr;
            if (*p != '<') {
                p = Text(p);
            } else if (p[1] == '/') {
                // Compares just the start of the closing name; the ">" required after optional
                // blanks rejects longer ones, so "</ab>" does not close "a".
                if (!StartsWith(p + 2, open.back(), false))
                    return nullptr;
                p = SkipSpace(p + 2 + open.back().size());
                if (!p || *p != '>')
                    return nullptr;
                ++p;
                open.pop_back();
                if (open.empty())
                    return p;
            } else if (const Node node = Identify(p); node == Node::kElement) {
                // Leaves the content loop with p at the child's "<"; the outer loop opens the
                // child, and the parent's content goes on here once the child is closed.
                break;
            } else {
                // A declaration inside an element does not change how the text is read.
                std::string ignored;
                p = Leaf(p, node, &ignored);
            }
            if (!p)
                return nullptr;
        }
    }
}

int32_t Scanner::Run()
{
    const uchar* p = text_;
    if (!*p)
        return 0;
    // Set before SkipSpace, which passes over the mark only when utf8_ is true. A mark also
    // settles the encoding, so a later declaration is not consulted.
    utf8_ = p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
    bool encoding_known = utf8_;
    p = SkipSpace(p);
    while (p && *p == '<') {
        const Node node = Identify(p);
        std::string encoding;
        p = node == Node::kElement ? Element(p) : Leaf(p, node, &encoding);
        if (max_ > limit_)
            break;
        // The first declaration at the top says how the rest is read.
        if (node == Node::kDeclaration && !encoding_known) {
            const auto* e = reinterpret_cast<const uchar*>(encoding.c_str());
            // A declaration without an encoding means UTF-8; "ISO-8859-1" leaves the text read
            // byte by byte.
            utf8_ = encoding.empty() || StartsWith(e, "UTF-8", true) || StartsWith(e, "UTF8", true);
            encoding_known = true;
        }
        if (p)
            p = SkipSpace(p);
    }
    return std::min(max_, limit_ + 1);
}

} // namespace

std::string NormalizeXmlText(const char* data, size_t size)
{
    std::string text;
    text.reserve(size + kPadding);
    for (size_t i = 0; i < size && data[i]; ++i) {
        if (data[i] == '\r') {
            text.push_back('\n');
            // The bound is tested first, so a CR as the last byte causes no read beyond the data.
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
        } else {
            text.push_back(data[i]);
        }
    }
    // The zeros count in text.size(); the text proper ends at the first of them.
    text.append(kPadding, '\0');
    return text;
}

int32_t XmlNestingDepth(const std::string& text, int32_t limit)
{
    // A negative limit acts as 0, where the first element already gives 1.
    return Scanner(text, std::max(limit, 0)).Run();
}

} // namespace zephio
