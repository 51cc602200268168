/*
 * Reads a small XML dialect from a C FILE into a tree of items and writes such a tree back.
 * LoadFile wraps the file in an XMLInput, which the nested Parse methods share; it carries a
 * failure flag that stays set and the nesting depth. Parsing goes by trial: a caller notes Tell(),
 * lets one kind of item try, and on a mismatch seeks back for the next kind. Once the input itself
 * has failed, at the end of the file for instance, the callers give up instead of trying on.
 */
#include "framework/xml/XMLFile.h"

#include <sys/types.h>

#include <string_view>

#include "platform/NoCase.h"
#include "platform/PathResolve.h"

using zeph::platform::EqualNoCase;

namespace {

// What ReadHead returns when there is no name after "<".
constexpr int kNoHead = -2;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// As the C library judges them in the "C" locale: bytes above 127 end a name.
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLetterOrDigit(int c) { return IsLetter(c) || (c >= '0' && c <= '9'); }

// A letter, then letters and digits.
bool ReadName(XMLInput& in, std::string& name)
{
    name.clear();
    if (!IsLetter(in.Peek()))
        return false;
    // Any other byte ends the name and stays unread: "my-tag" gives "my" and leaves "-" as the
    // next byte.
    while (IsLetterOrDigit(in.Peek()))
        name.push_back(static_cast<char>(in.Get()));
    return !in.Failed();
}

bool Expect(XMLInput& in, std::string_view bytes)
{
    // A mismatch leaves the bytes compared so far consumed, so a caller that wants to try
    // something else must seek back.
    for (char c : bytes)
        if (in.Get() != static_cast<unsigned char>(c))
            return false;
    return true;
}

// Appends a byte, turning each run of whitespace into one blank.
void AppendCollapsed(std::string& text, int c, bool& in_run)
{
    // The caller keeps in_run between calls, since a run of whitespace arrives one byte at a time.
    if (IsSpace(c)) {
        if (!in_run)
            text.push_back(' ');
        in_run = true;
        return;
    }
    text.push_back(static_cast<char>(c));
    in_run = false;
}

void Put(std::FILE* file, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file); }

} // namespace

// --- input ----------------------------------------------------------------------

int XMLInput::Get()
{
    // Failure is final: from here on Get and Peek give EOF and Seek does nothing.
    if (failed_)
        return EOF;
    const int c = std::getc(file_);
    if (c == EOF)
        failed_ = true;
    return c;
}

int XMLInput::Peek()
{
    // Going through Get means that merely looking at the end of the file already marks the input
    // as failed.
    const int c = Get();
    if (c != EOF)
        std::ungetc(c, file_);
    return c;
}

void XMLInput::SkipWhitespace()
{
    while (IsSpace(Peek()))
        Get();
}

// In a binary stream the position allows for the byte Peek pushed back, so Tell after Peek names
// the byte that comes next.
int64_t XMLInput::Tell() const { return ftello(file_); }

void XMLInput::Seek(int64_t position)
{
    if (!failed_ && fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0)
        failed_ = true;
}

// --- items ----------------------------------------------------------------------

void XMLContent::Write(std::FILE* file) const { Put(file, text); }

bool XMLContent::Parse(XMLInput& in)
{
    in.SkipWhitespace();
    text.clear();
    bool in_run = false;
    // The "<" stays for the next item.
    while (in.Peek() != '<') {
        if (in.Failed())
            return false;
        AppendCollapsed(text, in.Get(), in_run);
    }
    // Runs are collapsed, so at most one blank can trail: "  a \n b  <" gives "a b". Whitespace
    // alone gives an empty text, which counts as no content.
    if (in_run)
        text.pop_back();
    return !text.empty();
}

void XMLComment::Write(std::FILE* file) const
{
    Put(file, "<!--");
    Put(file, text);
    Put(file, "-->");
}

bool XMLComment::Parse(XMLInput& in)
{
    in.SkipWhitespace();
    if (!Expect(in, "<!--"))
        return false;
    in.SkipWhitespace();
    text.clear();
    bool in_run = false;
    // Blanks never join or split "-->", so the end is looked for in the
    // collapsed text.
    while (text.size() < 3 || text.compare(text.size() - 3, 3, "-->") != 0) {
        const int c = in.Get();
        if (c == EOF)
            return false;
        AppendCollapsed(text, c, in_run);
    }
    // Only leading whitespace is skipped: "<!-- a  b -->" leaves "a b " with its last blank.
    text.resize(text.size() - 3);
    return true;
}

// Reads the name and attributes and returns the first character after them, already consumed. The
// callers tell the kinds of tag apart by it: '>' opens an element, '/' an empty one, '?' closes an
// information tag.
int XMLTag::ReadHead(XMLInput& in)
{
    attributes.clear();
    if (!ReadName(in, name))
        return kNoHead;
    for (;;) {
        in.SkipWhitespace();
        if (!IsLetter(in.Peek()))
            return in.Get();
        XMLAttribute attribute;
        ReadName(in, attribute.name);
        in.SkipWhitespace();
        if (in.Peek() != '=') {
            // An attribute without "=" is kept with no value, which GetAttribute answers with
            // null.
            attributes.push_back(std::move(attribute));
            continue;
        }
        in.Get();
        in.SkipWhitespace();
        const int quote = in.Get();
        // Without a quote the attribute is dropped and the head ends here.
        if (quote != '"' && quote != '\'')
            return quote;
        std::string value;
        // Only the quote that opened the value ends it, so the other kind may stand inside.
        // Whitespace and entity references are kept as read.
        for (int c = in.Get(); c != quote; c = in.Get()) {
            if (c == EOF)
                return EOF;
            value.push_back(static_cast<char>(c));
        }
        attribute.value = std::move(value);
        attributes.push_back(std::move(attribute));
    }
}

void XMLTag::WriteHead(std::FILE* file) const
{
    Put(file, name);
    for (const XMLAttribute& attribute : attributes) {
        Put(file, " ");
        Put(file, attribute.name);
        Put(file, "=\"");
        if (attribute.value)
            Put(file, *attribute.value);
        Put(file, "\"");
    }
}

void XMLTag::Write(std::FILE* file) const
{
    Put(file, "<");
    WriteHead(file);
    Put(file, "/>\r\n");
}

bool XMLTag::Parse(XMLInput& in)
{
    in.SkipWhitespace();
    // The order of the operands is the order of reading; the '>' must follow the '/' directly.
    return in.Get() == '<' && ReadHead(in) == '/' && in.Get() == '>';
}

void XMLInfoTag::Write(std::FILE* file) const
{
    Put(file, "<?");
    WriteHead(file);
    Put(file, "?>\r\n");
}

bool XMLInfoTag::Parse(XMLInput& in)
{
    in.SkipWhitespace();
    return Expect(in, "<?") && ReadHead(in) == '?' && in.Get() == '>';
}

XMLOpenTag::~XMLOpenTag() { DeleteChildren(); }

void XMLOpenTag::DeleteChildren()
{
    // Children go last to first, and an element among them does the same with its own in its
    // destructor.
    while (!children.empty())
        children.pop_back();
}

void XMLOpenTag::Write(std::FILE* file) const
{
    Put(file, "<");
    WriteHead(file);
    // No line break follows here, unlike in XMLTag::Write; the parent's loop adds one before the
    // next item or its end tag.
    if (children.empty()) {
        Put(file, "/>");
        return;
    }
    Put(file, ">");
    // Items other than content stand on lines of their own.
    bool after_content = false;
    for (const auto& child : children) {
        const bool content = child->kind == XML_CONTENT;
        // A break next to content is left out, so an element holding just "x" is written as
        // "<a>x</a>".
        if (!content && !after_content)
            Put(file, "\r\n");
        child->Write(file);
        after_content = content;
    }
    if (!after_content)
        Put(file, "\r\n");
    Put(file, "</");
    Put(file, name);
    Put(file, ">\r\n");
}

namespace {

// The next child of an element at the input's position: a comment, an
// element, an information tag or an empty element, tried in this order from
// the same place; null when none parses.
std::unique_ptr<XMLItem> ParseChild(XMLInput& in)
{
    const int64_t start = in.Tell();
    std::unique_ptr<XMLItem> candidates[] = {std::make_unique<XMLComment>(), std::make_unique<XMLOpenTag>(),
                                             std::make_unique<XMLInfoTag>(), std::make_unique<XMLTag>()};
    // "<b/>" is turned down as an element, because its head ends in '/', and is then taken by
    // XMLTag. Each try starts with a fresh item, so nothing half-read is returned.
    for (auto& candidate : candidates) {
        if (candidate->Parse(in))
            return std::move(candidate);
        if (in.Failed())
            return nullptr;
        in.Seek(start);
    }
    return nullptr;
}

// "</", the element's name in any case, optional whitespace and ">".
bool ParseEndTag(XMLInput& in, const std::string& name)
{
    std::string end_name;
    if (!Expect(in, "</") || !ReadName(in, end_name) || !EqualNoCase(end_name, name))
        return false;
    in.SkipWhitespace();
    return in.Get() == '>';
}

} // namespace

bool XMLOpenTag::Parse(XMLInput& in)
{
    in.SkipWhitespace();
    if (in.Get() != '<' || ReadHead(in) != '>')
        return false;
    // Each level is one call deeper: past the limit the whole parse fails.
    struct Level {
        XMLInput& in;
        explicit Level(XMLInput& input) : in(input) { ++in.depth; }
        // The destructor undoes the count on every return, which matters because failed tries are
        // followed by others on the same input.
        ~Level() { --in.depth; }
    } level(in);
    if (in.depth > XMLInput::kMaxDepth) {
        // Failing the input, not just this element, keeps the callers from seeking back and trying
        // other kinds.
        in.Fail();
        return false;
    }
    for (;;) {
        const int64_t start = in.Tell();
        if (std::unique_ptr<XMLItem> child = ParseChild(in)) {
            children.push_back(std::move(child));
            continue;
        }
        if (in.Failed())
            return false;
        in.SkipWhitespace();
        if (in.Peek() == '<' && ParseEndTag(in, name))
            return true;
        if (in.Failed())
            return false;
        // The end tag try may have consumed bytes, so content starts over from the same place.
        in.Seek(start);
        auto content = std::make_unique<XMLContent>();
        // A wrong end tag ends up here too: content stops at its "<" with an empty text, and the
        // element fails.
        if (!content->Parse(in))
            return false;
        children.push_back(std::move(content));
    }
}

// --- document ---------------------------------------------------------------------

XMLFile::XMLFile() { SetDefaultDeclaration(); }

void XMLFile::SetDefaultDeclaration()
{
    info.name = "xml";
    info.attributes = {XMLAttribute{"version", "1.0"}};
}

bool XMLFile::LoadFile(const char* name)
{
    if (!name)
        return false;
    // Binary mode keeps the offsets of Tell and Seek exact.
    std::FILE* file = std::fopen(zeph::platform::ResolvePath(name).c_str(), "rb");
    if (!file)
        return false;
    XMLInput in(file);
    const bool parsed = Parse(in);
    std::fclose(file);
    return parsed;
}

void XMLFile::Write(std::FILE* file) const
{
    info.Write(file);
    for (const auto& child : children)
        child->Write(file);
}

bool XMLFile::Parse(XMLInput& in)
{
    DeleteChildren();
    const int64_t start = in.Tell();
    if (!info.Parse(in)) {
        if (in.Failed())
            return false;
        in.Seek(start);
        // The failed try may have left a partial name or attributes in info, so both are set anew.
        SetDefaultDeclaration();
    }
    for (;;) {
        const int64_t position = in.Tell();
        auto root = std::make_unique<XMLOpenTag>();
        // Comments may come before the root, and reading stops right after it. On success the root
        // is therefore the last child, and whatever follows it in the file is not looked at.
        if (root->Parse(in)) {
            children.push_back(std::move(root));
            return true;
        }
        if (in.Failed())
            return false;
        in.Seek(position);
        auto comment = std::make_unique<XMLComment>();
        if (!comment->Parse(in))
            return false;
        children.push_back(std::move(comment));
    }
}

const char* XMLFile::GetAttribute(const XMLTag* tag, const char* name)
{
    if (!tag || !name)
        return nullptr;
    // The first match in any case wins. An empty value gives an empty string, not null; the
    // pointer belongs to the attribute and lasts only while that value is unchanged.
    for (const XMLAttribute& attribute : tag->attributes)
        if (EqualNoCase(attribute.name, name))
            return attribute.value ? attribute.value->c_str() : nullptr;
    return nullptr;
}
