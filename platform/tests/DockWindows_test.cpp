/*
 * Checks the list of dock windows, which free functions keep: pages come before host windows, and
 * 0 is never listed.
 */
#include <gtest/gtest.h>

#include "platform/DockWindows.h"

namespace pf = zeph::platform;

TEST(DockWindows, PagesInTheirOrderThenTheHostsOwn)
{
    pf::RegisterDockWindow(0x300, pf::DockWindowKind::Host);
    pf::RegisterDockWindow(0x200, pf::DockWindowKind::Page);
    pf::RegisterDockWindow(0x100, pf::DockWindowKind::Page);
    pf::RegisterDockWindow(0x200, pf::DockWindowKind::Page); // keeps its place
    pf::RegisterDockWindow(0, pf::DockWindowKind::Page);
    // 0x300 was registered first yet comes last; 0x200 stays before 0x100, so ids are not sorted.
    EXPECT_EQ(pf::DockWindows(), (std::vector<pf::WindowId>{0x200, 0x100, 0x300}));
    EXPECT_TRUE(pf::IsDockWindow(0x100));
    EXPECT_FALSE(pf::IsDockWindow(0x400));
    EXPECT_FALSE(pf::IsDockWindow(0));

    pf::UnregisterDockWindow(0x200);
    EXPECT_EQ(pf::DockWindows(), (std::vector<pf::WindowId>{0x100, 0x300}));
    // Leaves the shared list empty for other tests.
    pf::UnregisterDockWindow(0x100);
    pf::UnregisterDockWindow(0x300);
    EXPECT_TRUE(pf::DockWindows().empty());
}
