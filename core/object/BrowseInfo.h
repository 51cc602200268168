// Browse trees: a directory-like view over objects. Each node stands for one
// aggregated object, lists properties and sub-directories, and is found by a
// slash-separated path such as /a/b/Speed. Objects make their nodes in
// XoAggregated::CreateBrowseInfo; derived node classes supply the listings,
// this base the tree, the names, the path lookup and the node cache.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoAggregated.h"
#include "core/types/String.h"

class DProperty;

ZEPH_CLASS_DESC(XoBrowseInfo)

class ZEPH_EXPORT XoBrowseInfo : public XoAggregated {
    ZEPH_DECLARE_CLASS(XoBrowseInfo)

    explicit XoBrowseInfo(XoAggregated* object = nullptr, XoBrowseInfo* parent = nullptr);
    XoBrowseInfo(const XoBrowseInfo&) = delete;
    XoBrowseInfo& operator=(const XoBrowseInfo&) = delete;
    ~XoBrowseInfo() override;

    // The listings; the base lists nothing.
    virtual int32_t GetPropertyCount();
    virtual DProperty* GetPropertyNo(int32_t index);
    virtual int32_t GetSubdirCount();
    virtual XoBrowseInfo* GetSubdirNo(int32_t index);
    // The name a node has without an explicit one: the class name of its
    // object, "NULL" without an object.
    virtual zephTypes::String GetMyName() const;

    XoAggregated* GetObject() const { return object_.get(); }
    XoBrowseInfo* GetParent() const { return parent_.get(); }
    XoBrowseInfo* GetRoot();
    int32_t GetSubdirID() const { return subdir_id_; }
    void SetSubdirID(int32_t id) { subdir_id_ = id; }

    // At most 255 characters; null empties the name.
    void SetName(const char* name);
    zephTypes::String GetName() const;
    // "/" for the root, "/a/b/" for a node b below a below the root.
    zephTypes::String GetFullPath() const;

    // "\" and "/" both separate, "." is this node, ".." its parent, and a
    // leading "/" starts at the root. Null when a name is not found.
    XoBrowseInfo* FindSubdir(const char* path);
    // The property named by the last element, in the node the path before
    // it names.
    DProperty* FindProperty(const char* path);

protected:
    // The node of `object` below this node (or below `parent`) with the id;
    // made by the object on first use and kept in the root's node cache.
    XoBrowseInfo* CreateSubdir(XoAggregated* object, int32_t id);
    XoBrowseInfo* CreateSubdir(XoBrowseInfo* parent, XoAggregated* object, int32_t id);

private:
    // The root's cache holds every node of the tree, so a counted link from
    // a node to its parent would keep the root alive for ever: the link is
    // weak, and is cleared when the parent goes.
    SafePtr<XoBrowseInfo> parent_;
    StrongPtr<XoAggregated> object_;
    zephTypes::String name_;
    int32_t subdir_id_ = 0;
    ArrayStrong<XoBrowseInfo> nodes_{16};
};
