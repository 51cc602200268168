// XmlDom: the demo plug-in's wrapper over one XML document (pugixml), used
// for the picture layout file, the guide-line files and the pictures'
// "INFORMATION" answer. A new document holds the XML declaration (version
// 1.0, UTF-8); loading keeps whitespace between elements as text nodes.
// Documents come from files or from http(s) URLs, fetched with a GET that
// follows redirects only to http and https, reads at most 16 MiB and gives
// up after 30 s, so that a silent server cannot stop the 3D thread for good.
//
// Texts in and out are UTF-8; an empty text stands for "none". Nodes are
// pugixml handles (false when null), valid as long as the document that
// holds them: a load, an HTTP GET and ReleaseDocument end the old ones.
// Nodes are built with pugixml's own operations (append_child, text, ...);
// CreateElement makes an element outside the document, and AppendRoot puts
// a copy of it into the document and answers that copy.
#pragma once

#include <pugixml.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace hxdemo {

class XmlDom {
public:
    using Node = pugi::xml_node;

    // The result word of a document operation that failed.
    static constexpr int32_t kFailed = static_cast<int32_t>(0x80004005u);
    // The whole GET, redirects included.
    static constexpr int32_t kHttpSeconds = 30;
    static constexpr int32_t kMaxRedirects = 5;

    XmlDom();
    ~XmlDom();
    XmlDom(const XmlDom&) = delete;
    XmlDom& operator=(const XmlDom&) = delete;

    // Without a document every document operation answers null, false or 0.
    void ReleaseDocument();
    bool HasDocument() const { return document_ != nullptr; }

    // A new element outside the document; null for a name XML does not allow.
    Node CreateElement(const char* name);
    // Replaces the document with the file or the answer to an http(s) URL
    // (status 200 only); the root element, or null, leaving the document
    // empty, when nothing could be read.
    Node LoadFile(const char* path_or_url);
    // The element (a copy when it is not the document's own) as the
    // document's root; null when the document has a root already.
    Node AppendRoot(Node element);
    // Writes the document in UTF-8 without whitespace between elements,
    // replacing the file; the result word tells whether it worked.
    void Save(const char* path);
    // True when a GET of the URL answered 200 with an XML document, which
    // then replaces this one; else false with the document unchanged. The
    // status is kept either way (0 when no answer came). A GET on another
    // thread may be given a flag that ends it early, failing.
    bool HttpGet(const char* url, const std::atomic<bool>* cancel = nullptr);

    Node GetRoot() const;
    static Node ToElement(Node node);
    // The node's XML text; empty for none.
    static std::string GetXml(Node node);
    static void SetAttribute(Node element, const char* name, const char* value);
    // Replaces the node's content by the text.
    static void SetText(Node node, const char* text);
    // Child nodes of every kind (text, comments and processing
    // instructions included).
    static int32_t ChildCount(Node node);
    // The child at the index (every kind counted) when it is an element.
    static Node ChildElement(Node node, int32_t index);
    // The first child of that name (case-sensitive) when it is an element.
    static Node FindChild(Node node, const char* name);
    // The text content of the first child of that name; empty for none.
    static std::string ChildText(Node node, const char* name);
    // Empty when the attribute is missing or empty.
    static std::string AttributeText(Node element, const char* name);

    // 0 when the last document operation worked, else kFailed.
    int32_t GetResult() const { return result_; }
    // The HTTP status of the last GET.
    int32_t GetStatus() const { return status_; }

private:
    // True and the answer's bytes for status 200.
    bool Fetch(const char* url, std::string& body, const std::atomic<bool>* cancel = nullptr);
    bool Parse(const std::string& bytes, pugi::xml_document& into) const;
    bool Fail()
    {
        result_ = kFailed;
        return false;
    }

    int32_t result_ = 0;
    int32_t status_ = 0;
    std::unique_ptr<pugi::xml_document> document_;
    // Elements made by CreateElement, outside the document.
    pugi::xml_document loose_;
};

} // namespace hxdemo
