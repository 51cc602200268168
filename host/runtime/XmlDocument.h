// XmlDocument: the host's wrapper over one XML DOM document (pugixml, with
// XPath 1.0). Nodes are plain handles into the document, valid until it is
// closed. Every text an operation returns belongs to the document's
// TextOwner; the text getters answer an empty text rather than null.
#pragma once

#include "host/runtime/Text.h"

#include <pugixml.hpp>

#include <cstdint>

namespace waymark {

using XmlNode = pugi::xml_node;           // null when none
using XmlAttributeNode = pugi::xml_attribute;

struct XmlDocument {
    bool loaded = false;
    uint16_t state = 0;
    TextOwner* texts = nullptr;
    pugi::xml_document* dom = nullptr;
    XmlNode root;
};

XmlDocument* XmlNew(); // opened
void XmlDelete(XmlDocument* doc);
bool XmlOpen(XmlDocument* doc);
void XmlClose(XmlDocument* doc);
// True when the document loaded and has a root element; refused while a
// document is loaded.
bool XmlLoadFile(XmlDocument* doc, const char* path);
bool XmlLoadText(XmlDocument* doc, const char* text);
// The first node matching the XPath; null when none, when the XPath is not
// valid or when nothing is loaded.
XmlNode XmlSelectNode(XmlDocument* doc, const char* xpath);
// True and the node's trimmed text when a node matched.
bool XmlSelectText(XmlDocument* doc, const char* xpath, const char** text);
// Elements only; null at the end.
XmlNode XmlFirstChild(XmlNode node, XmlDocument* doc);
XmlNode XmlNextSibling(XmlNode node, XmlDocument* doc);
// The node's text (an element's text content, an attribute's value),
// trimmed when asked; never null.
const char* XmlNodeText(XmlNode node, XmlDocument* doc, bool trim);
const char* XmlNodeName(XmlNode node, XmlDocument* doc);
XmlAttributeNode XmlAttribute(XmlDocument* doc, XmlNode element, const char* name);
// True and the value; false and an empty text when the attribute is missing.
bool XmlAttributeText(const char* name, XmlDocument* doc, XmlNode element, const char** text, bool trim);
// The attribute "name" of the first "//ActiveSetting"; an empty text when none.
const char* XmlActiveSetting(XmlDocument* doc);
// Nodes are plain handles: there is nothing to release.
inline void XmlReleaseNode(XmlNode, XmlDocument*) {}

} // namespace waymark
