// The interface items list: what each add operation stores, texts kept as
// copies (an empty one as none), and the list growing past 16 records.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/object/StrongPtr.h"
#include "framework/ui/XoInterfaceItems.h"

namespace {

// Null turns into "-", so a text stored as none is visible in the expected strings. An empty text
// that was kept would leave nothing between two spaces and fail the comparison.
std::string Show(const char* text) { return text ? text : "-"; }
std::string Show(const unsigned char* text) { return text ? reinterpret_cast<const char*>(text) : "-"; }

// The order is kind, display, first, second, fourth, unlike the arguments of the add operations:
// AddMenuItem("Snapshot", "F11", "SNAP") reads "1 Snapshot SNAP F11 -".
std::string Describe(const InterfaceItem& item)
{
    return std::to_string(item.kind) + " " + Show(item.GetDisplayText()) + " " + Show(item.GetFirstText()) + " " +
           Show(item.GetSecondText()) + " " + Show(item.GetFourthText());
}

} // namespace

TEST(InterfaceItems, WhatEachAddStores)
{
    StrongPtr<XoInterfaceItems> items = new XoInterfaceItems;
    std::string command = "SNAP";
    const struct {
        std::function<InterfaceItem&()> add;
        const char* stored; // kind display first second fourth
    } cases[] = {
        {[&]() -> InterfaceItem& { return items->AddMenuSeperator(); }, "1 - - - -"},
        {[&]() -> InterfaceItem& { return items->AddMenuInfo("Speed: 4 m/s"); }, "1 Speed: 4 m/s - - -"},
        {[&]() -> InterfaceItem& { return items->AddMenuInfo(""); }, "1 - - - -"},
        {[&]() -> InterfaceItem& { return items->AddMenuInfo(nullptr); }, "1 - - - -"},
        {[&]() -> InterfaceItem& { return items->AddMenuItem("Snapshot", "F11", command.c_str()); },
         "1 Snapshot SNAP F11 -"},
        {[&]() -> InterfaceItem& { return items->AddSubMenu("View", "", "VIEW"); }, "2 View VIEW - -"},
        {[&]() -> InterfaceItem& { return items->AddHotKey("M", "MovieMode"); }, "0 - M MovieMode -"},
    };
    // The adds run in table order on one list, so a row's position is also its record index. Each
    // record is described at once because its reference lasts only until the next add.
    for (const auto& c : cases)
        EXPECT_EQ(Describe(c.add()), c.stored);
    // Record 4 is the Snapshot row, the one built from command.c_str().
    command = "changed";
    EXPECT_EQ(Describe(items->GetItemNo(4)), "1 Snapshot SNAP F11 -") << "a copy, not the caller's text";
    EXPECT_EQ(items->GetCount(), static_cast<int32_t>(std::size(cases)));
}

TEST(InterfaceItems, TheSeventeenthRecordGrowsTheListAndKeepsTheFirstSixteen)
{
    StrongPtr<XoInterfaceItems> items = new XoInterfaceItems;
    // The display and first texts come from temporary strings that die with each statement, so the
    // checks below also depend on copies having been made.
    for (int i = 0; i < 16; ++i)
        items->AddMenuItem(("item " + std::to_string(i)).c_str(), "key", ("CMD " + std::to_string(i)).c_str());
    EXPECT_EQ(items->GetCapacity(), 16);
    items->AddHotKey("X", "Exit");
    EXPECT_EQ(items->GetCapacity(), 32) << "grown by 16";
    ASSERT_EQ(items->GetCount(), 17);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Describe(items->GetItemNo(i)),
                  "1 item " + std::to_string(i) + " CMD " + std::to_string(i) + " key -");
    EXPECT_EQ(Describe(items->GetItemNo(16)), "0 - X Exit -");
}
