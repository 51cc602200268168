/*
 * Wraps a pugixml document in a small open, load, query and close cycle. XmlOpen allocates the DOM
 * and its TextOwner, one successful load fills the DOM, and the query functions then walk it
 * through handles. IsOpen guards the loads and queries, so a null or closed document yields false,
 * a null node or an empty text. Text going out to callers passes through Keep, which copies it
 * into the TextOwner, so XmlClose ends the life of both nodes and texts.
 */
#include "host/runtime/XmlDocument.h"

#include "platform/PathResolve.h"

#include <string>

namespace waymark {
namespace {

bool IsOpen(const XmlDocument* doc)
{
    return doc && doc->state == kStateOpen && doc->dom;
}

// The copy is made through c_str(), so it ends at the first NUL. A null from the text functions
// becomes a literal "", which is why callers can use the result unchecked and must not free it.
const char* Keep(XmlDocument* doc, const std::string& text, bool trim)
{
    const char* kept = trim ? TextTrim(doc->texts, text.c_str()) : TextDup(doc->texts, text.c_str());
    return kept ? kept : "";
}

// Recurses in document order and skips comments and processing instructions: <a>x<b>y</b>z</a>
// gives "xyz".
void CollectText(const pugi::xml_node& node, std::string& out)
{
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else if (child.type() == pugi::node_element)
            CollectText(child, out);
    }
}

bool TakeRoot(XmlDocument* doc, const pugi::xml_parse_result& result)
{
    if (!result) {
        // Emptying the DOM while loaded is still false lets the caller try another load on the
        // same document.
        doc->dom->reset();
        return false;
    }
    doc->root = doc->dom->document_element();
    if (!doc->root) {
        doc->dom->reset();
        return false;
    }
    doc->loaded = true;
    return true;
}

} // namespace

XmlDocument* XmlNew()
{
    auto* doc = new XmlDocument;
    XmlOpen(doc);
    return doc;
}

void XmlDelete(XmlDocument* doc)
{
    XmlClose(doc);
    delete doc;
}

bool XmlOpen(XmlDocument* doc)
{
    if (!doc)
        return false;
    // Reopening an open document keeps its content; resetting it here would lose the only pointers
    // to the DOM and texts.
    if (doc->state == kStateOpen)
        return true;
    *doc = {};
    doc->dom = new pugi::xml_document;
    doc->texts = TextOwnerNew();
    doc->state = kStateOpen;
    return true;
}

void XmlClose(XmlDocument* doc)
{
    if (!doc || doc->state != kStateOpen)
        return;
    delete doc->dom;
    TextOwnerDelete(doc->texts);
    *doc = {};
    // Set after the reset, which would otherwise overwrite it. XmlOpen accepts this state again.
    doc->state = kStateClosed;
}

bool XmlLoadFile(XmlDocument* doc, const char* path)
{
    if (!IsOpen(doc) || doc->loaded || !path || !*path)
        return false;
    const std::string fsPath = zeph::platform::ResolvePath(path);
    return TakeRoot(doc, doc->dom->load_file(fsPath.c_str()));
}

bool XmlLoadText(XmlDocument* doc, const char* text)
{
    if (!IsOpen(doc) || doc->loaded || !text)
        return false;
    return TakeRoot(doc, doc->dom->load_string(text));
}

XmlNode XmlSelectNode(XmlDocument* doc, const char* xpath)
{
    if (!IsOpen(doc) || !doc->loaded || !xpath)
        return {};
    // pugixml throws on a malformed XPath. A match on an attribute also gives a null node, because
    // node() is empty for it.
    try {
        return doc->dom->select_node(xpath).node();
    } catch (const pugi::xpath_exception&) {
        return {};
    }
}

bool XmlSelectText(XmlDocument* doc, const char* xpath, const char** text)
{
    XmlNode node = XmlSelectNode(doc, xpath);
    if (text)
        *text = node ? XmlNodeText(node, doc, true) : "";
    return static_cast<bool>(node);
}

XmlNode XmlFirstChild(XmlNode node, XmlDocument* doc)
{
    if (!IsOpen(doc) || !node)
        return {};
    XmlNode child = node.first_child();
    while (child && child.type() != pugi::node_element)
        child = child.next_sibling();
    return child;
}

XmlNode XmlNextSibling(XmlNode node, XmlDocument* doc)
{
    if (!IsOpen(doc) || !node)
        return {};
    XmlNode next = node.next_sibling();
    while (next && next.type() != pugi::node_element)
        next = next.next_sibling();
    return next;
}

const char* XmlNodeText(XmlNode node, XmlDocument* doc, bool trim)
{
    if (!IsOpen(doc) || !node)
        return "";
    std::string text;
    if (node.type() == pugi::node_element)
        CollectText(node, text);
    else
        text = node.value();
    return Keep(doc, text, trim);
}

const char* XmlNodeName(XmlNode node, XmlDocument* doc)
{
    if (!IsOpen(doc) || !node)
        return "";
    return Keep(doc, node.name(), false);
}

XmlAttributeNode XmlAttribute(XmlDocument* doc, XmlNode element, const char* name)
{
    if (!IsOpen(doc) || !element || !name)
        return {};
    return element.attribute(name);
}

bool XmlAttributeText(const char* name, XmlDocument* doc, XmlNode element, const char** text, bool trim)
{
    XmlAttributeNode attribute = XmlAttribute(doc, element, name);
    if (text)
        *text = attribute ? Keep(doc, attribute.value(), trim) : "";
    return static_cast<bool>(attribute);
}

const char* XmlActiveSetting(XmlDocument* doc)
{
    const char* name = "";
    // A missing element gives a null node, which XmlAttribute refuses, so name ends up empty
    // without a separate check.
    XmlAttributeText("name", doc, XmlSelectNode(doc, "//ActiveSetting"), &name, false);
    return name;
}

} // namespace waymark
