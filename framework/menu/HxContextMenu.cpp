/*
 * Builds a context menu for a picked entity, sends it to the front end as one line of text and
 * runs the action that comes back. A mapped key in OnInput, or InvokeMenu, leads to GenerateMenu,
 * which gathers items from XML files, lets the user's handlers add theirs and passes the result to
 * ShowMenu. ShowMenu remembers the actions it sent, and RunChoice compares the chosen text with
 * them to pick its origin. The key path needs Initialise to have found the user's key mapper and
 * auto-invoke to be switched on.
 */
#include "framework/menu/HxContextMenu.h"

#include <strings.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/kernel/ZephFrontEnds.h"
#include "core/object/DProperty.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/safeptr/HxSafePointers.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "framework/xml/XMLFile.h"
#include "platform/PathResolve.h"

// The key mapper opens the menu on a double click. Builds without it have
// no way to open the menu but InvokeMenu.
#include "framework/keymap/HxKeyMapper.h"
#include "framework/user/HxCommandRules.h"

HXCORE_IMPLEMENT_CLASS_EX(HxContextMenu, HxUserInputHandler, "Skylume ContextMenu", "Skylume", true, framework)

using zephTypes::Vector3;

namespace {

// An entity with this hint passes picks on to its group.
constexpr uint32_t kHintPickAsGroup = 0x80;
// U+FF0C FULLWIDTH COMMA in UTF-8: a comma that does not separate.
constexpr std::string_view kWideComma = "\xEF\xBC\x8C";
constexpr std::string_view kAutoInvoke = "CONTEXTMENU AUTOINVOKE ";

// A null matches nothing, not even another null, so a missing attribute does not count as equal.
bool SameIC(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

bool StartsWithIC(const char* text, std::string_view prefix)
{
    return std::strlen(text) >= prefix.size() && strncasecmp(text, prefix.data(), prefix.size()) == 0;
}

std::string OwnName(const XoEntity* entity)
{
    // An entity without a name and no entity at all both give an empty string, so callers need no
    // null check.
    const char* name = entity ? entity->GetOwnName() : nullptr;
    return name ? name : "";
}

// The first ancestor that does not pass picks on to its group.
XoEntity* OwningParent(const XoEntity* entity)
{
    // The hint is tested on the ancestors, not on the entity itself. The result is null at the
    // root, or when each ancestor up to the root passes its picks on.
    XoEntity* parent = entity ? entity->GetParent() : nullptr;
    while (parent && (parent->GetHints() & kHintPickAsGroup))
        parent = parent->GetParent();
    return parent;
}

// A name as it goes into an item: its commas never separate.
std::string WithoutCommas(const std::string& text)
{
    std::string out;
    // Going byte by byte is enough for UTF-8, since the byte of a comma does not occur inside a
    // longer character.
    for (char c : text) {
        if (c == ',')
            out += kWideComma;
        else
            out += c;
    }
    return out;
}

std::string NameText(const XoEntity* entity) { return WithoutCommas(OwnName(entity)); }

std::string Number(XoEntity* entity, HxSafePointers* pointers)
{
    // 0 stands for no entity. An entity goes into the text as the number that HxSafePointers gives
    // for it, not as an address.
    return std::to_string(entity && pointers ? pointers->StorePointer(entity) : 0);
}

bool IsElement(const XMLItem* item, XMLItemKind kind, const char* name)
{
    // The kind is compared before the cast; callers pass a tag kind, so that the item really has a
    // name to look at.
    return item->kind == kind && SameIC(static_cast<const XMLTag*>(item)->name.c_str(), name);
}

} // namespace

HxContextMenu::~HxContextMenu() = default;

// ---- input ------------------------------------------------------------------------

bool HxContextMenu::OnInput(int32_t id, const void* data)
{
    // Tried again on each input until it succeeds, since the user's key mapper may join the chain
    // after this handler.
    Initialise();
    if (id == HXMSG_TEXT) {
        const char* text = static_cast<const char*>(data);
        if (text && StartsWithIC(text, kAutoInvoke)) {
            const char* number = text + kAutoInvoke.size();
            char* end = nullptr;
            // strtoul leaves errno alone on success, so an old error must be cleared first. Base 0
            // takes "1", "0x1" and "01" alike. No digits, a zero or a number out of range switch
            // auto-invoke off; text after the digits is ignored.
            errno = 0;
            const unsigned long value = std::strtoul(number, &end, 0);
            auto_invoke_ = end != number && errno == 0 && value != 0;
        }
        // Not consumed even when it was the auto-invoke command, so later handlers see the text
        // too.
        return false;
    }
    // The action's name is not examined: whichever mapped action reaches this handler opens the
    // menu.
    if (id == HXMSG_MAPPEDKEY && initialised_ && auto_invoke_) {
        HxUser* user = GetUser();
        if (!user)
            return false;
        XoEntity* group = user->GetPickedGroup();
        Vector3 local;
        XoEntity* entity = user->GetPick(&local);
        // All bits set make a NaN, which marks "no point" when nothing was picked. It compares
        // unequal even to itself, so a receiver has to test for NaN and not compare.
        const float none = std::bit_cast<float>(0xFFFFFFFFu);
        const Vector3 world = entity ? entity->TransformToWorld(local) : Vector3(none, none, none);
        GenerateMenu(group, entity, world);
    }
    return false;
}

void HxContextMenu::Initialise()
{
    if (initialised_)
        return;
    HxUser* user = GetUser();
    if (!user)
        return;
    // Without a mapper the method returns with the flag still false, and the next input tries
    // again.
    auto* mapper = static_cast<HxKeyMapper*>(user->FindHandler(&HxKeyMapper::_CD));
    if (!mapper)
        return;
    // Key 1 is the left button. As a default mapping it can be replaced by a KEYMAPPER SET.
    mapper->SetDefaultMapping(&HxContextMenu::_CD, "ContextMenu", HXEV_DBLCLICK, 1);
    // Set after the mapping is made, so that the mapping and the ACTIVE notice below happen once
    // per handler.
    initialised_ = true;
    NotifyFrontEnd("CONTEXTMENU ACTIVE");
}

// ---- the menu ---------------------------------------------------------------------

void HxContextMenu::InvokeMenu(XoEntity* group, XoEntity* entity, const Vector3& world_point)
{
    // Opens the menu whether or not auto-invoke is on, and does not need the key mapper.
    GenerateMenu(group, entity, world_point);
}

void HxContextMenu::GenerateMenu(XoEntity* group, XoEntity* entity, const Vector3& world_point)
{
    // A handler of the chain may let go of this one.
    StrongPtr<HxContextMenu> hold(this);
    ContextMenu menu;
    menu.group = group;
    menu.entity = entity;
    menu.point = world_point;
    // Items from files come first, and handlers then append to the same menu. The menu lives on
    // the stack, so a handler may use the pointer during the call but must not keep it.
    AddXMLMenu(menu);
    if (HxUser* user = GetUser())
        user->OnInput(HXMSG_CONTEXTMENU, &menu);
    // With no items nothing is sent, and the actions of the menu shown before stay in force.
    if (!menu.items.empty())
        ShowMenu(menu.items);
}

void HxContextMenu::AddXMLMenu(ContextMenu& menu)
{
    HxScene* scene = GetScene();
    // Without the pointer store the numbers for %o and its relatives could not be made, so no file
    // is read at all.
    auto* pointers = scene ? zeph_cast<HxSafePointers>(scene->FindObject(&HxSafePointers::_CD)) : nullptr;
    if (!pointers)
        return;
    HxApplication* app = App.get();
    const char* dir = app ? app->GetVariables().GetVariable("ContextMenuDir") : nullptr;
    if (!dir || !*dir)
        return;
    const std::string folder = dir;

    // While the search goes up, the macros and the object names refer to
    // the group it has reached.
    XoEntity* picked = menu.group;
    // The search climbs until a group has a menu file. For door in floor in house it tries
    // door.xml, then floor.xml, then house.xml, and stops at the first that loads.
    for (XoEntity* group = picked; group; group = OwningParent(group)) {
        const std::string name = OwnName(group);
        // A name beginning with "$$" ends the search, and its ancestors are not tried either.
        if (name.compare(0, 2, "$$") == 0)
            break;
        menu.group = group;
        if (const DProperty* library = group->_GetPropertyByName("libname")) {
            // A group with a library name ends the search whether or not its files load. The name
            // stays in the menu after the search, for %libn and for the handlers that get the menu
            // next.
            menu.libname = library->ToString().c_str();
            ReadMenuFile(menu, pointers, folder, *menu.libname, true);
            ReadMenuFile(menu, pointers, folder, "default", false);
            break;
        }
        if (ReadMenuFile(menu, pointers, folder, name, true))
            break;
    }
    // Handlers must see the group that was picked, not the one where the search ended.
    menu.group = picked;
}

bool HxContextMenu::MenuFile(const std::string& folder, const std::string& name, std::string& file)
{
    namespace fs = std::filesystem;
    if (!hxcommands::IsPlainName(name)) {
        zeph_Debug("Context menu name \"%s\" is no plain file name: not read", name.c_str());
        return false;
    }
    // Joined without a separator, so the folder text has to bring its own: "data/menus/" with door
    // gives "data/menus/door.xml", while "data/pre_" gives "data/pre_door.xml" in the folder
    // "data/".
    file = folder + name + ".xml";
    // The folder the text names: up to its last separator.
    const size_t cut = folder.find_last_of("/\\");
    const std::string parent = cut == std::string::npos ? std::string(".") : folder.substr(0, cut + 1);
    std::error_code error;
    // weakly_canonical resolves links and ".." and accepts a path whose end does not exist. A
    // missing menu file therefore passes this check and is reported when loading fails.
    const fs::path where = fs::weakly_canonical(zeph::platform::ResolvePath(parent), error);
    std::error_code file_error;
    const fs::path resolved = fs::weakly_canonical(zeph::platform::ResolvePath(file), file_error);
    // The file must lie directly in the folder. A link that leads elsewhere, or a file in a
    // subfolder, is refused.
    if (error || file_error || resolved.parent_path() != where) {
        zeph_Debug("Context menu file %s lies outside the folder %s: not read", file.c_str(), parent.c_str());
        return false;
    }
    return true;
}

bool HxContextMenu::ReadMenuFile(ContextMenu& menu, HxSafePointers* pointers, const std::string& folder,
                                 const std::string& name, bool report)
{
    std::string file;
    if (!MenuFile(folder, name, file))
        return false;
    XMLFile document;
    if (!document.LoadFile(file.c_str())) {
        zeph_Debug("Failed to read XML Context Menu file %s", file.c_str());
        return false;
    }
    if (report)
        zeph_Debug("Found context menu %s", file.c_str());
    // The name of the group that the search has reached, which may be an ancestor of the one
    // picked.
    const std::string group = OwnName(menu.group);
    for (const auto& root : document.children) {
        if (!IsElement(root.get(), XML_OPENTAG, "Skylume"))
            continue;
        for (const auto& object : static_cast<const XMLOpenTag&>(*root).children) {
            if (!IsElement(object.get(), XML_OPENTAG, "object"))
                continue;
            const char* wanted = XMLFile::GetAttribute(static_cast<const XMLTag*>(object.get()), "name");
            // An object without a name, or with an empty one, applies to any group. Otherwise its
            // name must match the group or the library name, ignoring case.
            if (wanted && *wanted && !SameIC(wanted, group.c_str()) &&
                !(menu.libname && SameIC(wanted, menu.libname->c_str())))
                continue;
            for (const auto& list : static_cast<const XMLOpenTag&>(*object).children)
                if (IsElement(list.get(), XML_OPENTAG, "ContextMenu"))
                    AddChildren(menu, pointers, static_cast<const XMLOpenTag&>(*list));
        }
    }
    // True means that the file was loaded, not that it gave items: a file with no matching object
    // still ends the search in AddXMLMenu.
    return true;
}

void HxContextMenu::AddChildren(ContextMenu& menu, HxSafePointers* pointers, const XMLOpenTag& parent)
{
    for (const auto& child : parent.children) {
        if (IsElement(child.get(), XML_TAG, "Item")) {
            const auto* tag = static_cast<const XMLTag*>(child.get());
            const char* title = XMLFile::GetAttribute(tag, "title");
            const char* action = XMLFile::GetAttribute(tag, "action");
            // An item travels as "title,action". Macros are expanded in both parts at once, and
            // names lose their commas there, so an entity's name cannot shift the border between
            // the two.
            const std::string text = std::string(title ? title : "Y") + "," + (action ? action : "");
            // Such an item is repeated for each owning ancestor, nearest first. For door in floor
            // in house, "Select %apn" becomes one item for floor and one for house; a group
            // without ancestors gets none.
            if (text.find("%apn") != std::string::npos || text.find("%apo") != std::string::npos) {
                for (XoEntity* ancestor = OwningParent(menu.group); ancestor; ancestor = OwningParent(ancestor))
                    menu.AddItem(ExpandMacros(text, menu, ancestor, pointers));
            } else {
                menu.AddItem(ExpandMacros(text, menu, nullptr, pointers));
            }
        } else if (IsElement(child.get(), XML_OPENTAG, "SubMenu")) {
            const auto& sub = static_cast<const XMLOpenTag&>(*child);
            const char* title = XMLFile::GetAttribute(&sub, "title");
            // There is no current ancestor for a sub-menu's title, so %apn is empty there and %apo
            // is 0.
            const std::string expanded = ExpandMacros(title ? title : "X", menu, nullptr, pointers);
            // The start carries no title; it comes with the matching ENDSUB. The children must be
            // added between the two, as their position is what puts them in the sub-menu.
            menu.AddItem("BEGINSUB,");
            AddChildren(menu, pointers, sub);
            menu.AddItem("ENDSUB," + expanded);
        }
    }
}

std::string HxContextMenu::ExpandMacros(const std::string& text, const ContextMenu& menu, XoEntity* ancestor,
                                        HxSafePointers* pointers)
{
    // Longest first where one macro begins another's letters.
    static constexpr std::string_view kMacros[] = {"libn", "apn", "apo", "ln", "lo", "pn", "po", "n", "o"};
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        std::string_view macro;
        // A macro is matched by its first letters, with no end mark needed: "%name" is the group's
        // name followed by "ame".
        if (text[at] == '%')
            for (std::string_view m : kMacros)
                if (text.compare(at + 1, m.size(), m) == 0) {
                    macro = m;
                    break;
                }
        if (macro.empty()) {
            // A "%" that begins no macro is copied as it is, so "50%" stays "50%".
            out += text[at++];
            continue;
        }
        // Reading goes on after the macro in the source text. Inserted names are not scanned
        // again, so a name that contains "%o" stays as written.
        at += 1 + macro.size();
        if (macro == "libn")
            out += menu.libname ? WithoutCommas(*menu.libname) : std::string();
        else if (macro == "n")
            out += NameText(menu.group);
        else if (macro == "o")
            out += Number(menu.group, pointers);
        else if (macro == "ln")
            out += NameText(menu.entity);
        else if (macro == "lo")
            out += Number(menu.entity, pointers);
        else if (macro == "pn")
            out += NameText(OwningParent(menu.group));
        else if (macro == "po")
            out += Number(OwningParent(menu.group), pointers);
        else if (macro == "apn")
            out += NameText(ancestor);
        else
            out += Number(ancestor, pointers);
    }
    return out;
}

// ---- sending and choosing -----------------------------------------------------------

std::string HxContextMenu::MenuText(const std::vector<std::string>& items, std::vector<std::string>* actions)
{
    std::string text = "CONTEXTMENU ";
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        const size_t first = item.find(',');
        std::string sent;
        if (first == std::string::npos) {
            // An item without a comma is a title with an empty action. It adds nothing to the
            // actions, so that list does not run parallel to the items.
            sent = item + ",";
        } else {
            // One comma separates: the first of a sub-menu's start or end,
            // the last of a plain item; the others become full-width.
            const bool sub = item.compare(0, 8, "BEGINSUB") == 0 || item.compare(0, 6, "ENDSUB") == 0;
            // "Cut, copy,EDIT" keeps its last comma, and the one after Cut becomes full-width.
            // "ENDSUB,Red, green" keeps its first, as the rest is title. A plain item's action can
            // thus hold no comma.
            const size_t kept = sub ? first : item.rfind(',');
            for (size_t c = 0; c < item.size(); ++c) {
                if (item[c] == ',' && c != kept)
                    sent += kWideComma;
                else
                    sent += item[c];
            }
            if (!sub && actions)
                actions->push_back(item.substr(kept + 1));
        }
        // Items are joined by the same comma that parts title from action, so the receiver reads
        // pairs: "CONTEXTMENU Open,DOOR OPEN,Close,DOOR CLOSE". This works because each item keeps
        // exactly one comma.
        if (i > 0)
            text += ",";
        text += sent;
    }
    return text;
}

void HxContextMenu::ShowMenu(const std::vector<std::string>& items)
{
    if (items.empty())
        return;
    // Only the latest menu counts for RunChoice. The new list is complete before the front end is
    // told, so a choice made during the notification already finds it.
    last_actions_.clear();
    const std::string text = MenuText(items, &last_actions_);
    NotifyFrontEnd(text.c_str());
}

bool HxContextMenu::RunChoice(const char* action)
{
    HxUser* user = GetUser();
    if (!user || !action || !*action)
        return false;
    // Decided before the action runs, because the action may show another menu and replace the
    // list. The text must match exactly, including case.
    bool offered = false;
    for (const std::string& item : last_actions_)
        offered = offered || item == action;
    // The user may let go of this handler while the action runs.
    StrongPtr<HxContextMenu> hold(this);
    // A text that the last menu did not offer is still run, but with the origin Page instead of
    // Project. The result is whatever the user's OnText returns.
    return user->OnText(action, offered ? HxOrigin::Project : HxOrigin::Page);
}
