// The avatar's side as an output handler: its root group in the world, its
// name (set once and announced), showing and hiding, its speeds and the
// moved-last-frame flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene/XoGroup.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

TEST(Puppet, ItsNameIsSetOnceAndAnnounced)
{
    hxtest::Session session;
    ASSERT_TRUE(session.Begin());
    // Begin has already written lines of its own; taking them here leaves the exact comparison
    // below with just what SetName causes.
    session.TakeTranscript();
    HxPuppet* puppet = session.User()->GetPuppet();
    // An empty name announces nothing and does not use up the one setting, so "ann" is still
    // accepted after it, while the later "bob" is ignored.
    puppet->SetName("");
    EXPECT_STREQ(puppet->GetName(), "");
    puppet->SetName("ann");
    puppet->SetName("bob");
    EXPECT_STREQ(puppet->GetName(), "ann");
    EXPECT_EQ(session.TakeTranscript(), (std::vector<std::string>{"USER_ADDED ann", "PUPPETNAME_CHANGED ann"}))
        << "once, through the application to every front end";
    // The name is also published as a property of the root group, where code that has just the
    // scene can read it.
    DProperty* name = puppet->GetRoot()->GetPropertyByName("ClientName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name->ToString().c_str()), "ann");
}

TEST(Puppet, RootShowAndSpeeds)
{
    StrongPtr<HxTestPuppet> puppet = new HxTestPuppet;
    XoGroup* root = puppet->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "Puppet");
    EXPECT_TRUE(puppet->Show(false));
    EXPECT_TRUE(root->IsHidden());
    EXPECT_TRUE(puppet->Show(true));
    EXPECT_FALSE(root->IsHidden());

    StrongPtr<XoGroup> world = new XoGroup("world");
    puppet->SetWorld(world);
    EXPECT_EQ(root->GetParent(), world.get());

    EXPECT_FLOAT_EQ(puppet->GetWalkSpeed(), 4.1666665f);
    EXPECT_FLOAT_EQ(puppet->GetTurnSpeed(), 2.0943952f);
    EXPECT_FLOAT_EQ(puppet->GetEyeHeight(), 1.68f);
    puppet->SetWalkSpeed(10.0f);
    EXPECT_FLOAT_EQ(puppet->GetWalkSpeed(), 10.0f);
    // Far above the limit, so the speed is cut to 1715.2778 instead of being refused or left at
    // the earlier 10.
    puppet->SetWalkSpeed(1e6f);
    EXPECT_FLOAT_EQ(puppet->GetWalkSpeed(), 1715.2778f) << "limited to the maximum";
    EXPECT_FALSE(puppet->HasMovedLastFrame());
    puppet->AddInfoLine("Entering ", "the hall");

    // A puppet that goes leaves the world.
    StrongPtr<XoGroup> held = root;
    // The held reference keeps the root group readable after the puppet is gone. Its null parent
    // and the world's zero children show that it was detached from both sides.
    puppet = nullptr;
    EXPECT_EQ(held->GetParent(), nullptr);
    EXPECT_EQ(world->GetChildCount(), 0);
}
