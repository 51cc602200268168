// The origin of the command being dispatched: declared by the entry point,
// the less trusted one when commands nest, session for a text nobody
// declared, local outside any dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "framework/HxMessages.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "framework/user/HxUserInputHandler.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

ZEPH_CLASS_DESC(OriginProbe)
// Notes the origin of every text; "NEST <origin> <text>" sends the text on
// with that origin from inside the dispatch.
class OriginProbe : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(OriginProbe)

public:
    std::vector<std::string> seen;
    bool OnInput(int32_t id, const void* data) override
    {
        if (id != HXMSG_TEXT || !GetUser())
            return false;
        const std::string text = static_cast<const char*>(data);
        seen.push_back(text + " " + HxOriginName(GetUser()->GetOrigin()));
        if (text.rfind("NEST ", 0) == 0) {
            const HxOrigin inner = text.compare(5, 5, "local") == 0 ? HxOrigin::Local : HxOrigin::Model;
            GetUser()->OnText(text.substr(text.find(' ', 5) + 1).c_str(), inner);
        }
        return true;
    }
};
ZEPH_IMPLEMENT_CLASS(OriginProbe, HxUserInputHandler, "Origin probe", "HxCore Test")

TEST(Origin, TheOriginOfEachCommandAsItIsDispatched)
{
    StrongPtr<HxUser> user = new HxUser;
    StrongPtr<OriginProbe> probe = new OriginProbe;
    user->AddInputHandler(probe);

    EXPECT_EQ(user->GetOrigin(), HxOrigin::Local) << "program code outside any dispatch";
    user->OnText("A", HxOrigin::Page);
    user->OnInput(HXMSG_TEXT, "B");
    user->OnText("NEST local C", HxOrigin::Page);
    user->OnText("NEST model D", HxOrigin::Local);
    {
        HxUser::OriginScope scope(*user, HxOrigin::Project);
        user->OnText("E", HxOrigin::Local);
    }
    EXPECT_EQ(user->GetOrigin(), HxOrigin::Local) << "every scope undone";

    const std::vector<std::string> expected = {
        "A page",
        "B session",
        "NEST local C page", "C page",
        "NEST model D local", "D model",
        "E project",
    };
    EXPECT_EQ(probe->seen, expected);
    user->RemoveInputHandler(probe);
}

} // namespace
