// MenuBuilder: builds the host's menus (the menu bar, the edit-mode menu of
// the configuration) into the menu model and keeps every item in an item
// tree, so that items can be found again and every popup it made is
// destroyed with it.
#pragma once

#include "host/menu/ItemTree.h"
#include "host/menu/MenuModel.h"

#include <cstdint>

namespace waymark {

#pragma pack(push, 4)
struct MenuItem {
    int32_t id;         // -1 a separator, 0 the placeholder that opens a popup's item list
    char* text;         // owned by the tree
    MenuHandle popup;   // the popup that holds the item
    MenuHandle submenu; // the popup the item opens, or 0
    int32_t position;   // among its siblings with a non-zero id
};
#pragma pack(pop)

struct MenuBuilder {
    uint16_t state = 0;
    MenuHandle top[2] = {}; // the top menu (0 until the first popup is made)
    ItemTree tree;
};

MenuBuilder* MenuBuilderNew();
// Destroys every popup the builder made and frees it.
void MenuBuilderDestroy(MenuBuilder* builder);
MenuHandle MenuBuilderTop(const MenuBuilder* builder);

// Opens a popup under the parent item (the root when none) holding a first
// item with the id and text; none when the parent already has children.
MenuItem* MenuAddSubmenu(MenuBuilder* builder, MenuItem* parent, int32_t id, const char* text);
// A new item right after the given one in the same popup (a separator for
// the id -1); none for an unknown item.
MenuItem* MenuInsertItem(MenuBuilder* builder, MenuItem* after, int32_t id, const char* text);

} // namespace waymark
