/*
 * Builds popup menus while keeping a matching tree of MenuItem records, so later calls can find an
 * entry by its id. MenuAddSubmenu creates a popup with its first entry, and MenuInsertItem adds
 * further entries after an existing one. In the tree, the children of a node are a placeholder
 * holding the popup, followed by the popup's entries. Closing the tree runs DestroyItem on the
 * records, which takes the popups and texts down with it.
 */
#include "host/menu/MenuBuilder.h"

#include "host/runtime/Text.h"

#include <cstring>

namespace waymark {
namespace {

// Destroys the popup an item opens and gives its text back. A popup is
// reached both from its placeholder and from the item that opens it;
// destroying it twice does nothing.
void DestroyItem(ItemTree* tree, void* item)
{
    auto* menuItem = static_cast<MenuItem*>(item);
    if (menuItem->submenu)
        MenuDestroy(menuItem->submenu);
    if (menuItem->text)
        OwnerRelease(tree->inUse, menuItem->text);
    menuItem->text = nullptr;
    menuItem->submenu = 0;
}

// Null counts as empty. Equal lengths plus a match at offset 0 mean the whole texts agree,
// ignoring case.
bool SameText(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    return std::strlen(a) == std::strlen(b) && (!*a || TextFindNoCase(a, b) == 0);
}

// The indexed node whose item has the same command id and, for a
// separator, the same text.
TreeNode* FindNode(MenuBuilder* builder, const MenuItem* wanted)
{
    if (!wanted)
        return nullptr;
    const int32_t id = wanted->id;
    const char* text = wanted->text;
    // Matching goes by value, not by address, so the wanted item need not belong to the tree. If
    // several nodes share an id, the first in index order is taken.
    return TreeFind(&builder->tree, [id, text](const void* item) {
        const auto* candidate = static_cast<const MenuItem*>(item);
        return candidate->id == id && (id != kMenuSeparatorId || SameText(candidate->text, text));
    });
}

void NumberPositions(TreeNode* parent)
{
    int32_t position = 0;
    for (TreeNode* child = parent->firstChild; child; child = child->next) {
        auto* item = static_cast<MenuItem*>(child->item);
        // The placeholder has id 0 and no entry in the popup, so it takes no position:
        // placeholder, A, B gives A 0 and B 1.
        if (item->id != 0)
            item->position = position++;
    }
}

char* CopyText(MenuBuilder* builder, const char* text)
{
    if (!text)
        return nullptr;
    return static_cast<char*>(
        OwnerAllocCopy(builder->tree.inUse, static_cast<uint32_t>(std::strlen(text) + 1), text));
}

bool IsOpen(const MenuBuilder* builder)
{
    return builder && builder->state == kStateOpen && builder->tree.state == kStateOpen;
}

} // namespace

MenuBuilder* MenuBuilderNew()
{
    auto* builder = new MenuBuilder;
    TreeOpen(&builder->tree, sizeof(MenuItem), DestroyItem);
    // MenuAddSubmenu hangs the first popup under this root when it is given no parent.
    TreeCreateRoot(&builder->tree);
    builder->state = kStateOpen;
    return builder;
}

void MenuBuilderDestroy(MenuBuilder* builder)
{
    if (!builder)
        return;
    TreeClose(&builder->tree);
    delete builder;
}

MenuHandle MenuBuilderTop(const MenuBuilder* builder)
{
    return builder ? builder->top[0] : 0;
}

MenuItem* MenuAddSubmenu(MenuBuilder* builder, MenuItem* parent, int32_t id, const char* text)
{
    if (!IsOpen(builder))
        return nullptr;
    // A node that already has children has its popup, so a second one is refused.
    TreeNode* parentNode = parent ? FindNode(builder, parent) : builder->tree.root;
    if (!parentNode || parentNode->firstChild)
        return nullptr;

    TreeNode* placeholder = TreeAppendChild(&builder->tree, parentNode);
    TreeNode* node = placeholder ? TreeInsertAfter(&builder->tree, placeholder) : nullptr;
    if (!node)
        return nullptr;
    const MenuHandle popup = MenuCreatePopup();
    if (!builder->top[0])
        builder->top[0] = popup;
    auto* holder = static_cast<MenuItem*>(placeholder->item);
    holder->popup = popup;
    // The placeholder's submenu is what gets the popup destroyed; popup on an item only tells
    // which menu it sits in.
    holder->submenu = popup;
    auto* item = static_cast<MenuItem*>(node->item);
    item->id = id;
    item->text = CopyText(builder, text);
    item->popup = popup;
    NumberPositions(parentNode);

    auto* parentItem = static_cast<MenuItem*>(parentNode->item);
    // The top popup hangs under the root, whose item is not a menu entry, so there is nothing to
    // attach it to.
    if (popup != builder->top[0]) {
        MenuSetSubmenu(parentItem->popup, parentItem->id, popup);
        parentItem->submenu = popup;
    }
    MenuAppendString(popup, id, text);
    return item;
}

MenuItem* MenuInsertItem(MenuBuilder* builder, MenuItem* after, int32_t id, const char* text)
{
    if (!IsOpen(builder))
        return nullptr;
    TreeNode* afterNode = FindNode(builder, after);
    TreeNode* node = afterNode ? TreeInsertAfter(&builder->tree, afterNode) : nullptr;
    if (!node)
        return nullptr;
    const auto* afterItem = static_cast<const MenuItem*>(afterNode->item);
    auto* item = static_cast<MenuItem*>(node->item);
    item->id = id;
    item->text = CopyText(builder, text);
    item->popup = afterItem->popup;
    // With A at 0 and B at 1, inserting after A uses index 1; the renumbering then gives the new
    // item 1 and B 2, keeping later inserts in step with the popup.
    MenuInsertAt(item->popup, static_cast<uint32_t>(afterItem->position + 1), id, text);
    NumberPositions(node->parent);
    return item;
}

} // namespace waymark
