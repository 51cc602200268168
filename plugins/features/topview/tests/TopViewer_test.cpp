// The top viewer in scripted sessions (recording render target, frames of
// 20 ms on the test timer): its commands, the texts it feeds its user, the
// right-button drag with its dead zone, the depth buttons' repeat in the
// section view, the menus, and the lengths its labels show.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"
#include "core/render/Xo3DText.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/menu/HxContextMenu.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "framework/user/tests/PickScene.h"
#include "plugins/features/topview/HxTopViewer.h"

using hxfeatures::FormatLength;
using hxtest::Session;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

// The labels' font, so that they load without a warning: one white cell.
void MakeFont()
{
    static StrongPtr<XoTexture> font;
    if (font)
        return;
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(16, 16, zephTypes::Color32(0xFFFFFFFFu));
    font = zeph_CreateTexture("ShadowFont128");
    font->SetData(std::move(bitmap));
}

// Writes down the texts that reach the end of the chain.
class TextRecorder : public HxUserInputHandler {
public:
    bool OnInput(int32_t id, const void* data) override
    {
        if (id == HXMSG_TEXT && data)
            heard.emplace_back(static_cast<const char*>(data));
        return false;
    }
    std::vector<std::string> Take() { return std::exchange(heard, {}); }
    std::vector<std::string> heard;
};

// A session with a top viewer, a recorder behind it and a square wall of
// side 10 standing in the x-y plane (so that a horizontal cut meets it).
struct TopSession {
    TopSession()
    {
        EXPECT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        picktest::Square(session.World(), "Wall", 5.0f);
        // As a loader leaves it: the world's volume holds its content.
        session.World()->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        MakeFont();
        session.TakeTranscript();
        StrongPtr<HxTopViewer> added = zeph_create<HxTopViewer>(&HxTopViewer::_CD);
        user->AddInputHandler(added.get());
        viewer = static_cast<HxTopViewer*>(user->FindHandler(&HxTopViewer::_CD));
        recorder = new TextRecorder;
        user->AddInputHandler(recorder);
    }
    // The script's transcript without the echoes of its lines.
    std::vector<std::string> Run(const std::string& script)
    {
        const hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        std::vector<std::string> lines;
        for (const std::string& line : result.transcript)
            if (!line.starts_with("> "))
                lines.push_back(line);
        return lines;
    }
    XoCamera* Camera() const { return viewer->GetCamera(); }
    // The script line that puts the mouse on the middle of a button's zone.
    std::string MouseOn(HxTopViewer::button_t which) const
    {
        const Hx2DPickZone* zone = viewer->GetButton(which)->GetPickZone();
        EXPECT_NE(zone, nullptr);
        if (!zone)
            return "mouse 0 0";
        return "mouse " + std::to_string((zone->min_x + zone->max_x) / 2) + " " +
               std::to_string((zone->min_y + zone->max_y) / 2);
    }

    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    HxTopViewer* viewer = nullptr;
    StrongPtr<TextRecorder> recorder;
};

void ExpectNear(const Vector3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

} // namespace

TEST(TopViewer, LengthsInMillimetresAndInFeetAndInches)
{
    const struct {
        float metres;
        bool imperial;
        const char* text;
    } cases[] = {
        {1.5f, false, "1500mm"},         // 1499.9999 rounds up
        {0.0f, false, "0mm"},
        {-0.05f, false, "-50mm"},
        {0.0025f, false, "2mm"},         // 2.5 rounds to the even 2
        {0.0034f, false, "3mm"},
        {1.0f, true, "   3'  3\""},      // 39.37 inches
        {-0.3048f, true, "-  1'  0\""},  // one foot below
        {0.005f, true, "0\""},
        {0.0254f, true, "   0'  1\""},
        {100.0f, true, " 328'  1\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLength(c.metres, c.imperial), c.text) << c.metres << (c.imperial ? " imperial" : "");
}

TEST(TopViewer, ViewWordsTakeTheCameraAndSwitchTheToolbar)
{
    TopSession t;
    ASSERT_TRUE(t.ok);
    ASSERT_NE(t.viewer, nullptr);
    ASSERT_NE(t.Camera(), nullptr);
    EXPECT_STREQ(t.Camera()->GetName(), "$$TOPVIEWCAM");
    EXPECT_FALSE(t.Camera()->IsPerspective());
    EXPECT_EQ(t.Camera()->GetParent(), t.session.World());
    EXPECT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_OFF);

    EXPECT_EQ(t.Run("TOPVIEW ON\nframes 1"), (std::vector<std::string>{"consumed"}));
    EXPECT_TRUE(t.viewer->IsActive());
    EXPECT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_ISO);
    EXPECT_EQ(t.viewer->GetButton(HxTopViewer::BACK)->GetUser(), t.user);
    EXPECT_TRUE(t.viewer->GetButton(HxTopViewer::SHOW_SECTION)->IsEnabled());
    EXPECT_FALSE(t.viewer->GetButton(HxTopViewer::SHOW_VOLUME)->IsEnabled());
    // From 4.95 down to the far plane 5 m below.
    EXPECT_STREQ(t.viewer->GetMaxLabel()->GetText(), "Max: 4950mm");
    EXPECT_STREQ(t.viewer->GetMidLabel()->GetText(), "Depth: 5000mm");
    EXPECT_STREQ(t.viewer->GetMinLabel()->GetText(), "Min: -50mm");
    EXPECT_FALSE(t.viewer->GetMaxLabel()->IsHidden());

    // The word in any case; the section's lines under their own root.
    t.Run("topview sect");
    EXPECT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_SECT);
    ASSERT_NE(t.viewer->GetSectionRoot(), nullptr);
    EXPECT_STREQ(t.viewer->GetSectionRoot()->GetName(), "$$TOPVIEWSECT");
    EXPECT_EQ(t.Camera()->GetParent(), t.viewer->GetSectionRoot());
    ASSERT_NE(t.viewer->GetSectionGroup(), nullptr);
    EXPECT_EQ(t.viewer->GetSectionGroup()->GetParent(), t.viewer->GetSectionRoot());
    // The plane starts at the camera, in front of the near plane: nothing yet.
    EXPECT_EQ(t.viewer->GetSectionGroup()->GetChildCount(), 0);
    EXPECT_FALSE(t.viewer->GetButton(HxTopViewer::INCREASE_DISTANCE)->IsEnabled());
    EXPECT_TRUE(t.viewer->GetButton(HxTopViewer::SHOW_VOLUME)->IsEnabled());
    EXPECT_STREQ(t.viewer->GetMidLabel()->GetText(), "Section: 4950mm");
    EXPECT_STREQ(t.viewer->GetMaxLabel()->GetText(), "");

    // A word that is neither a view nor a sub-command is taken and changes
    // nothing.
    EXPECT_EQ(t.Run("TOPVIEW SIDEWAYS"), (std::vector<std::string>{"consumed"}));
    EXPECT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_SECT);
    EXPECT_TRUE(t.recorder->Take().empty());

    // Layout: the notices go to the user's own chain.
    t.Run("TOPVIEW LAYOUT\nframes 1");
    EXPECT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_LAYOUT);
    EXPECT_EQ(t.Camera()->GetParent(), t.session.World());
    EXPECT_EQ(t.recorder->Take(), (std::vector<std::string>{"HXTOPVIEW LAYOUT ON", "HXTOPVIEW OUTLINE OFF"}));
    EXPECT_STREQ(t.viewer->GetMaxLabel()->GetText(), "Width:");
    EXPECT_STREQ(t.viewer->GetMinLabel()->GetText(), "10000mm");
    EXPECT_FALSE(t.viewer->GetButton(HxTopViewer::INCREASE_DEPTH)->IsEnabled());
    // In layout SECT and ISO only switch the outline buttons.
    t.Run("TOPVIEW SECT");
    EXPECT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_LAYOUT);
    EXPECT_TRUE(t.viewer->GetButton(HxTopViewer::SHOW_VOLUME)->IsEnabled());
    EXPECT_FALSE(t.viewer->GetButton(HxTopViewer::SHOW_SECTION)->IsEnabled());
    EXPECT_EQ(t.recorder->Take(), (std::vector<std::string>{"HXTOPVIEW OUTLINE ON"}));
    t.Run("TOPVIEW ISO");
    EXPECT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_LAYOUT);
    EXPECT_EQ(t.recorder->Take(), (std::vector<std::string>{"HXTOPVIEW OUTLINE OFF"}));

    t.Run("TOPVIEW OFF\nframes 1");
    EXPECT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_OFF);
    EXPECT_FALSE(t.viewer->IsActive());
    EXPECT_EQ(t.viewer->GetButton(HxTopViewer::BACK)->GetUser(), nullptr);
    EXPECT_TRUE(t.viewer->GetMaxLabel()->IsHidden());
    EXPECT_EQ(t.recorder->Take(), (std::vector<std::string>{"HXTOPVIEW LAYOUT OFF"}));

    // LAYOUTLINE starts in outline mode.
    t.Run("TOPVIEW LAYOUTLINE");
    EXPECT_EQ(t.recorder->Take(), (std::vector<std::string>{"HXTOPVIEW LAYOUT ON", "HXTOPVIEW OUTLINE ON"}));
    EXPECT_FALSE(t.viewer->GetButton(HxTopViewer::SHOW_SECTION)->IsEnabled());
}

TEST(TopViewer, PoseCommandsAndGotoXz)
{
    TopSession t;
    ASSERT_TRUE(t.ok);
    XoCamera* camera = t.Camera();
    ASSERT_NE(camera, nullptr);

    t.Run("TOPVIEW DIR 0 -1 0");
    const zephTypes::Matrix33& m = camera->GetRotation();
    ExpectNear(m.m[0], 1, 0, 0);
    ExpectNear(m.m[1], 0, 0, 1);
    ExpectNear(m.m[2], 0, -1, 0);
    // All components counting as zero: ignored.
    t.Run("TOPVIEW DIR 0.00001 0 0");
    ExpectNear(camera->GetRotation().m[2], 0, -1, 0);
    // A slanted direction is taken as it is, normalised.
    t.Run("TOPVIEW DIR 0 -1 1");
    ExpectNear(camera->GetDirection(), 0, -std::sqrt(0.5f), std::sqrt(0.5f));
    t.Run("TOPVIEW DIR 0 -1 0");

    // Numbers one after the other; a missing one keeps the coordinate.
    t.Run("TOPVIEW POS 1");
    ExpectNear(camera->GetPosition(), 1, 4.95f, 0);
    t.Run("TOPVIEW POS 2 3 4\nTOPVIEW POS x 9");
    ExpectNear(camera->GetPosition(), 2, 3, 4);
    t.Run("TOPVIEW FAR 7\nTOPVIEW SIZE 20");
    EXPECT_FLOAT_EQ(static_cast<float>(camera->GetFarDist()), 7.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(camera->GetFOV()), 20.0f);
    t.Run("TOPVIEW FAR nan");
    EXPECT_FLOAT_EQ(static_cast<float>(camera->GetFarDist()), 7.0f);

    // GOTO XZ follows only while the viewer has the view, and is passed on.
    EXPECT_TRUE(t.Run("GOTO XZ 3 4").empty());
    ExpectNear(camera->GetPosition(), 2, 3, 4);
    t.Run("TOPVIEW ON");
    t.recorder->Take();
    EXPECT_TRUE(t.Run("goto xz 3 5").empty()) << "not consumed";
    ExpectNear(camera->GetPosition(), 3, 3, 5);
    EXPECT_EQ(t.recorder->Take(), (std::vector<std::string>{"goto xz 3 5"}));
    t.Run("GOTO XZ 6");
    ExpectNear(camera->GetPosition(), 6, 3, 5);
}

TEST(TopViewer, ARightDragPansOnlyBeyondItsDeadZone)
{
    TopSession t;
    ASSERT_TRUE(t.ok);
    t.Run("TOPVIEW ON\nframes 1");
    XoCamera* camera = t.Camera();
    const Vector3 start = camera->GetPosition();

    // 0.002 of the view's half-width is far inside 2 % of its size.
    t.Run("mouse 0 0\nbutton down 2\nmouse 0.002 0\nframes 2");
    EXPECT_TRUE(t.viewer->IsDragging());
    ExpectNear(camera->GetPosition(), start.x, start.y, start.z);

    // Beyond it the point under the mouse stays under it: the camera goes the
    // other way, by the mouse's way in the world (half the view's width).
    t.Run("mouse 0.5 0\nframes 1");
    const Vector3 moved = camera->GetPosition();
    EXPECT_NEAR(moved.y, start.y, 1e-5f) << "never along the view";
    const float way = std::hypot(moved.x - start.x, moved.z - start.z);
    EXPECT_GT(way, 1.0f);
    EXPECT_LT(moved.x, start.x) << "the view follows the mouse to the right";
    // Once moving, small steps count too.
    t.Run("mouse 0.501 0\nframes 1");
    EXPECT_NE(camera->GetPosition().x, moved.x);

    t.Run("button up 2\nmouse -0.5 0\nframes 1");
    EXPECT_FALSE(t.viewer->IsDragging());
    const Vector3 after = camera->GetPosition();
    t.Run("frames 2");
    ExpectNear(camera->GetPosition(), after.x, after.y, after.z);
}

TEST(TopViewer, AHeldDepthButtonStepsAtOnceThenRepeatsAfterHalfASecond)
{
    TopSession t;
    ASSERT_TRUE(t.ok);
    t.Run("TOPVIEW SECT\nframes 2");
    ASSERT_EQ(t.viewer->GetViewMode(), HxTopViewer::VIEW_SECT);
    const std::string on_button = t.MouseOn(HxTopViewer::INCREASE_DEPTH);
    t.Run(on_button + "\nframes 1");
    ASSERT_FLOAT_EQ(t.viewer->GetSectionPosition(), 0.0f);

    // "Increase Depth" moves the plane from the camera towards the far plane.
    t.Run(on_button + "\nbutton down 1\nframes 1\nbutton up 1\nframes 1");
    EXPECT_NEAR(t.viewer->GetSectionPosition(), 0.04f, 1e-6f) << "one step of 0.2 x 0.2 at once";
    EXPECT_STREQ(t.viewer->GetMidLabel()->GetText(), "Section: 4750mm");
    ASSERT_EQ(t.viewer->GetSectionGroup()->GetChildCount(), 1) << "rebuilt at the new depth";
    EXPECT_STREQ(t.viewer->GetSectionGroup()->GetChildNo(0)->GetName(), "Wall");

    // Held for 1 s of frames.
    std::vector<float> positions;
    hxtest::ScriptResult held;
    t.session.RunLine("button down 1", held);
    for (int i = 0; i < 50; ++i) {
        t.session.Frame();
        positions.push_back(t.viewer->GetSectionPosition());
    }
    t.Run("button up 1\nframes 1");
    // The first frame that sees the button down steps by 0.04; then nothing
    // for 0.5 s; then 0.2 per second, 0.004 a frame.
    size_t first = 0;
    while (first < positions.size() && positions[first] < 0.04f + 1e-6f)
        ++first;
    ASSERT_LT(first, 3u);
    EXPECT_NEAR(positions[first], 0.08f, 1e-6f);
    size_t moved = first + 1;
    while (moved < positions.size() && positions[moved] == positions[first])
        ++moved;
    EXPECT_GE(moved - first, 24u) << "no repeat before 0.5 s";
    EXPECT_LE(moved - first, 26u) << "repeating after 0.5 s";
    ASSERT_LT(moved + 5, positions.size());
    for (size_t i = moved + 1; i < moved + 5; ++i)
        EXPECT_NEAR(positions[i] - positions[i - 1], 0.004f, 1e-5f) << i;

    // The plane stays between the camera and the far plane.
    t.Run(t.MouseOn(HxTopViewer::DECREASE_DEPTH) + "\nbutton down 1\nframes 120\nbutton up 1\nframes 1");
    EXPECT_FLOAT_EQ(t.viewer->GetSectionPosition(), 0.0f);
    t.Run(on_button + "\nbutton down 1\nframes 400\nbutton up 1\nframes 1");
    EXPECT_FLOAT_EQ(t.viewer->GetSectionPosition(), 1.0f);
    EXPECT_STREQ(t.viewer->GetMidLabel()->GetText(), "Section: -50mm");
}

TEST(TopViewer, MenusWhileItHasTheView)
{
    TopSession t;
    ASSERT_TRUE(t.ok);
    HxContextMenu::ContextMenu record;
    record.items = {"Walk here,GOTO XZ 1 1"};
    // Without the view: neither menu is touched.
    EXPECT_FALSE(t.user->OnInput(HXMSG_CONTEXTMENU, &record));
    EXPECT_FALSE(t.user->OnInput(hxfeatures::HXMSG_LAYOUTMENU, &record));
    EXPECT_EQ(record.items.size(), 1u);

    // ISO: the scene's menu is emptied; the layout items only in layout.
    t.Run("TOPVIEW ON\nmouse 0 0\nframes 2");
    EXPECT_FALSE(t.user->OnInput(hxfeatures::HXMSG_LAYOUTMENU, &record));
    EXPECT_EQ(record.items.size(), 1u);
    EXPECT_FALSE(t.user->OnInput(HXMSG_CONTEXTMENU, &record)) << "not over a button";
    EXPECT_TRUE(record.items.empty());

    t.Run("TOPVIEW LAYOUT\n" + t.MouseOn(HxTopViewer::BACK) + "\nframes 2");
    record.items = {"Walk here,GOTO XZ 1 1"};
    EXPECT_FALSE(t.user->OnInput(hxfeatures::HXMSG_LAYOUTMENU, &record));
    EXPECT_EQ(record.items,
              (std::vector<std::string>{"BEGINSUB,Layout View", "Close,TOPVIEW OFF", "Outline Mode,TOPVIEW SECT",
                                        "Toggle Clearances,TOGGLECLEARANCES", "ENDSUB,Layout View",
                                        "Walk here,GOTO XZ 1 1"}));
    t.Run("TOPVIEW SECT");
    record.items.clear();
    t.user->OnInput(hxfeatures::HXMSG_LAYOUTMENU, &record);
    ASSERT_EQ(record.items.size(), 5u);
    EXPECT_EQ(record.items[2], "Realistic ISO,TOPVIEW ISO");
    // Over a toolbar button the context menu is taken.
    EXPECT_TRUE(t.user->OnInput(HXMSG_CONTEXTMENU, &record));
    EXPECT_TRUE(record.items.empty());
}
