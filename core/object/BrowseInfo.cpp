/*
 * Resolves slash-separated paths in a tree of nodes, one element per call, with each node handing
 * the rest of the path to the next. Derived classes supply the children and properties through the
 * virtual listings, and usually obtain child nodes from CreateSubdir. That method keeps the nodes
 * it makes in the root's list, which owns them until the root is destroyed, while links to parents
 * are weak.
 */
#include "core/object/BrowseInfo.h"

#include <strings.h>

#include <cstring>

#include "core/object/DProperty.h"

using zephTypes::String;

ZEPH_IMPLEMENT_CLASS(XoBrowseInfo, XoAggregated, "Browse info", "zephCore")

namespace {

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

} // namespace

XoBrowseInfo::XoBrowseInfo(XoAggregated* object, XoBrowseInfo* parent) : parent_(parent), object_(object) {}

XoBrowseInfo::~XoBrowseInfo()
{
    // The cached nodes go first, while this node still has its object and parent.
    nodes_.RemoveAll();
    object_ = nullptr;
    parent_ = nullptr;
}

int32_t XoBrowseInfo::GetPropertyCount() { return 0; }
DProperty* XoBrowseInfo::GetPropertyNo(int32_t) { return nullptr; }
int32_t XoBrowseInfo::GetSubdirCount() { return 0; }
XoBrowseInfo* XoBrowseInfo::GetSubdirNo(int32_t) { return nullptr; }

String XoBrowseInfo::GetMyName() const
{
    if (!object_)
        return String("NULL");
    return object_->GetCD()->GetName();
}

// A node whose parent link is empty counts as the root.
XoBrowseInfo* XoBrowseInfo::GetRoot()
{
    XoBrowseInfo* node = this;
    while (XoBrowseInfo* up = node->GetParent())
        node = up;
    return node;
}

void XoBrowseInfo::SetName(const char* name) { name_ = name ? name : ""; }

// Setting a null or empty name therefore brings the default name back.
String XoBrowseInfo::GetName() const { return name_.IsEmpty() ? GetMyName() : name_; }

String XoBrowseInfo::GetFullPath() const
{
    const XoBrowseInfo* parent = GetParent();
    if (!parent)
        return String("/");
    return parent->GetFullPath() + GetName().c_str() + "/";
}

XoBrowseInfo* XoBrowseInfo::CreateSubdir(XoAggregated* object, int32_t id) { return CreateSubdir(this, object, id); }

XoBrowseInfo* XoBrowseInfo::CreateSubdir(XoBrowseInfo* parent, XoAggregated* object, int32_t id)
{
    XoBrowseInfo* root = GetRoot();
    // Object, parent and id together identify a node, so asking again returns the same one.
    for (int32_t i = 0; i < root->nodes_.Count(); ++i) {
        XoBrowseInfo* node = root->nodes_[i];
        if (node->GetObject() == object && node->GetParent() == parent && node->GetSubdirID() == id)
            return node;
    }
    if (!object)
        return nullptr;
    XoBrowseInfo* node = object->CreateBrowseInfo(parent, id);
    if (!node)
        return nullptr;
    // Set before the node is cached, because the search above compares the id.
    node->SetSubdirID(id);
    root->nodes_.Add(node);
    return node;
}

XoBrowseInfo* XoBrowseInfo::FindSubdir(const char* path)
{
    String p(path); // keeps at most 255 characters
    p.Trim();
    if (p.IsEmpty())
        return this;
    for (char* c = p.Buffer(); *c; ++c)
        if (*c == '\\')
            *c = '/';
    // Repeated until nothing is replaced, since one pass over a longer run of slashes may leave a
    // pair.
    while (p.Replace("//", "/") > 0) {
    }

    const char* text = p.c_str();
    if (text[0] == '/')
        return GetRoot()->FindSubdir(text + 1);

    int length = p.Length();
    while (length > 0 && p.Buffer()[length - 1] == '/')
        p.Buffer()[--length] = 0;

    // Only one dot is dropped, and the parent reads the other as ".": "../b" becomes "./b" there,
    // then "b". At the root, ".." stays at the root.
    if (std::strncmp(text, "..", 2) == 0) {
        XoBrowseInfo* parent = GetParent();
        return (parent ? parent : this)->FindSubdir(text + 1);
    }
    if (std::strncmp(text, "./", 2) == 0)
        return FindSubdir(text + 2);
    if (text[0] == '.')
        return FindSubdir(text + 1);

    const char* slash = std::strchr(text, '/');
    String first(text);
    if (slash)
        first.Cut(static_cast<int>(slash - text));
    const char* rest = slash ? slash + 1 : "";

    const int32_t count = GetSubdirCount();
    for (int32_t i = 0; i < count; ++i) {
        XoBrowseInfo* node = GetSubdirNo(i);
        // The first match decides: if the rest is not found below it, later siblings of the same
        // name are not tried.
        if (node && SameName(node->GetName().c_str(), first.c_str()))
            return *rest ? node->FindSubdir(rest) : node;
    }
    return nullptr;
}

DProperty* XoBrowseInfo::FindProperty(const char* path)
{
    String p(path);
    // Splits at the last slash: "a/b/Speed" looks up node "a/b", then "Speed" in it. The node path
    // is cut in a copy, so the text after the slash stays intact.
    if (const char* slash = std::strrchr(p.c_str(), '/')) {
        String where(p);
        // A path whose only "/" leads names a property of the root.
        where.Cut(slash == p.c_str() ? 1 : static_cast<int>(slash - p.c_str()));
        XoBrowseInfo* node = FindSubdir(where.c_str());
        return node ? node->FindProperty(slash + 1) : nullptr;
    }
    p.Trim();
    const int32_t count = GetPropertyCount();
    for (int32_t i = 0; i < count; ++i) {
        DProperty* property = GetPropertyNo(i);
        if (property && SameName(property->GetName().c_str(), p.c_str()))
            return property;
    }
    return nullptr;
}
