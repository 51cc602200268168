// XoInterfaceItems: a list of the interface entries a component offers
// (menu entries, sub-menus, separators, information lines, hot keys), filled
// through its add operations for a front end to show. Texts are stored as
// copies; an empty text is stored as none.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/XoBasic.h"
#include "core/types/Array.h"
#include "framework/HxExport.h"

class HXCORE_EXPORT InterfaceItem {
public:
    enum kind_t : int32_t {
        kHotKey = 0,
        // A menu entry, an information line or a separator.
        kMenuItem = 1,
        kSubMenu = 2,
    };

    InterfaceItem() = default;
    InterfaceItem(const InterfaceItem& other);
    InterfaceItem& operator=(const InterfaceItem& other);
    InterfaceItem(InterfaceItem&&) noexcept = default;
    InterfaceItem& operator=(InterfaceItem&&) noexcept = default;
    ~InterfaceItem() = default;

    int32_t kind = kMenuItem;
    // Each null for an empty text.
    const char* GetFirstText() const { return first_.get(); }
    const unsigned char* GetDisplayText() const { return display_.get(); }
    const char* GetSecondText() const { return second_.get(); }
    const char* GetFourthText() const { return fourth_.get(); }

    void SetFirstText(const char* text) { first_ = Copy(text); }
    void SetDisplayText(const char* text);
    void SetSecondText(const char* text) { second_ = Copy(text); }

private:
    static std::unique_ptr<char[]> Copy(const char* text);

    std::unique_ptr<char[]> first_;
    std::unique_ptr<unsigned char[]> display_;
    std::unique_ptr<char[]> second_;
    // Set by none of the add operations; travels with the record.
    std::unique_ptr<char[]> fourth_;
};

ZEPH_CLASS_DESC(XoInterfaceItems)

class HXCORE_EXPORT XoInterfaceItems : public XoReferenced {
    ZEPH_DECLARE_CLASS(XoInterfaceItems)

    XoInterfaceItems() = default;

    // Each appends one record and answers it (valid until the next add).
    InterfaceItem& AddMenuSeperator();
    InterfaceItem& AddMenuInfo(const char* display);
    InterfaceItem& AddMenuItem(const char* display, const char* second, const char* first);
    InterfaceItem& AddSubMenu(const char* display, const char* second, const char* first);
    InterfaceItem& AddHotKey(const char* first, const char* second);

    int32_t GetCount() const { return items_.Count(); }
    const InterfaceItem& GetItemNo(int32_t index) const { return items_[index]; }
    int32_t GetCapacity() const { return items_.Capacity(); }

private:
    InterfaceItem& Append(int32_t kind);

    zephTypes::ArrayVal<InterfaceItem> items_{16};
};
