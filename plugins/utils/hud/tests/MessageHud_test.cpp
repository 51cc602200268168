// The message HUD on engine frames of a fixed length: one line rising and
// fading in, staying and fading out; lines added together entering one
// after another; titled lines replacing waiting ones and retiring visible
// ones; lines dropped before Init and while hidden; and a HUD destroyed
// while its animation runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoTexture.h"
#include "core/testing/FixedFrames.h"
#include "core/types/DBitmap.h"
#include "plugins/utils/hud/XoMessageHud.h"
#include "plugins/utils/hud/tests/HudTestSupport.h"

using zephTypes::DColor;

namespace {

constexpr int32_t kFrame = 3; // ms: divides the fade time and the lifetime

// The HUD's font: glyph cells of solid ink (the texture service keeps it).
void MakeFont()
{
    // The static pointer makes the font once and holds it for all later tests in the process.
    static StrongPtr<XoTexture> font;
    if (font)
        return;
    font = zeph_CreateTexture("lucidash");
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(320, 320, zephTypes::Color32(0xFFFFFFFFu));
    // Alpha is switched on before SetData, because the bitmap's ownership moves to the texture
    // there.
    bitmap->SetAlpha(true);
    font->SetData(std::move(bitmap));
}

StrongPtr<XoMessageHud> Hud()
{
    // The font is made first so that it exists by the time Init runs.
    MakeFont();
    StrongPtr<XoMessageHud> hud = new XoMessageHud;
    hud->Init();
    return hud;
}

std::vector<std::string> Texts(const XoMessageHud& hud)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < hud.GetLineCount(); ++i)
        texts.emplace_back(hud.GetLineText(i)->GetText());
    return texts;
}

} // namespace

TEST(MessageHud, ALineRisesFadesInStaysAndFadesOut)
{
    zeph::testing::FixedFrames frames(kFrame);
    StrongPtr<XoMessageHud> hud = Hud();
    EXPECT_TRUE(hud->IsRunning());
    hud->AddLine("Welcome", DColor(1.0f, 0.5f, 0.0f));
    ASSERT_EQ(hud->GetLineCount(), 1);
    Xo3DText* line = hud->GetLineText(0);
    // A line's place is -0.95 and lines are 0.1 apart, so it enters at -0.95 - 0.1 = -1.05.
    EXPECT_NEAR(line->GetPosition().y, -1.05f, 1e-6f) << "one line below its place";
    EXPECT_NEAR(line->GetPosition().x, -0.95f, 1e-6f);
    EXPECT_EQ(line->GetColor().a, 0.0f);
    EXPECT_EQ(line->GetColor().r, 1.0f);

    // Rise and fade-in share the first 333 ms, so 111 ms is a third of both. The fade-out fills
    // the last 333 of 6000 ms and starts at 5667; at 5997 there are 3 ms left, an alpha of 3/333.
    const struct {
        int32_t ms;
        float y, alpha;
    } table[] = {
        {111, -1.05f + 0.1f / 3, 1.0f / 3}, {222, -1.05f + 0.2f / 3, 2.0f / 3}, {333, -0.95f, 1.0f},
        {999, -0.95f, 1.0f},                {5667, -0.95f, 1.0f},               {5778, -0.95f, 2.0f / 3},
        {5889, -0.95f, 1.0f / 3},           {5997, -0.95f, 3.0f / 333},
    };
    int32_t now = 0;
    for (const auto& row : table) {
        // Only the time since the previous row is run: from 999 to 5667 ms that is 4668 / 3 = 1556
        // frames.
        frames.Run((row.ms - now) / kFrame);
        now = row.ms;
        SCOPED_TRACE(testing::Message() << row.ms << " ms");
        ASSERT_EQ(hud->GetLineCount(), 1);
        EXPECT_EQ(hud->GetLineAge(0), row.ms);
        EXPECT_NEAR(line->GetPosition().y, row.y, 1e-4f);
        EXPECT_NEAR(line->GetColor().a, row.alpha, 1e-4f);
    }
    frames.Run(1);
    EXPECT_EQ(hud->GetLineCount(), 0) << "gone at 6000 ms";

    // The next line reuses the text entity.
    hud->AddLine("Again");
    ASSERT_EQ(hud->GetLineCount(), 1);
    EXPECT_EQ(hud->GetLineText(0), line);
    // The entity last showed orange with no blue, so full blue proves that the old colour was not
    // carried over.
    EXPECT_EQ(line->GetColor().r, 1.0f) << "the default colour is white";
    EXPECT_EQ(line->GetColor().b, 1.0f);
}

TEST(MessageHud, LinesAddedTogetherEnterOneAfterAnother)
{
    zeph::testing::FixedFrames frames(kFrame);
    StrongPtr<XoMessageHud> hud = Hud();
    hud->AddLine("first");
    hud->AddLine("second");
    hud->AddLine("third");
    EXPECT_EQ(Texts(*hud), std::vector<std::string>{"first"});
    EXPECT_EQ(hud->GetQueueCount(), 2);
    // Waiting lines are taken from the back of the queue, which is why "second" enters before
    // "third".
    EXPECT_STREQ(hud->GetQueuedText(0), "third") << "the newest waits at the front";

    // A line enters once the one before it has finished its 333 ms rise, so the rows sit on either
    // side of 333 and 666 ms. The last row runs 20 / 3 = 6 whole frames and really stands at 678
    // ms, still past 666.
    const struct {
        int32_t ms;
        size_t visible;
    } table[] = {{330, 1}, {345, 2}, {660, 2}, {680, 3}};
    int32_t now = 0;
    for (const auto& row : table) {
        frames.Run((row.ms - now) / kFrame);
        now = row.ms;
        EXPECT_EQ(Texts(*hud).size(), row.visible) << row.ms << " ms";
    }
    EXPECT_EQ(Texts(*hud), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(hud->GetQueueCount(), 0);
    // 112 frames are 336 ms, enough for the third line to finish its rise.
    frames.Run(333 / kFrame + 1);
    EXPECT_NEAR(hud->GetLineText(0)->GetPosition().y, -0.75f, 1e-4f) << "two lines above the newest";
    EXPECT_NEAR(hud->GetLineText(1)->GetPosition().y, -0.85f, 1e-4f);
    EXPECT_NEAR(hud->GetLineText(2)->GetPosition().y, -0.95f, 1e-4f);
}

TEST(MessageHud, ATitleReplacesAWaitingLineAndRetiresAVisibleOne)
{
    zeph::testing::FixedFrames frames(kFrame);
    StrongPtr<XoMessageHud> hud = Hud();
    hud->AddLine("hello");
    hud->AddLine("Score: 4");
    // The title matches the waiting "Score: 4", whose place the new text takes, so the queue still
    // holds one line.
    hud->AddLine("Score:", "Score: 5", DColor(0, 1, 0));
    EXPECT_EQ(hud->GetQueueCount(), 1);
    EXPECT_STREQ(hud->GetQueuedText(0), "Score: 5");

    // 999 ms give "Score: 5" time to enter and fade in fully, so the title below meets a visible
    // line instead of a waiting one.
    frames.Run(1000 / kFrame);
    EXPECT_EQ(Texts(*hud), (std::vector<std::string>{"hello", "Score: 5"}));
    const int32_t age = hud->GetLineAge(1);
    hud->AddLine("Score:", "Score: 6");
    // Retiring moves the line's age forward to the start of its fade-out, 5667 ms. The 111 frames
    // below add the last 333 ms and remove it at 6000.
    EXPECT_EQ(hud->GetLineAge(1), 6000 - 333) << "starts fading out now (it was " << age << " ms old)";
    EXPECT_EQ(Texts(*hud), (std::vector<std::string>{"hello", "Score: 5", "Score: 6"}));
    frames.Run(333 / kFrame);
    EXPECT_EQ(Texts(*hud), (std::vector<std::string>{"hello", "Score: 6"}));

    // An empty title matches every line.
    hud->AddLine("", "anything");
    EXPECT_EQ(hud->GetLineAge(1), 6000 - 333) << "the newest visible line";
    EXPECT_LT(hud->GetLineAge(0), 6000 - 333);
}

TEST(MessageHud, LinesBeforeInitOrWhileHiddenAreDropped)
{
    MakeFont();
    StrongPtr<XoMessageHud> hud = new XoMessageHud;
    hud->AddLine("too early");
    hud->AddLine("Title", "too early");
    EXPECT_EQ(hud->GetLineCount() + hud->GetQueueCount(), 0);
    // The HUD registers with the update service in Init, not in its constructor, and a second Init
    // must not add another record.
    EXPECT_EQ(hudtest::UpdateRecords(hud), 0);
    hud->Init();
    hud->Init();
    EXPECT_EQ(hudtest::UpdateRecords(hud), 1) << "registered once";
    hud->Hide();
    hud->AddLine("hidden");
    hud->AddLine("Title", "hidden");
    // Lines added while hidden are not kept for later, so after Show only the new line is there.
    EXPECT_EQ(hud->GetLineCount() + hud->GetQueueCount(), 0);
    hud->Show();
    hud->AddLine("shown");
    EXPECT_EQ(hud->GetLineCount(), 1);
}

TEST(MessageHud, ADestroyedHudIsNeverCalledAgain)
{
    zeph::testing::FixedFrames frames(kFrame);
    XoAggregated* updates = zeph_FindService(&XoUpdateManager::_CD);
    ASSERT_NE(updates, nullptr);
    // Taken before the HUD exists, so the last check finds any record the HUD leaves behind.
    const int32_t before = updates->GetAggregatorCount();
    {
        // This is the only reference, so the HUD is destroyed at the end of the block, 6 ms into
        // the first line's rise and with a second line waiting.
        StrongPtr<XoMessageHud> hud = Hud();
        hud->AddLine("short-lived");
        hud->AddLine("waiting");
        frames.Run(2);
        EXPECT_EQ(hudtest::UpdateRecords(hud), 1);
    }
    // Frames after the HUD went: AddressSanitizer would report a call into it.
    frames.Run(200);
    EXPECT_EQ(updates->GetAggregatorCount(), before);
}

TEST(MessageHud, DrawsItsLinesInViewportSpace)
{
    zeph::testing::FixedFrames frames(kFrame);
    hudtest::Screen screen;
    StrongPtr<XoMessageHud> hud = Hud();
    hud->AddLine("AB");
    frames.Run(1);
    const auto draws = screen.Render(hud);
    ASSERT_EQ(draws.size(), 1u);
    // The line is still rising after one frame, so the draw is compared with the text's current
    // position and not with a fixed number.
    EXPECT_NEAR(draws[0].position.y, hud->GetLineText(0)->GetPosition().y, 1e-6f);
    EXPECT_NE(draws[0].state.find("flags=0x420"), std::string::npos) << draws[0].state;
}
