// The HUD front end and the debug HUD in scripted sessions (recording render
// target, fixed frames): error records, debug strings and progress as HUD
// lines, heard through the front-end service; the debug HUD made from the
// project's module list, its HUD among the view's drawables, replaced on
// regeneration and gone with the handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "plugins/features/hud/HxDebugHUD.h"
#include "plugins/features/hud/HxHUDFrontEnd.h"
#include "platform/DebugOutput.h"

using hxtest::Session;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

// The plug-in registered as a program that loads it by name has it, and the
// HUD's font (solid glyph cells; the texture service keeps it).
void Prepare()
{
    static StrongPtr<XoTexture> font;
    if (font)
        return;
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    font = zeph_CreateTexture("ShadowFont128");
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(128, 128, zephTypes::Color32(0xFFFFFFFFu));
    bitmap->SetAlpha(true);
    font->SetData(std::move(bitmap));
}

// A HUD front end made as the debug HUD makes it, taken off the front-end
// service again at the end of the test.
class HudFrontEnd {
public:
    HudFrontEnd() : front_end_(zeph_create<HxHUDFrontEnd>(&HxHUDFrontEnd::_CD)) {}
    ~HudFrontEnd()
    {
        if (front_end_)
            front_end_->UnregisterWithService();
    }
    HxHUDFrontEnd* operator->() const { return front_end_.get(); }
    explicit operator bool() const { return front_end_ != nullptr; }

private:
    StrongPtr<HxHUDFrontEnd> front_end_;
};

// The HUD's lines, but for a session's start notes that no start script
// exists (the debug HUD is made before the user starts).
std::vector<std::string> Texts(const XoMessageHud* hud)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; hud && i < hud->GetLineCount(); ++i) {
        std::string text = hud->GetLineText(i)->GetText();
        if (text.rfind("Debug: Script file not found: ", 0) != 0)
            texts.push_back(std::move(text));
    }
    return texts;
}

errorstruct_t Record(XoAggregated* source, uint32_t source_id, uint32_t code, const char* text)
{
    errorstruct_t record{};
    record.source = source;
    record.source_id = source_id;
    record.code = static_cast<int32_t>(code);
    std::strncpy(record.text, text, sizeof record.text - 1);
    return record;
}

// The HUD front ends and message HUDs alive in the process.
int32_t Live(ClassDesc& cd) { return cd.GetInstances(); }

} // namespace

TEST(HudFrontEnd, SetsItsMessageHudUpAndRegistersItself)
{
    Prepare();
    HudFrontEnd front_end;
    ASSERT_TRUE(front_end);
    EXPECT_TRUE(front_end->IsRegistered());
    const XoMessageHud* hud = front_end->GetMessageHud();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->fontName, "ShadowFont128");
    EXPECT_FALSE(hud->fontFlag);
    EXPECT_FLOAT_EQ(hud->charWidth, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(hud->charHeight, 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(hud->lineSpacing, 1.0f / 15.0f);
    EXPECT_EQ(hud->defaultColour.r, 0.0f);
    EXPECT_EQ(hud->defaultColour.g, 1.0f);
    EXPECT_EQ(hud->defaultColour.b, 1.0f);
    EXPECT_EQ(hud->lifetime, 20000);
    EXPECT_EQ(hud->fadeTime, 50);
    EXPECT_EQ(hud->startPosition.x, -1.0f);
    EXPECT_EQ(hud->startPosition.y, -1.0f);
    EXPECT_EQ(hud->startPosition.z, 0.0f);
    EXPECT_TRUE(hud->IsRunning()) << "its animation started";
}

TEST(HudFrontEnd, ErrorRecordsAndDebugStringsBecomeCyanLines)
{
    Prepare();
    Session session;
    ASSERT_TRUE(session.Begin());
    HudFrontEnd front_end;
    StrongPtr<XoGroup> door = new XoGroup("door");
    StrongPtr<XoGroup> unnamed = new XoGroup;
    const uint32_t debug_hud = HxDebugHUD::_ID;

    const struct {
        errorstruct_t record;
        const char* line;
    } cases[] = {
        {Record(door, XoGroup::_ID, 0xA0000001u, "cannot open"), "ERROR: cannot open (door)"},
        {Record(unnamed, XoGroup::_ID, 0x90000002u, "odd size"), "WARNING: odd size [XoGroup]"},
        {Record(nullptr, debug_hud, 0xB0000003u, "no view"), "FATAL: no view [HxDebugHUD]"},
        {Record(nullptr, 0x12345678u, 0xC0000004u, "lost"), "INTERNAL: lost [0x12345678]"},
        {Record(nullptr, 0, 0x20000005u, "slow frame"), "Warning: slow frame"},
        {Record(nullptr, 0, 0x10000006u, "loaded"), "Message: loaded"},
        {Record(door, XoGroup::_ID, 0x00000007u, "kind 0"), "Message: kind 0 (door)"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        zeph_Notify(nullptr, ZEPH_NOTIFY_ERROR_MESSAGE, &c.record);
        expected.emplace_back(c.line);
    }
    // Through the error log and the debug channel, as the toolkit sends them.
    zeph::zeph_ErrorCode(static_cast<int32_t>(0xA0000008u), door, "through the log");
    expected.emplace_back("ERROR: through the log (door)");
    // Debug lines only while debug output is on (here: a capture).
    zeph_Debug("frame %d", 2);
    {
        zeph::platform::DebugCapture on;
        zeph_Debug("frame %d", 3);
    }
    expected.emplace_back("Debug: frame 3");

    // Each line enters once the one before has risen to its place (50 ms).
    ASSERT_TRUE(session.Run("frames 40").ok);
    XoMessageHud* hud = front_end->GetMessageHud();
    EXPECT_EQ(Texts(hud), expected);
    for (int32_t i = 0; i < hud->GetLineCount(); ++i) {
        const zephTypes::DColorA& colour = hud->GetLineText(i)->GetColor();
        EXPECT_EQ(colour.r, 0.0f);
        EXPECT_EQ(colour.g, 1.0f);
        EXPECT_EQ(colour.b, 1.0f);
    }
}

TEST(HudFrontEnd, ProgressStaysOneTitledLine)
{
    Prepare();
    Session session;
    ASSERT_TRUE(session.Begin());
    HudFrontEnd front_end;
    XoMessageHud* hud = front_end->GetMessageHud();

    zeph_Notify(nullptr, ZEPH_NOTIFY_INIT_PROGRESS, "Loading house.tre");
    EXPECT_EQ(Texts(hud), std::vector<std::string>{"Progress:   0%"}) << "the title is not shown";
    for (intptr_t percent = 5; percent <= 95; percent += 5)
        zeph_Notify(nullptr, ZEPH_NOTIFY_SET_PROGRESS, reinterpret_cast<const void*>(percent));
    EXPECT_EQ(hud->GetQueueCount(), 1) << "each value replaced the waiting one";
    zeph_Notify(nullptr, ZEPH_NOTIFY_END_PROGRESS, nullptr);
    ASSERT_TRUE(session.Run("frames 20").ok);
    EXPECT_EQ(Texts(hud), std::vector<std::string>{"Progress: 100%"});

    // A value shown alone: right-aligned in three places.
    zeph_Notify(nullptr, ZEPH_NOTIFY_SET_PROGRESS, reinterpret_cast<const void*>(intptr_t{7}));
    ASSERT_TRUE(session.Run("frames 20").ok);
    EXPECT_EQ(Texts(hud), std::vector<std::string>{"Progress:   7%"});
}

TEST(DebugHud, FromTheModuleListItsHudJoinsTheViewAndLeavesWithTheHandler)
{
    Prepare();
    const int32_t before = Live(HxHUDFrontEnd::_CD);
    hxtest::SessionOptions options;
    options.variables = {{"Modules", "HxDebugHUD"}};
    Session session(options);
    // As a model that failed to load before the handlers were made.
    zeph_Error("model missing");
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    auto* handler = static_cast<HxDebugHUD*>(user->FindHandler(&HxDebugHUD::_CD));
    ASSERT_NE(handler, nullptr) << "made by class name from Modules";
    ASSERT_NE(handler->GetFrontEnd(), nullptr);
    XoMessageHud* hud = handler->GetFrontEnd()->GetMessageHud();

    DViewport& viewport = user->GetSpectator()->GetViewport();
    auto huds_drawn = [&viewport] {
        std::vector<XoProcess*> drawn;
        for (int32_t i = 0; i < viewport.GetDrawableCount(); ++i)
            if (XoProcess* p = viewport.GetDrawableNo(i); p && zeph_cast<XoMessageHud>(p))
                drawn.push_back(p);
        return drawn;
    };
    ASSERT_EQ(huds_drawn(), std::vector<XoProcess*>{hud});
    EXPECT_EQ(hud->GetFlags() & XoProcess::PF_PASS_BITS, XoProcess::PASS_LAST) << "an overlay";

    StrongPtr<XoGroup> lamp = new XoGroup("lamp");
    zeph_Error("bulb missing", lamp);
    // Lines enter one after another: the start notes first.
    ASSERT_TRUE(session.Run("frames 60").ok);
    // The errors logged before the HUD came (earlier tests' too) first.
    std::vector<std::string> texts = Texts(hud);
    ASSERT_GE(texts.size(), 2u);
    texts.erase(texts.begin(), texts.end() - 2);
    EXPECT_EQ(texts, (std::vector<std::string>{"ERROR: model missing", "ERROR: bulb missing (lamp)"}));

    // Regenerating replaces the front end: one is registered, one HUD drawn,
    // with only what comes from then on.
    user->Generate();
    ASSERT_NE(handler->GetFrontEnd(), nullptr);
    XoMessageHud* second = handler->GetFrontEnd()->GetMessageHud();
    EXPECT_EQ(Live(HxHUDFrontEnd::_CD), before + 1);
    EXPECT_EQ(huds_drawn(), std::vector<XoProcess*>{second});
    zeph_Error("second", lamp);
    ASSERT_TRUE(session.Run("frames 5").ok);
    EXPECT_EQ(Texts(second), std::vector<std::string>{"ERROR: second (lamp)"});

    // Removed, the handler takes its front end and the HUD along.
    EXPECT_FALSE(user->RemoveInputHandler(handler)) << "nothing else held the handler";
    EXPECT_EQ(Live(HxHUDFrontEnd::_CD), before);
    EXPECT_TRUE(huds_drawn().empty());
    zeph_Error("after the handler", lamp);
    ASSERT_TRUE(session.Run("frames 5").ok);
}
