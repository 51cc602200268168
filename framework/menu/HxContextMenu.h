// HxContextMenu: the context menu of the object under the pointer. A left
// double click (the key mapper's default mapping "ContextMenu") gathers
// items from the project's context-menu files and from every other handler
// of the user, and hands the finished menu to the front ends as one text:
//   "CONTEXTMENU " item "," item "," ...
// where an item is "title,action", "BEGINSUB," (a sub-menu starts) or
// "ENDSUB,title". The front end shows it; the action of the item chosen
// comes back through RunChoice.
//
// Menu files are "<ContextMenuDir><name>.xml", the name being a group's
// name or its "libname" property, searched from the picked group upwards:
//   <Skylume>
//     <object name="Chair">            (no name: every object)
//       <ContextMenu>
//         <Item title="Info" action="PICKINFO INFO"/>
//         <SubMenu title="Move">
//           <Item title="Up" action="MOVE %o UP"/>
//         </SubMenu>
//       </ContextMenu>
//     </object>
//   </Skylume>
// Titles and actions may carry macros: %n and %o (the group's name and
// safe-pointer number), %ln and %lo (the entity picked), %pn and %po (the
// group's owning parent), %apn and %apo (one item per owning ancestor),
// %libn (the library name).
//
// Text commands: "CONTEXTMENU AUTOINVOKE <n>" (n a C number; not 0: on),
// never consumed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types/Vector3.h"
#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"

class HxSafePointers;
class XMLOpenTag;
class XoEntity;

ZEPH_CLASS_DESC(HxContextMenu)

class HXCORE_EXPORT HxContextMenu : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxContextMenu)

    // The menu being built, one record per request. It travels the user's
    // input chain as the data of HXMSG_CONTEXTMENU, and every handler may
    // append items ("title,action", "BEGINSUB,", "ENDSUB,title").
    struct ContextMenu {
        XoEntity* group = nullptr;
        XoEntity* entity = nullptr;
        // In world coordinates; all three NaN (bits 0xFFFFFFFF) when
        // nothing was picked.
        zephTypes::Vector3 point;
        // Set by the first group on the way up with a "libname" property.
        std::optional<std::string> libname;
        std::vector<std::string> items;

        void AddItem(std::string text) { items.push_back(std::move(text)); }
    };

    HxContextMenu() = default;
    HxContextMenu(const HxContextMenu&) = delete;
    HxContextMenu& operator=(const HxContextMenu&) = delete;
    ~HxContextMenu() override;

    // Never consumes: the user's start initialises, "CONTEXTMENU
    // AUTOINVOKE" switches auto-invoke, the mapped key makes the menu of
    // the pick under the mouse.
    bool OnInput(int32_t id, const void* data) override;

    // The menu of the given pick, auto-invoke or not.
    void InvokeMenu(XoEntity* group, XoEntity* entity, const zephTypes::Vector3& world_point);
    void EnableAutoInvoke() { auto_invoke_ = true; }
    void DisableAutoInvoke() { auto_invoke_ = false; }
    bool IsAutoInvoke() const { return auto_invoke_; }
    // The key mapper has the default mapping and the front ends were told.
    bool IsInitialised() const { return initialised_; }

    // Sends the menu text to the front ends; nothing for no items.
    void ShowMenu(const std::vector<std::string>& items);
    // The text ShowMenu sends, and the actions of its plain items as the
    // front end reads them (after the separating comma).
    static std::string MenuText(const std::vector<std::string>& items, std::vector<std::string>* actions = nullptr);

    // The action of the item the person chose, coming back from the front
    // end: it runs with the project's origin when it is the action of an
    // item of the last menu sent, as any text of a page otherwise. The
    // answer is whether a handler consumed it.
    bool RunChoice(const char* action);

    // What the macros of an item expand to: the text with every macro
    // replaced for the group, the entity picked, the library name and one
    // owning ancestor (for %apn and %apo). Names put into the text have
    // their commas turned into full-width commas, so that a name never
    // moves the separator between title and action.
    static std::string ExpandMacros(const std::string& text, const ContextMenu& menu, XoEntity* ancestor,
                                    HxSafePointers* pointers);
    // The folder and the file of a menu name: false (and a debug line) for
    // a name that is not one plain file-name component, or a file that
    // would not lie in the folder.
    static bool MenuFile(const std::string& folder, const std::string& name, std::string& file);

private:
    void Initialise();
    void GenerateMenu(XoEntity* group, XoEntity* entity, const zephTypes::Vector3& world_point);
    void AddXMLMenu(ContextMenu& menu);
    // One file read into the menu; false when it cannot be read or parsed.
    // `report` names a file found in the debug output.
    bool ReadMenuFile(ContextMenu& menu, HxSafePointers* pointers, const std::string& folder,
                      const std::string& name, bool report);
    void AddChildren(ContextMenu& menu, HxSafePointers* pointers, const XMLOpenTag& parent);

    bool initialised_ = false;
    bool auto_invoke_ = true;
    // The actions of the plain items of the last menu sent.
    std::vector<std::string> last_actions_;
};
