// The host's menus as a model: numbered popup menus holding string items,
// separators and submenus, as the menu builder makes them. The main window
// shows the top menu as a GTK menu; the model itself has no widget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace waymark {

using MenuHandle = uint32_t; // 0: none

inline constexpr int32_t kMenuSeparatorId = -1;

struct MenuEntry {
    int32_t id = 0;
    std::string text;
    bool separator = false;
    MenuHandle submenu = 0;
};

MenuHandle MenuCreatePopup();
// Appends a string item.
bool MenuAppendString(MenuHandle menu, int32_t id, const char* text);
// Inserts at a position (appended when beyond the end): a separator for
// the id -1, else a string item.
bool MenuInsertAt(MenuHandle menu, uint32_t position, int32_t id, const char* text);
// Sets the submenu of the item with the command id, searched in the menu
// and its submenus.
bool MenuSetSubmenu(MenuHandle menu, int32_t commandId, MenuHandle submenu);
// Destroys the menu and its submenus; false for a handle that is not live.
bool MenuDestroy(MenuHandle menu);
bool MenuIsLive(MenuHandle menu);
size_t MenuLiveCount();
std::vector<MenuEntry> MenuEntries(MenuHandle menu);

} // namespace waymark
