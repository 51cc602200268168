// Browse trees: path lookup, names, the node cache and the tree's lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/BrowseInfo.h"
#include "core/object/DProperty.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoNamed.h"

// A named object with one property and child objects, browsed as a folder.
ZEPH_CLASS_DESC(BrowseFolder)
class BrowseFolder : public XoNamed {
    ZEPH_DECLARE_CLASS(BrowseFolder)

    explicit BrowseFolder(const char* name = nullptr) : XoNamed(name) {}

    // The children own the new folder; the returned pointer is borrowed. It stays valid while the
    // vector grows, because only the smart pointers move, not the folders.
    BrowseFolder* Add(const char* name)
    {
        children.emplace_back(new BrowseFolder(name));
        return children.back().get();
    }

    XoBrowseInfo* CreateBrowseInfo(XoBrowseInfo* parent, int32_t flags) override;

    void DoAddProperties() override
    {
        XoNamed::DoAddProperties();
        // Bound to the member itself, so a test can tell whose property it found by comparing
        // addresses.
        AddProperty("Speed")->_Set(speed);
    }

    int speed = 0;
    std::vector<StrongPtr<BrowseFolder>> children;
};
ZEPH_IMPLEMENT_CLASS(BrowseFolder, XoNamed, "Browse test folder", "zeph Test")

ZEPH_CLASS_DESC(BrowseFolderInfo)
class BrowseFolderInfo : public XoBrowseInfo {
    ZEPH_DECLARE_CLASS(BrowseFolderInfo)

    explicit BrowseFolderInfo(BrowseFolder* folder = nullptr, XoBrowseInfo* parent = nullptr)
        : XoBrowseInfo(folder, parent), folder_(folder)
    {
    }

    // Asking for the count also declares the folder's properties. GetPropertyNo reads the list as
    // it stands, so the count has to be asked first.
    int32_t GetPropertyCount() override { return folder_ ? folder_->CreateProperties() : 0; }
    DProperty* GetPropertyNo(int32_t i) override { return folder_ ? folder_->GetPropertyNo(i) : nullptr; }
    int32_t GetSubdirCount() override { return folder_ ? static_cast<int32_t>(folder_->children.size()) : 0; }
    // The child's index doubles as the node's id, which is part of what the cache looks up. The
    // index is not checked here and must be below GetSubdirCount.
    XoBrowseInfo* GetSubdirNo(int32_t i) override { return CreateSubdir(folder_->children[i], i); }
    // The static form accepts a null folder and then yields "NULL".
    zephTypes::String GetMyName() const override { return XoNamed::GetName(folder_); }

    using XoBrowseInfo::CreateSubdir;

private:
    BrowseFolder* folder_; // kept alive by the node's object reference
};
ZEPH_IMPLEMENT_CLASS(BrowseFolderInfo, XoBrowseInfo, "Browse test folder info", "zeph Test")

XoBrowseInfo* BrowseFolder::CreateBrowseInfo(XoBrowseInfo* parent, int32_t)
{
    // The node is returned without a reference held here; the caller has to take one, as the
    // fixture does by storing it in a StrongPtr.
    return new BrowseFolderInfo(this, parent);
}

namespace {

// top (root) -> a -> b -> c, plus top -> x and a -> b2.
class BrowseTree : public ::testing::Test {
protected:
    BrowseTree()
    {
        // The order matters: "a" becomes child 0 of the top folder and "x" child 1, and the cache
        // test asks for node 0 expecting "a".
        a = top->Add("a");
        b = a->Add("b");
        c = b->Add("c");
        x = top->Add("x");
        a->Add("b2");
        root = top->CreateBrowseInfo(nullptr, 0);
    }

    XoBrowseInfo* Node(const char* path) { return root->FindSubdir(path); }

    StrongPtr<BrowseFolder> top = new BrowseFolder("top");
    BrowseFolder* a;
    BrowseFolder* b;
    BrowseFolder* c;
    BrowseFolder* x;
    // Declared last and so destroyed first: the nodes let go of the folders before the top folder
    // itself is released.
    StrongPtr<XoBrowseInfo> root;
};

TEST_F(BrowseTree, PathsResolveFromTheRightNode)
{
    // These nodes are looked up once and then compared by address with later results, which works
    // because a repeated lookup returns the cached node.
    XoBrowseInfo* na = Node("a");
    XoBrowseInfo* nb = Node("a/b");
    XoBrowseInfo* nc = Node("a/b/c");
    ASSERT_NE(na, nullptr);
    ASSERT_NE(nb, nullptr);
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(na->GetObject(), a);
    EXPECT_EQ(nb->GetObject(), b);
    EXPECT_EQ(nc->GetObject(), c);

    // The rows cover both slash kinds, doubled and trailing slashes, spaces around the path, and
    // letter case. A leading slash restarts at the root, and ".." at the root stays there, so
    // "../.." from the root is the root again.
    const struct {
        const char* from;
        const char* path;
        XoBrowseInfo* expected;
    } cases[] = {
        {"", "", root},
        {"", ".", root},
        {"", "./", root},
        {"", "/", root},
        {"", "..", root},
        {"", "../..", root},
        {"", "a\\b//c/", nc},
        {"", "  A/B/C  ", nc},
        {"", "/a/b", nb},
        {"", "a/./b", nb},
        {"", "a/../a/b/", nb},
        {"", "x", Node("x")},
        {"", "a/b2", Node("a/b2")},
        {"", "a/missing", nullptr},
        {"", "a/b/c/d", nullptr},
        {"", "b", nullptr},
        {"a/b/c", "", nc},
        {"a/b/c", ".", nc},
        {"a/b/c", "..", nb},
        {"a/b/c", "../..", na},
        {"a/b/c", "..\\..\\b", nb},
        {"a/b/c", "/", root},
        {"a/b/c", "/x", Node("x")},
        {"a", "b/c", nc},
        {"a", "./b", nb},
    };
    for (const auto& t : cases) {
        // An empty start path yields the root itself.
        XoBrowseInfo* from = Node(t.from);
        ASSERT_NE(from, nullptr) << t.from;
        EXPECT_EQ(from->FindSubdir(t.path), t.expected) << "'" << t.path << "' from '" << t.from << "'";
    }
}

TEST_F(BrowseTree, PropertiesAreFoundThroughTheirNode)
{
    // The last segment names the property and the ones before it lead to the node: "../Speed" from
    // a/b climbs to a and finds a's Speed. With "a/" no name is left after the slash, so nothing
    // is found.
    const struct {
        const char* from;
        const char* path;
        BrowseFolder* owner; // null: not found
    } cases[] = {
        {"", "a/b/Speed", b},
        {"", "/a/b/speed", b},
        {"", "a\\b//Speed", b},
        {"", "Speed", top},
        {"a/b", "Speed", b},
        {"a/b", " SPEED ", b},
        {"a/b", "../Speed", a},
        {"a/b", "./Speed", b},
        // A path that starts at the root names the root's property, not the
        // one of the node the lookup starts from.
        {"a/b", "/Speed", top},
        {"a/b", "/x/Speed", x},
        {"", "a/b/Nothing", nullptr},
        {"", "a/none/Speed", nullptr},
        {"", "a/", nullptr},
    };
    for (const auto& t : cases) {
        DProperty* p = Node(t.from)->FindProperty(t.path);
        if (!t.owner) {
            EXPECT_EQ(p, nullptr) << t.path;
            continue;
        }
        ASSERT_NE(p, nullptr) << "'" << t.path << "' from '" << t.from << "'";
        // Each folder has a property of the same name, so only the address of the bound member
        // proves that the right node was reached.
        EXPECT_EQ(p->GetPointer(), &t.owner->speed) << t.path;
    }
}

TEST_F(BrowseTree, NamesAndFullPaths)
{
    EXPECT_STREQ(root->GetFullPath().c_str(), "/");
    EXPECT_STREQ(Node("a/b/c")->GetFullPath().c_str(), "/a/b/c/");
    EXPECT_EQ(Node("a/b")->GetRoot(), root);

    XoBrowseInfo* nx = Node("x");
    // A name set on the node replaces the one taken from its object, both in the full path and in
    // lookups; the old name stops matching. Null brings the object's name back.
    nx->SetName("Renamed");
    EXPECT_STREQ(nx->GetFullPath().c_str(), "/Renamed/");
    EXPECT_EQ(root->FindSubdir("renamed"), nx);
    EXPECT_EQ(root->FindSubdir("x"), nullptr);
    nx->SetName(nullptr);
    EXPECT_STREQ(nx->GetName().c_str(), "x");

    // A node name is cut to 255 characters: of 300 given, 255 remain.
    nx->SetName(std::string(300, 'n').c_str());
    EXPECT_EQ(nx->GetName().Length(), 255);
}

TEST_F(BrowseTree, TheSameObjectParentAndIdGiveTheSameCachedNode)
{
    auto* info = static_cast<BrowseFolderInfo*>(root.get());
    XoBrowseInfo* na = Node("a");
    // Asking by index and creating by object and id meet in the same cache entry, since
    // GetSubdirNo(0) passes folder a with id 0.
    EXPECT_EQ(info->GetSubdirNo(0), na);
    EXPECT_EQ(info->CreateSubdir(a, 0), na);
    EXPECT_EQ(na->GetSubdirID(), 0);

    // The id is part of the key, so the same object under the same parent gets a second node for
    // id 7.
    XoBrowseInfo* other_id = info->CreateSubdir(a, 7);
    ASSERT_NE(other_id, nullptr);
    EXPECT_NE(other_id, na);
    EXPECT_EQ(other_id->GetSubdirID(), 7);

    // The explicit-parent form still caches in the root of the caller.
    XoBrowseInfo* under_a = info->CreateSubdir(na, c, 3);
    ASSERT_NE(under_a, nullptr);
    EXPECT_EQ(under_a->GetParent(), na);
    EXPECT_EQ(info->CreateSubdir(na, c, 3), under_a);
    // Calling through na makes na the implied parent, which matches the entry made above with na
    // given explicitly.
    EXPECT_EQ(static_cast<BrowseFolderInfo*>(na)->CreateSubdir(c, 3), under_a);

    EXPECT_EQ(info->CreateSubdir(nullptr, 1), nullptr);
    // A null object gives no node, and neither does an object of the plain base class.
    StrongPtr<XoAggregated> plain = new XoAggregated;
    EXPECT_EQ(info->CreateSubdir(plain, 1), nullptr);
}

TEST(XoBrowseInfo, BaseNodeListsNothingAndIsNamedByItsObject)
{
    StrongPtr<XoBrowseInfo> empty = new XoBrowseInfo;
    EXPECT_STREQ(empty->GetName().c_str(), "NULL");
    EXPECT_STREQ(empty->GetFullPath().c_str(), "/");
    EXPECT_EQ(empty->GetRoot(), empty);

    StrongPtr<XoAggregated> object = new BrowseFolder("named");
    StrongPtr<XoBrowseInfo> node = new XoBrowseInfo(object);
    // The base node goes by the object's class, not by its own name "named", because it knows only
    // the aggregated level.
    EXPECT_STREQ(node->GetMyName().c_str(), "BrowseFolder");
    EXPECT_EQ(node->GetPropertyCount(), 0);
    EXPECT_EQ(node->GetSubdirCount(), 0);
    // The folder does have a Speed property, but the base node lists none, so the lookup must
    // fail.
    EXPECT_EQ(node->FindProperty("Speed"), nullptr);
    EXPECT_EQ(node->FindProperty("Name"), nullptr);
    EXPECT_EQ(node->FindSubdir("a"), nullptr);
    EXPECT_EQ(node->FindSubdir("."), node);

    EXPECT_STREQ(XoBrowseInfo::_CD.GetDesc().c_str(), "Browse info");
    EXPECT_STREQ(XoBrowseInfo::_CD.GetProductName(), "zephCore");
}

TEST(XoBrowseInfo, ReleasingTheRootFreesTheWholeTree)
{
    StrongPtr<BrowseFolder> top = new BrowseFolder("top");
    BrowseFolder* a = top->Add("a");
    BrowseFolder* b = a->Add("b");

    // Declared outside the block so that it outlives the root taken inside it.
    StrongPtr<XoBrowseInfo> kept;
    {
        StrongPtr<XoBrowseInfo> root = top->CreateBrowseInfo(nullptr, 0);
        ASSERT_NE(root->FindSubdir("a/b"), nullptr);
        EXPECT_EQ(a->GetRefCount(), 2); // the test's folder and its node
        EXPECT_EQ(b->GetRefCount(), 2);
        kept = root->FindSubdir("a");
    }
    // The cache let go of b's node; a's node lives on by itself, without a
    // parent.
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(top->GetRefCount(), 1);
    ASSERT_NE(kept, nullptr);
    // The surviving node must have its parent cleared, as the root is gone by now; a stale pointer
    // would break GetFullPath and the ".." lookup below. Without a parent it acts as a root.
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_STREQ(kept->GetFullPath().c_str(), "/");
    EXPECT_EQ(kept->FindSubdir(".."), kept);
}

} // namespace
