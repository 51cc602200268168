/*
 * Keeps the popup menus in one process-wide map from handle to entry list, behind a single mutex.
 * The public functions take the lock, while the recursive helpers expect it to be held, since a
 * std::mutex cannot be locked twice by one thread. A submenu is linked only through the handle in
 * its parent's entry, so walking down a menu means a map lookup per level.
 */
#include "host/menu/MenuModel.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace waymark {
namespace {

struct Menus {
    std::mutex lock;
    std::map<MenuHandle, std::vector<MenuEntry>> live;
    MenuHandle last = 0;
};

Menus& TheMenus()
{
    static auto* menus = new Menus;
    return *menus;
}

MenuEntry Entry(int32_t id, const char* text)
{
    MenuEntry entry;
    entry.id = id;
    entry.separator = id == kMenuSeparatorId;
    if (!entry.separator && text)
        entry.text = text;
    return entry;
}

// Looks through the menu's own entries before going into submenus, so the item nearest the top
// wins when an id occurs twice. The depth limit ends the search when submenu handles form a loop.
bool SetSubmenu(Menus& menus, MenuHandle menu, int32_t commandId, MenuHandle submenu, int depth)
{
    auto found = menus.live.find(menu);
    if (found == menus.live.end() || depth > 64)
        return false;
    for (MenuEntry& entry : found->second) {
        if (!entry.separator && entry.id == commandId) {
            entry.submenu = submenu;
            return true;
        }
    }
    for (const MenuEntry& entry : found->second) {
        if (entry.submenu && SetSubmenu(menus, entry.submenu, commandId, submenu, depth + 1))
            return true;
    }
    return false;
}

void Destroy(Menus& menus, MenuHandle menu)
{
    auto found = menus.live.find(menu);
    if (found == menus.live.end())
        return;
    // The entries are moved out and the menu erased before the recursion, which erases from the
    // same map. A handle that leads back here is then no longer found, so a loop ends too.
    std::vector<MenuEntry> entries = std::move(found->second);
    menus.live.erase(found);
    for (const MenuEntry& entry : entries) {
        if (entry.submenu)
            Destroy(menus, entry.submenu);
    }
}

} // namespace

MenuHandle MenuCreatePopup()
{
    Menus& menus = TheMenus();
    std::lock_guard lock(menus.lock);
    // Handles count upwards; after wrapping around, 0 and handles still live are skipped.
    do {
        ++menus.last;
    } while (menus.last == 0 || menus.live.count(menus.last));
    menus.live[menus.last];
    return menus.last;
}

bool MenuAppendString(MenuHandle menu, int32_t id, const char* text)
{
    Menus& menus = TheMenus();
    std::lock_guard lock(menus.lock);
    auto found = menus.live.find(menu);
    if (found == menus.live.end())
        return false;
    found->second.push_back(Entry(id, text));
    return true;
}

bool MenuInsertAt(MenuHandle menu, uint32_t position, int32_t id, const char* text)
{
    Menus& menus = TheMenus();
    std::lock_guard lock(menus.lock);
    auto found = menus.live.find(menu);
    if (found == menus.live.end())
        return false;
    std::vector<MenuEntry>& entries = found->second;
    // With 3 entries, position 10 becomes 3, which is the end.
    entries.insert(entries.begin() + std::min<size_t>(position, entries.size()), Entry(id, text));
    return true;
}

bool MenuSetSubmenu(MenuHandle menu, int32_t commandId, MenuHandle submenu)
{
    Menus& menus = TheMenus();
    std::lock_guard lock(menus.lock);
    return SetSubmenu(menus, menu, commandId, submenu, 0);
}

bool MenuDestroy(MenuHandle menu)
{
    Menus& menus = TheMenus();
    std::lock_guard lock(menus.lock);
    if (!menus.live.count(menu))
        return false;
    Destroy(menus, menu);
    return true;
}

bool MenuIsLive(MenuHandle menu)
{
    Menus& menus = TheMenus();
    std::lock_guard lock(menus.lock);
    return menus.live.count(menu) != 0;
}

size_t MenuLiveCount()
{
    Menus& menus = TheMenus();
    std::lock_guard lock(menus.lock);
    return menus.live.size();
}

std::vector<MenuEntry> MenuEntries(MenuHandle menu)
{
    Menus& menus = TheMenus();
    std::lock_guard lock(menus.lock);
    auto found = menus.live.find(menu);
    return found == menus.live.end() ? std::vector<MenuEntry>() : found->second;
}

} // namespace waymark
