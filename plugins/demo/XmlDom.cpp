/*
 * Wraps a pugixml document for loading, building, querying and saving XML in UTF-8. New elements
 * are made in a separate holding document and reach the main one by copy, while loads replace the
 * main document's content from a file or web address. Nodes are plain handles into their document,
 * so they must not be used once it is reset, replaced or released. Most queries answer a missing
 * or unsuitable node with an empty handle or text, which lets callers chain them without checks.
 */
#include "plugins/demo/XmlDom.h"

#include <cstring>
#include <sstream>

#include "platform/PathResolve.h"
#include "plugins/download/HttpTransfer.h"

namespace hxdemo {
namespace {

// Whitespace between elements stays as text nodes, comments and processing
// instructions stay too; a document type is kept as a node and never
// followed (no outside entities are read).
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments |
                                 pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype;
// Raw output adds no indentation to the whitespace kept by parsing. The second flag only stops
// pugixml from adding a default declaration; a declaration node in the document is still written.
constexpr unsigned kPrintFlags = pugi::format_raw | pugi::format_no_declaration;

void AddDeclaration(pugi::xml_document& document)
{
    pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
}

// Every byte from 0x80 up passes, so UTF-8 letters are accepted byte by byte without being
// decoded. Callers cast to unsigned char, since a signed char would make those bytes negative.
bool IsNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

// An XML name: what a parser would read back as one.
bool IsXmlName(const char* name)
{
    if (!name || !IsNameStart(static_cast<unsigned char>(*name)))
        return false;
    for (const char* p = name + 1; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!IsNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Joins text and CDATA in document order through all nested elements, leaving out comments and
// processing instructions: "<a>x<!--c--><b>y</b></a>" gives "xy".
void CollectText(const pugi::xml_node& node, std::string& out)
{
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else if (child.type() == pugi::node_element)
            CollectText(child, out);
    }
}

std::string TextContent(const pugi::xml_node& node)
{
    switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi: return node.value();
    default: break;
    }
    std::string out;
    CollectText(node, out);
    return out;
}

} // namespace

XmlDom::XmlDom() : document_(std::make_unique<pugi::xml_document>()) { AddDeclaration(*document_); }

XmlDom::~XmlDom() = default;

// Nodes from the main document end here, while those from CreateElement live in the holding
// document and stay usable.
void XmlDom::ReleaseDocument() { document_.reset(); }

// The element stays in the holding document, so a later load does not touch it. It appears in a
// saved file only after being copied into the main document.
XmlDom::Node XmlDom::CreateElement(const char* name)
{
    if (!document_ || !IsXmlName(name)) {
        Fail();
        return {};
    }
    result_ = 0;
    return loose_.append_child(name);
}

// The old content, with its declaration, is dropped before the source is looked at, so a failed
// load leaves an empty document. A file that parses but has no root element counts as failed too.
XmlDom::Node XmlDom::LoadFile(const char* path_or_url)
{
    if (!document_)
        return {};
    document_->reset();
    result_ = 0;
    const char* source = path_or_url ? path_or_url : "";
    if (zephhttp::IsHttpUrl(source)) {
        std::string body;
        if (!Fetch(source, body) || !Parse(body, *document_)) {
            document_->reset();
            Fail();
        }
    } else if (!*source || zeph::platform::IsDrivePath(source) ||
               !document_->load_file(zeph::platform::ResolvePath(source).c_str(), kParseFlags) ||
               !document_->document_element()) {
        document_->reset();
        Fail();
    }
    return GetRoot();
}

// Accepts one root only. The returned node is the copy: later changes to the element passed in do
// not reach the document.
XmlDom::Node XmlDom::AppendRoot(Node element)
{
    if (!document_ || element.type() != pugi::node_element || document_->document_element()) {
        Fail();
        return {};
    }
    result_ = 0;
    return document_->append_copy(element);
}

void XmlDom::Save(const char* path)
{
    if (!document_ || !path || !*path || zeph::platform::IsDrivePath(path)) {
        Fail();
        return;
    }
    const bool saved = document_->save_file(zeph::platform::ResolvePath(path).c_str(), "", kPrintFlags,
                                            pugi::encoding_utf8);
    result_ = saved ? 0 : kFailed;
}

// Parses into a second document and swaps it in only on success, so unlike LoadFile a failure
// keeps the old content and its nodes.
bool XmlDom::HttpGet(const char* url, const std::atomic<bool>* cancel)
{
    if (!document_)
        return false;
    std::string body;
    auto answer = std::make_unique<pugi::xml_document>();
    if (!Fetch(url ? url : "", body, cancel) || !Parse(body, *answer))
        return Fail();
    document_ = std::move(answer);
    result_ = 0;
    return true;
}

bool XmlDom::Fetch(const char* url, std::string& body, const std::atomic<bool>* cancel)
{
    // Cleared first, so a refused address leaves 0 rather than the status of an earlier request. A
    // status other than 200 is kept, though the fetch fails.
    status_ = 0;
    if (!zephhttp::IsHttpUrl(url))
        return false;
    zephhttp::Request request;
    request.url = url;
    request.max_redirects = kMaxRedirects;
    request.limits.connect_seconds = kHttpSeconds;
    request.limits.total_seconds = kHttpSeconds;
    request.cancel = cancel;
    zephhttp::Answer answer;
    const bool answered = zephhttp::Transfer(request, answer);
    status_ = answer.status;
    if (!answered || answer.status != 200)
        return false;
    body.assign(answer.body.begin(), answer.body.end());
    return true;
}

bool XmlDom::Parse(const std::string& bytes, pugi::xml_document& into) const
{
    // load_buffer works on its own copy of the bytes, so the caller's string may go away
    // afterwards.
    return into.load_buffer(bytes.data(), bytes.size(), kParseFlags) && into.document_element();
}

XmlDom::Node XmlDom::GetRoot() const { return document_ ? document_->document_element() : Node(); }

XmlDom::Node XmlDom::ToElement(Node node) { return node.type() == pugi::node_element ? node : Node(); }

std::string XmlDom::GetXml(Node node)
{
    if (!node)
        return {};
    std::ostringstream out;
    if (node.type() == pugi::node_document) {
        for (const pugi::xml_node& child : node.children())
            child.print(out, "", kPrintFlags, pugi::encoding_utf8);
    } else {
        node.print(out, "", kPrintFlags, pugi::encoding_utf8);
    }
    return out.str();
}

// An existing attribute is overwritten in place, so setting a name twice does not produce it
// twice.
void XmlDom::SetAttribute(Node element, const char* name, const char* value)
{
    if (element.type() != pugi::node_element || !IsXmlName(name))
        return;
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        attribute = element.append_attribute(name);
    attribute.set_value(value ? value : "");
}

void XmlDom::SetText(Node node, const char* text)
{
    const char* value = text ? text : "";
    switch (node.type()) {
    case pugi::node_element:
    case pugi::node_document:
        // All children go, nested elements included, before the new text is added. Empty text adds
        // no node, which leaves the element without children.
        while (node.first_child())
            node.remove_child(node.first_child());
        if (*value)
            node.append_child(pugi::node_pcdata).set_value(value);
        break;
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi: node.set_value(value); break;
    default: break;
    }
}

// Counts nodes of every type, whitespace text included, so the result is the upper limit for
// ChildElement's index and not a number of elements.
int32_t XmlDom::ChildCount(Node node)
{
    int32_t count = 0;
    for (auto it = node.begin(); it != node.end(); ++it)
        ++count;
    return count;
}

// The index runs over the same nodes as ChildCount, and a node that is no element gives an empty
// handle. In "<a> <b/></a>" index 0 is the blank and gives none, index 1 gives b.
XmlDom::Node XmlDom::ChildElement(Node node, int32_t index)
{
    if (index < 0)
        return {};
    for (const pugi::xml_node& child : node.children())
        if (index-- == 0)
            return ToElement(child);
    return {};
}

XmlDom::Node XmlDom::FindChild(Node node, const char* name)
{
    // Text and comment nodes have an empty name, so an empty search name would match them; it is
    // refused first.
    if (!name || !*name)
        return {};
    for (const pugi::xml_node& child : node.children())
        if (std::strcmp(child.name(), name) == 0)
            return ToElement(child);
    return {};
}

// Takes the first child of that name and joins its nested text, so a missing child and an empty
// one both give an empty string.
std::string XmlDom::ChildText(Node node, const char* name)
{
    if (!name || !*name)
        return {};
    for (const pugi::xml_node& child : node.children())
        if (std::strcmp(child.name(), name) == 0)
            return TextContent(child);
    return {};
}

std::string XmlDom::AttributeText(Node element, const char* name)
{
    if (element.type() != pugi::node_element || !name)
        return {};
    // A missing attribute yields pugixml's null attribute, whose value is an empty string, not a
    // null pointer.
    return element.attribute(name).value();
}

} // namespace hxdemo
