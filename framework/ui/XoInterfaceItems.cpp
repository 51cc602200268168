/*
 * Builds a list of menu and hot key entries, each with a kind and texts in buffers of its own. The
 * Add methods append a blank item of the right kind, fill in its texts and return a reference to
 * it in the list. Texts are copied through Duplicate, which turns null and empty text alike into a
 * null buffer, so two items never share one.
 */
#include "framework/ui/XoInterfaceItems.h"

#include <cstring>

#include "framework/HxCore.h"

HXCORE_IMPLEMENT_CLASS_EX(XoInterfaceItems, XoReferenced, "XoInterfaceItems", "HxCore", true, framework)

namespace {

template <class Char>
std::unique_ptr<Char[]> Duplicate(const Char* text)
{
    if (!text || !text[0])
        return nullptr;
    // Counts the terminator too: "Quit" takes 5. The cast lets strlen read unsigned text, and n
    // serves as a byte count because both character types are one byte wide.
    const size_t n = std::strlen(reinterpret_cast<const char*>(text)) + 1;
    auto copy = std::make_unique<Char[]>(n);
    std::memcpy(copy.get(), text, n);
    return copy;
}

} // namespace

std::unique_ptr<char[]> InterfaceItem::Copy(const char* text) { return Duplicate(text); }

void InterfaceItem::SetDisplayText(const char* text)
{
    display_ = Duplicate(reinterpret_cast<const unsigned char*>(text));
}

InterfaceItem::InterfaceItem(const InterfaceItem& other)
    : kind(other.kind), first_(Duplicate(other.first_.get())), display_(Duplicate(other.display_.get())),
      second_(Duplicate(other.second_.get())), fourth_(Duplicate(other.fourth_.get()))
{
}

InterfaceItem& InterfaceItem::operator=(const InterfaceItem& other)
{
    // Spares needless copies only; each new buffer is complete before the old one is released.
    if (this != &other) {
        kind = other.kind;
        first_ = Duplicate(other.first_.get());
        display_ = Duplicate(other.display_.get());
        second_ = Duplicate(other.second_.get());
        fourth_ = Duplicate(other.fourth_.get());
    }
    return *this;
}

InterfaceItem& XoInterfaceItems::Append(int32_t kind)
{
    InterfaceItem item;
    item.kind = kind;
    // Refers to the element in the list, not to the local item, which ends here.
    return items_[items_.Add(item)];
}

// A separator is a menu item without texts, so AddMenuInfo with an empty text gives the same.
InterfaceItem& XoInterfaceItems::AddMenuSeperator() { return Append(InterfaceItem::kMenuItem); }

InterfaceItem& XoInterfaceItems::AddMenuInfo(const char* display)
{
    InterfaceItem& item = Append(InterfaceItem::kMenuItem);
    item.SetDisplayText(display);
    return item;
}

InterfaceItem& XoInterfaceItems::AddMenuItem(const char* display, const char* second, const char* first)
{
    InterfaceItem& item = Append(InterfaceItem::kMenuItem);
    item.SetDisplayText(display);
    item.SetSecondText(second);
    item.SetFirstText(first);
    return item;
}

InterfaceItem& XoInterfaceItems::AddSubMenu(const char* display, const char* second, const char* first)
{
    InterfaceItem& item = Append(InterfaceItem::kSubMenu);
    item.SetDisplayText(display);
    item.SetSecondText(second);
    item.SetFirstText(first);
    return item;
}

// Takes first before second, the reverse of AddMenuItem and AddSubMenu.
InterfaceItem& XoInterfaceItems::AddHotKey(const char* first, const char* second)
{
    InterfaceItem& item = Append(InterfaceItem::kHotKey);
    item.SetFirstText(first);
    item.SetSecondText(second);
    return item;
}
