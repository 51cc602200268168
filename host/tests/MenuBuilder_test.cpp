/*
 * Checks two structures by building them and reading them back. The first test makes a five-node
 * tree, follows its links and counts destroy callbacks in a counter shared with the callback. The
 * second builds a menu bar with two popups, compares each popup's texts in order, and measures
 * live menus against a count taken before the builder existed.
 */
#include "host/menu/ItemTree.h"
#include "host/menu/MenuBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace waymark {
namespace {

// EXPECT_EQ binds its arguments to const references. Returning the pointer by value gives it a
// temporary to bind to instead of a possibly misaligned member.
TreeNode* Ptr(TreeNode* node)
{
    return node;
}

// Shared by the whole program, so a test sets it to zero right before the call it measures.
int destroyed = 0;
void CountDestroy(ItemTree*, void* item)
{
    ++destroyed;
    EXPECT_NE(item, nullptr);
}

TEST(HostItemTree, ClearCallsTheDestroyCallbackOncePerItem)
{
    ItemTree* tree = TreeNew(8, CountDestroy);
    TreeNode* root = TreeCreateRoot(tree);
    ASSERT_NE(root, nullptr);
    // A tree holds one root; the refused second one does not enter the count checked below.
    EXPECT_EQ(TreeCreateRoot(tree), nullptr);
    TreeNode* a = TreeAppendChild(tree, root);
    TreeNode* c = TreeAppendChild(tree, root);
    // Made after c but linked between a and c, so both neighbours' links must change: the order
    // becomes a, b, c.
    TreeNode* b = TreeInsertAfter(tree, a);
    TreeNode* a1 = TreeAppendChild(tree, a);
    ASSERT_TRUE(a && b && c && a1);
    // Packed records: members are read by value, never bound to a reference.
    EXPECT_EQ(Ptr(root->firstChild), a);
    EXPECT_EQ(Ptr(a->next), b);
    EXPECT_EQ(Ptr(b->next), c);
    EXPECT_EQ(Ptr(c->previous), b);
    EXPECT_EQ(Ptr(a1->parent), a);
    // The root, a, b, c and a1.
    EXPECT_EQ(tree->count, 5u);

    // Refusals: the root has no siblings, a node of another tree is unknown.
    EXPECT_EQ(TreeInsertAfter(tree, root), nullptr);
    TreeNode stranger{};
    EXPECT_EQ(TreeAppendChild(tree, &stranger), nullptr);
    EXPECT_EQ(TreeInsertAfter(tree, &stranger), nullptr);

    destroyed = 0;
    TreeClear(tree);
    EXPECT_EQ(destroyed, 5);
    EXPECT_EQ(tree->count, 0u);
    EXPECT_EQ(tree->root, nullptr);
    TreeDestroy(tree);
    // The tree was already empty, so destroying it calls back for nothing and the counter stays at
    // 5.
    EXPECT_EQ(destroyed, 5);
}

std::vector<std::string> Texts(MenuHandle menu)
{
    std::vector<std::string> texts;
    for (const MenuEntry& entry : MenuEntries(menu))
        texts.push_back(entry.separator ? "---" : entry.text);
    return texts;
}

TEST(HostMenuBuilder, BuildsPopupsAndRefusesASecondSubmenu)
{
    // Only the difference from this count is compared, so menus left by other tests do not matter.
    const size_t liveBefore = MenuLiveCount();
    MenuBuilder* builder = MenuBuilderNew();
    MenuItem* file = MenuAddSubmenu(builder, nullptr, 100, "File");
    ASSERT_NE(file, nullptr);
    // A null parent means the bar, which the first call already made. Further bar entries go in
    // through MenuInsertItem after an existing item, as Edit does below.
    EXPECT_EQ(MenuAddSubmenu(builder, nullptr, 200, "Edit"), nullptr);

    MenuItem* open = MenuAddSubmenu(builder, file, 101, "Open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(MenuAddSubmenu(builder, file, 102, "Again"), nullptr);
    MenuItem* close = MenuInsertItem(builder, open, 103, "Close");
    MenuItem* edit = MenuInsertItem(builder, file, 200, "Edit");
    ASSERT_TRUE(close && edit);
    ASSERT_NE(MenuAddSubmenu(builder, edit, 201, "Undo"), nullptr);

    const MenuHandle top = MenuBuilderTop(builder);
    EXPECT_EQ(Texts(top), (std::vector<std::string>{"File", "Edit"}));
    // These entries are a copy, but Texts asks for a popup's entries afresh through its handle, so
    // bar[0] still shows later insertions.
    const std::vector<MenuEntry> bar = MenuEntries(top);
    EXPECT_EQ(Texts(bar[0].submenu), (std::vector<std::string>{"Open", "Close"}));
    EXPECT_EQ(Texts(bar[1].submenu), (std::vector<std::string>{"Undo"}));
    EXPECT_EQ(open->position, 0);
    EXPECT_EQ(close->position, 1);

    // A separator after Open sits right below it.
    MenuItem* separator = MenuInsertItem(builder, open, kMenuSeparatorId, nullptr);
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(Texts(bar[0].submenu), (std::vector<std::string>{"Open", "---", "Close"}));
    EXPECT_EQ(separator->position, 1);
    // The inserted separator takes position 1, so Close must be renumbered from 1 to 2.
    EXPECT_EQ(close->position, 2);
    MenuItem* after = MenuInsertItem(builder, separator, 104, "Exit");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Texts(bar[0].submenu), (std::vector<std::string>{"Open", "---", "Exit", "Close"}));

    MenuItem unknown{999, nullptr, 0, 0, 0};
    EXPECT_EQ(MenuInsertItem(builder, &unknown, 1, "x"), nullptr);
    // Three popups exist: the bar, the one under File and the one under Edit. The refused calls
    // left none behind.
    EXPECT_EQ(MenuLiveCount(), liveBefore + 3);

    // Destroying the builder destroys every popup it made.
    MenuBuilderDestroy(builder);
    EXPECT_EQ(MenuLiveCount(), liveBefore);
    EXPECT_FALSE(MenuIsLive(top));
}

} // namespace
} // namespace waymark
