// The framework's small XML reader, used for the context-menu files: it
// reads a file byte by byte from an open handle into a tree of items and can
// write such a tree back. Its grammar is small: elements, empty elements,
// attributes, one information tag (the declaration), comments and text.
// Entities, character references, CDATA and encodings are not decoded: bytes
// are taken as they stand, and nothing is escaped on writing.
//
// Callers walk the tree through the public fields: an item's kind, a tag's
// name and attributes, an element's children.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/HxCore.h"

enum XMLItemKind : int32_t {
    XML_CONTENT = 0, // text between tags
    XML_COMMENT = 1,
    XML_TAG = 2,     // an empty element, "<name .../>"
    XML_INFOTAG = 3, // "<?name ...?>"
    XML_OPENTAG = 4, // an element with children and an end tag; also the document
};

// The state of one parse: the open file and how deep the elements nest. Any
// read that meets the end of the file fails the whole parse at once: a
// document is complete only when its root's end tag is its last byte read,
// so no other reading of the bytes could still succeed.
class HXCORE_EXPORT XMLInput {
public:
    explicit XMLInput(std::FILE* file) : file_(file) {}

    // The next byte, or EOF (the parse has then failed).
    int Get();
    int Peek();
    void SkipWhitespace();
    int64_t Tell() const;
    void Seek(int64_t position);

    bool Failed() const { return failed_; }
    void Fail() { failed_ = true; }

    // Elements nested deeper than this fail the parse.
    static constexpr int kMaxDepth = 1024;
    int depth = 0;

private:
    std::FILE* file_;
    bool failed_ = false;
};

class HXCORE_EXPORT XMLItem {
public:
    explicit XMLItem(XMLItemKind k) : kind(k) {}
    XMLItem(const XMLItem&) = delete;
    XMLItem& operator=(const XMLItem&) = delete;
    virtual ~XMLItem() = default;

    // Writes the item to an open file.
    virtual void Write(std::FILE* file) const = 0;
    // Reads the item from the input; true on success. A failed parse leaves
    // the position wherever it stopped: the caller goes back.
    virtual bool Parse(XMLInput& in) = 0;

    XMLItemKind kind;
};

class HXCORE_EXPORT XMLContent : public XMLItem {
public:
    XMLContent() : XMLItem(XML_CONTENT) {}
    void Write(std::FILE* file) const override;
    bool Parse(XMLInput& in) override;

    std::string text;
};

class HXCORE_EXPORT XMLComment : public XMLItem {
public:
    XMLComment() : XMLItem(XML_COMMENT) {}
    void Write(std::FILE* file) const override;
    bool Parse(XMLInput& in) override;

    std::string text;
};

struct XMLAttribute {
    std::string name;
    // None for an attribute written without "=".
    std::optional<std::string> value;
};

class HXCORE_EXPORT XMLTag : public XMLItem {
public:
    XMLTag() : XMLItem(XML_TAG) {}
    void Write(std::FILE* file) const override;
    bool Parse(XMLInput& in) override;

    std::string name;
    std::vector<XMLAttribute> attributes;

protected:
    explicit XMLTag(XMLItemKind k) : XMLItem(k) {}
    // Reads the name and the attributes that follow "<" (or "<?"), dropping
    // the ones held before, and returns the byte that ends them; a negative
    // value when there is no name or the input failed.
    int ReadHead(XMLInput& in);
    // The name and the attributes as written in a start tag.
    void WriteHead(std::FILE* file) const;
};

class HXCORE_EXPORT XMLInfoTag : public XMLTag {
public:
    XMLInfoTag() : XMLTag(XML_INFOTAG) {}
    void Write(std::FILE* file) const override;
    bool Parse(XMLInput& in) override;
};

class HXCORE_EXPORT XMLOpenTag : public XMLTag {
public:
    XMLOpenTag() : XMLTag(XML_OPENTAG) {}
    // The children go last first.
    ~XMLOpenTag() override;
    void Write(std::FILE* file) const override;
    bool Parse(XMLInput& in) override;

    // In document order.
    std::vector<std::unique_ptr<XMLItem>> children;

protected:
    void DeleteChildren();
};

class HXCORE_EXPORT XMLFile : public XMLOpenTag {
public:
    // An empty document with the declaration <?xml version="1.0"?>.
    XMLFile();

    // Parses the file into this document; false when it cannot be opened or
    // does not parse (the tree may then hold what was read).
    bool LoadFile(const char* name);
    // The declaration, then every child.
    void Write(std::FILE* file) const override;
    // The declaration when there is one, then the comments before the root
    // and the root, which ends the reading.
    bool Parse(XMLInput& in) override;

    // The value of the tag's first attribute of that name regardless of
    // case; null when there is none or it has no value.
    static const char* GetAttribute(const XMLTag* tag, const char* name);

    XMLInfoTag info;

private:
    void SetDefaultDeclaration();
};
