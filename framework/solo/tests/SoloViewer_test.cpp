// The solo viewer in scripted sessions: its free orbit on its own (sizes,
// keys, the mouse against the cross-hair), the text commands, the three
// modes and the moves between them, fly mode through the walking movement,
// bookmarks, stacked views, handles and the context menu. The view comes
// from the recording render target at the sizes the cases need.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoVertexData.h"
#include "core/testing/RecordingRenderTarget.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/pick/tests/PickSupport.h"
#include "framework/safeptr/HxSafePointers.h"
#include "framework/scene/HxScene.h"
#include "framework/solo/HxSoloViewer.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::Session;
using picktest::MouseAt;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

constexpr float kDegree = 3.14159265358979f / 180.0f;
constexpr float kMaxEl = 89.0f * kDegree;

// A flat rectangle with the given half extents, its centre at `at`.
XoGeometry* Rectangle(XoGroup* parent, float hx, float hy, const Vector3& at)
{
    auto* rect = new XoGeometry("rectangle", parent);
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(4);
    Vector3* corner = data->GetVectors();
    corner[0] = Vector3(-hx, hy, 0.0f);
    corner[1] = Vector3(hx, hy, 0.0f);
    corner[2] = Vector3(hx, -hy, 0.0f);
    corner[3] = Vector3(-hx, -hy, 0.0f);
    static constexpr uint16_t kTriangles[6] = {0, 3, 2, 0, 2, 1};
    uint16_t* index = data->CreateIndices(6);
    for (int i = 0; i < 6; ++i)
        index[i] = kTriangles[i];
    data->SetGeomType(VD_GEOM_TRIANGLES);
    rect->Add(data);
    rect->MoveTo(at);
    rect->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    return rect;
}

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The lines that begin with the prefix.
std::vector<std::string> Lines(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

using Texts = std::vector<std::string>;

// A session with a solo viewer and two objects of the scene, A left and B
// right of the centre, on a 1600 x 900 view.
struct SoloSession {
    SoloSession()
    {
        HxSoloViewer::SetOffer(true);
        HxSoloViewer::ClearBookmarks();
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        ViewSize(1600, 900);
        solo = new HxSoloViewer;
        user->AddInputHandler(solo);
        a = picktest::Object(session.World(), "A", Vector3(-2, 0, 0), 0.5f);
        b = picktest::Object(session.World(), "B", Vector3(2, 0, 0), 1.0f);
        pointers = zeph_cast<HxSafePointers>(session.Scene()->FindObject(&HxSafePointers::_CD));
        Run("frames 1");
        session.TakeTranscript();
    }
    void ViewSize(int32_t width, int32_t height)
    {
        auto* target = zeph_cast<RecordingRenderTarget>(user->GetSpectator()->GetVideoDevice());
        ASSERT_NE(target, nullptr);
        target->SetSurfaceSize(width, height);
    }
    std::vector<std::string> Run(const std::string& script)
    {
        hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        return result.transcript;
    }
    // The solo viewer's announcements in what the script made the front end hear.
    Texts Said(const std::string& script) { return Lines(Run(script), "TEXT SOLOVIEWER "); }
    std::string Handle(XoEntity* entity) { return std::to_string(pointers->StorePointer(entity)); }
    std::string StartOn(XoEntity* entity, const std::string& numbers = "")
    {
        return "SOLOVIEW START " + Handle(entity) + numbers;
    }
    HxSoloViewer::View* View() const { return solo->GetView(); }
    flymode_t Mode() const { return View() ? View()->mode : -1; }
    XoSoloViewer* Rig() const { return View()->rig.get(); }

    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    StrongPtr<HxSoloViewer> solo;
    XoGroup* a = nullptr;
    XoGroup* b = nullptr;
    HxSafePointers* pointers = nullptr;
};

} // namespace

// ---- the free orbit on its own ----------------------------------------------------------

TEST(SoloFreeOrbit, SizesFromTheObjectAndTheCrossHairFromTheView)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoGeometry* rect = Rectangle(root.get(), 3, 4, Vector3(1, 2, 3));
    {
        DSoloViewerFreeOrbit orbit;
        EXPECT_TRUE(std::isnan(orbit.GetTargetPosition().x)) << "no target before Init";
        orbit.Init(root.get(), rect, 1.0f, 0.2f, 0.3f, s.user);
        EXPECT_FLOAT_EQ(orbit.GetTargetDistance(), 5.0f);
        ExpectNear(orbit.GetTargetPosition(), Vector3(1, 2, 3));
        EXPECT_FLOAT_EQ(orbit.GetCamera()->GetFarDist(), 500.0f);
        EXPECT_FLOAT_EQ(orbit.GetCamera()->GetNearDist(), 0.05f);
        EXPECT_FLOAT_EQ(orbit.GetCamera()->GetEl(), 0.2f);
        EXPECT_FLOAT_EQ(orbit.GetCamera()->GetAz(), 0.3f);
        EXPECT_EQ(orbit.GetGroup()->GetParent(), root.get());
        // The target marker: three green strokes of 0.25 either way.
        XoGeometry* centre = orbit.GetOrbitCenter();
        ASSERT_NE(centre, nullptr);
        EXPECT_FALSE(centre->IsHidden());
        const XoVertexData* lines = centre->GetVertexDataNo(0);
        ASSERT_EQ(lines->GetVertexCount(), 6);
        EXPECT_EQ(lines->GetGeomType(), VD_GEOM_LINES);
        ExpectNear(lines->GetVectors()[0], Vector3(-0.25f, 0, 0));
        ExpectNear(lines->GetVectors()[5], Vector3(0, 0, 0.25f));
        EXPECT_EQ(orbit.GetCrossHair(), nullptr) << "made by the first frame";

        // The cross-hair's arms follow the view's shape: 0.03 of the
        // shorter side, half of it either way from the centre.
        struct Case {
            int32_t width, height;
            float x, y;
        } cases[] = {{1600, 900, 0.0084375f, 0.015f}, {900, 1600, 0.015f, 0.0084375f}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            DSoloViewerFreeOrbit fresh;
            fresh.Init(root.get(), rect, 1.0f, 0.0f, 0.0f, s.user);
            s.ViewSize(c.width, c.height);
            fresh.OnFrame(0.0f);
            ASSERT_NE(fresh.GetCrossHair(), nullptr);
            EXPECT_TRUE(fresh.GetCrossHair()->IsHidden());
            const Vector3* v = fresh.GetCrossHair()->GetVertexDataNo(0)->GetVectors();
            EXPECT_NEAR(v[0].x, -c.x, 1e-7f);
            EXPECT_NEAR(v[0].y, c.y, 1e-7f);
        }
        s.ViewSize(1600, 900);
    }
    // Gone from the viewport with the instance.
    DViewport& viewport = s.user->GetSpectator()->GetViewport();
    for (int32_t i = 0; i < viewport.GetDrawableCount(); ++i) {
        auto* named = zeph_cast<XoNamed>(viewport.GetDrawableNo(i));
        EXPECT_FALSE(named && std::string(named->GetName()).rfind("[SoloView", 0) == 0) << named->GetName();
    }
}

TEST(SoloFreeOrbit, KeysAndTheMouseSteer)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoGeometry* rect = Rectangle(root.get(), 3, 4, Vector3(0, 0, 0));
    DSoloViewerFreeOrbit orbit;
    orbit.Init(root.get(), rect, 1.0f, 0.0f, 0.0f, s.user);
    HxUserInput& input = s.user->GetInput();
    XoCamera* camera = orbit.GetCamera();
    const float turn = orbit.GetTurnSpeed();

    // Up held for a second: 0.75 to the power of the speed; Down undoes it.
    input.SetKeyDown(38);
    orbit.OnFrame(1.0f);
    input.SetKeyUp(38);
    EXPECT_NEAR(orbit.GetTargetDistance(), 5.0f * std::pow(0.75f, 4.1666665f), 1e-4f);
    // The camera stands on the line of sight, that far from the target.
    ExpectNear(camera->GetPosition(), camera->GetDirection() * -orbit.GetTargetDistance());
    input.SetKeyDown(40);
    orbit.OnFrame(1.0f);
    input.SetKeyUp(40);
    EXPECT_NEAR(orbit.GetTargetDistance(), 5.0f, 1e-4f);

    // Elevation: Page Up lowers it while invert is on, raises it after, and
    // stops at 89 degrees either way.
    struct Case {
        bool invert;
        int32_t key;
        float seconds, el;
    } cases[] = {
        {true, 33, 0.1f, -0.1f * turn},
        {false, 33, 0.1f, 0.0f},
        {false, 33, 5.0f, kMaxEl},
        {true, 33, 10.0f, -kMaxEl},
        {false, 34, 0.1f, -kMaxEl},
    };
    for (const Case& c : cases) {
        orbit.SetInvert(c.invert);
        input.SetKeyDown(c.key);
        orbit.OnFrame(c.seconds);
        input.SetKeyUp(c.key);
        EXPECT_NEAR(camera->GetEl(), c.el, 1e-5f) << "key " << c.key << " for " << c.seconds;
    }
    camera->SetEl(0.0f);
    orbit.SetInvert(false);

    // The right button puts the cross-hair at the pointer and takes it away.
    input.SetMousePos(0.3f, -0.2f);
    orbit.OnInput(HXEV_BUTTONDOWN, HxEventData(2));
    ASSERT_FALSE(orbit.GetCrossHair()->IsHidden());
    ExpectNear(orbit.GetCrossHair()->GetPosition(), Vector3(0.3f, -0.2f, 0));
    // 0.1 to the right: a turn of 0.2 x turn speed a second, level.
    input.SetMousePos(0.4f, -0.2f);
    const float az = camera->GetAz();
    orbit.OnFrame(1.0f);
    EXPECT_NEAR(camera->GetAz() - az, 0.2f * turn, 1e-4f);
    EXPECT_NEAR(camera->GetEl(), 0.0f, 1e-6f);
    // 0.1 up as well: the elevation by 2 x (0.1 - 0.025) x turn speed.
    input.SetMousePos(0.4f, -0.1f);
    orbit.OnFrame(0.5f);
    EXPECT_NEAR(camera->GetEl(), 0.5f * 2.0f * 0.075f * turn, 1e-4f);
    // Off again: the pointer no longer steers.
    orbit.OnInput(HXEV_BUTTONDOWN, HxEventData(2));
    EXPECT_TRUE(orbit.GetCrossHair()->IsHidden());
    const float el = camera->GetEl();
    orbit.OnFrame(1.0f);
    EXPECT_FLOAT_EQ(camera->GetEl(), el);
}

// ---- commands ------------------------------------------------------------------------------

TEST(SoloViewer, WordsAndTheirPrefix)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.pointers, nullptr);
    s.Run(s.StartOn(s.a));
    ASSERT_EQ(s.Mode(), HxSoloViewer::kAutoOrbit);
    struct Case {
        const char* text;
        bool consumed;
        Texts said;
        flymode_t mode;
    } cases[] = {
        {"SOLOVIEW FLYING", true, {"TEXT SOLOVIEWER IS_FLYING"}, HxSoloViewer::kFly},
        {"SOLOVIEW ORBIT", true, {"TEXT SOLOVIEWER IS_AUTOORBIT"}, HxSoloViewer::kAutoOrbit},
        {"soloview fly", false, {}, HxSoloViewer::kAutoOrbit},
        {"SOLOVIEW fly", true, {}, HxSoloViewer::kAutoOrbit},
        {"SOLOVIEW JUMP", true, {}, HxSoloViewer::kAutoOrbit},
        {"SOLOVIEW", false, {}, HxSoloViewer::kAutoOrbit},
        {"SOLOVIEWFLY", false, {}, HxSoloViewer::kAutoOrbit},
        {"SOLOVIEW FREEORBIT", true, {"TEXT SOLOVIEWER IS_ORBIT"}, HxSoloViewer::kFreeOrbit},
        // Any origin.
        {"SOLOVIEW FREEORBIT", true, {"TEXT SOLOVIEWER IS_ORBIT"}, HxSoloViewer::kFreeOrbit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(s.user->OnText(c.text, HxOrigin::Session), c.consumed);
        EXPECT_EQ(Lines(s.session.TakeTranscript(), "TEXT SOLOVIEWER "), c.said);
        EXPECT_EQ(s.Mode(), c.mode);
    }

    // ALWAYS: no number sets the offer, 0 clears it, C notation reads 0x10.
    struct Offer {
        const char* text;
        bool offer;
    } offers[] = {{"SOLOVIEW ALWAYS 0", false}, {"SOLOVIEW ALWAYS", true}, {"SOLOVIEW ALWAYS 00", false},
                  {"SOLOVIEW ALWAYS 0x10", true}, {"SOLOVIEW ALWAYS 0", false}, {"SOLOVIEW ALWAYS x", true}};
    for (const Offer& c : offers) {
        EXPECT_TRUE(s.user->OnText(c.text, HxOrigin::Local));
        EXPECT_EQ(HxSoloViewer::GetOffer(), c.offer) << c.text;
    }

    // The flags, and Generate setting them back.
    s.Run("SOLOVIEW HIDEVIEWMODESMENU\nSOLOVIEW HIDEORBITCENTER 0");
    EXPECT_TRUE(s.solo->IsModesMenuHidden());
    EXPECT_FALSE(s.solo->IsOrbitCenterShown());
    s.Run("SOLOVIEW HIDEORBITCENTER 1");
    EXPECT_TRUE(s.solo->IsOrbitCenterShown());
    s.Run("SOLOVIEW SHOWVIEWMODESMENU\nSOLOVIEW HIDEORBITCENTER 0");
    EXPECT_FALSE(s.solo->IsModesMenuHidden());
    s.solo->Generate();
    EXPECT_TRUE(s.solo->IsOrbitCenterShown());
    EXPECT_TRUE(s.solo->GetInvertElevation());
}

TEST(SoloViewer, StartShowsACopyAndTheNumbersSetTheRig)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    XoGroup* world = s.session.World();
    const int32_t children = world->GetChildCount();
    EXPECT_EQ(s.Said(s.StartOn(s.b, " 50")), Texts{"TEXT SOLOVIEWER IS_AUTOORBIT"});
    ASSERT_NE(s.View(), nullptr);
    EXPECT_EQ(s.solo->GetSoloviewCount(), 1);
    EXPECT_EQ(s.solo->GetViewedObject(), s.b);
    // The scene keeps its object where it was; the rig holds a copy.
    EXPECT_EQ(world->GetChildCount(), children);
    EXPECT_EQ(s.b->GetParent(), world);
    ExpectNear(s.b->GetPosition(), Vector3(2, 0, 0));
    EXPECT_NE(s.Rig()->GetObject(), s.b);
    // The handler's camera is the rig's and the user looks through it.
    EXPECT_TRUE(s.solo->IsActive());
    EXPECT_EQ(s.solo->GetCamera(), s.Rig()->GetCamera());
    EXPECT_EQ(s.user->GetSpectator()->GetCamera(), s.Rig()->GetCamera());
    // B's square has half extents (1, 1, 0): size √2, below 1 no extra 1.
    const float size = std::sqrt(2.0f);
    EXPECT_NEAR(s.Rig()->GetCamera()->GetPosition().z, -(size * 0.5f + 1.0f), 1e-4f);
    EXPECT_NEAR(s.Rig()->GetRotator()->GetEl(), 25.0f * kDegree, 1e-5f);
    EXPECT_NEAR(s.Rig()->GetSpinner()->GetMotionInfo().angVel.y, -60.0f * kDegree, 1e-5f);
    EXPECT_TRUE(s.Rig()->GetSpinner()->IsEnabled());
    // The fly camera starts where the rig's camera sees from.
    XoCamera* fly = s.View()->fly_camera.get();
    EXPECT_STREQ(fly->GetName(), "Soloview FlyCam");
    EXPECT_EQ(fly->GetParent(), s.Rig()->GetRoot());
    ExpectNear(fly->GetPosition(), s.Rig()->GetCamera()->GetWorldPosition());
    // The avatar's speeds drive the walking movement and the free orbit.
    HxPuppet* avatar = s.user->GetPuppet();
    ASSERT_NE(avatar, nullptr);
    EXPECT_FLOAT_EQ(s.View()->movement.GetWalkSpeed(), avatar->GetWalkSpeed());
    EXPECT_FLOAT_EQ(s.View()->free_orbit.GetTurnSpeed(), avatar->GetTurnSpeed());

    // All the numbers, spin 0 standing still; a START replaces the view
    // without keeping it.
    s.Run(s.StartOn(s.a, " 200 -10 0"));
    EXPECT_EQ(s.solo->GetSoloviewCount(), 1);
    EXPECT_NEAR(s.Rig()->GetRotator()->GetEl(), -10.0f * kDegree, 1e-5f);
    EXPECT_FALSE(s.Rig()->GetSpinner()->IsEnabled());
    const Vector3 direction = s.Rig()->GetRotator()->GetDirection();
    s.Run("frames 10");
    ExpectNear(s.Rig()->GetRotator()->GetDirection(), direction);
    // Unreadable and non-finite numbers take their defaults.
    s.Run(s.StartOn(s.a, " nan inf x"));
    EXPECT_NEAR(s.Rig()->GetRotator()->GetEl(), 25.0f * kDegree, 1e-5f);
    EXPECT_NEAR(s.Rig()->GetSpinner()->GetMotionInfo().angVel.y, -60.0f * kDegree, 1e-5f);
}

TEST(SoloViewer, HandlesThatNameNoObjectShowNothing)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    auto* doomed = new XoGroup("doomed", s.session.World());
    const std::string dead = s.Handle(doomed);
    doomed->RemoveFromWorld(0);
    const std::string light = std::to_string(s.pointers->StorePointer(s.session.Scene()));
    for (const std::string& handle : {dead, std::string("987654"), std::string("-1"), std::string("99999999999"),
                                      light}) {
        SCOPED_TRACE(handle);
        s.Run(s.StartOn(s.a));
        ASSERT_NE(s.View(), nullptr);
        EXPECT_TRUE(s.Said("SOLOVIEW START " + handle).empty());
        EXPECT_EQ(s.View(), nullptr) << "the old view is gone";
        EXPECT_FALSE(s.solo->IsActive());
        EXPECT_EQ(s.solo->GetCamera(), nullptr);
    }
    s.Run("frames 2");
    // Without a view the mode words only announce.
    EXPECT_EQ(s.Said("SOLOVIEW FLY\nSOLOVIEW SETCENTER 1 2 3 4"), Texts{"TEXT SOLOVIEWER IS_FLYING"});
}

TEST(SoloViewer, ViewsStackAndStartZeroGoesBack)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    // Nothing to go back to: the stop.
    EXPECT_EQ(s.Said("SOLOVIEW START 0"), Texts{"TEXT SOLOVIEWER IS_STOP"});
    EXPECT_EQ(s.Said("SOLOVIEW START x"), Texts{"TEXT SOLOVIEWER IS_STOP"}) << "no number is 0";

    // Init while a view is shown keeps it; START 0 brings it back in its
    // own mode.
    s.Run(s.StartOn(s.a) + "\nSOLOVIEW FREEORBIT\nframes 1");
    HxSoloViewer::View* first = s.View();
    s.solo->Init(s.b, 1.0f, 0.0f, 0.0f, nullptr);
    EXPECT_EQ(s.solo->GetSoloviewCount(), 2);
    EXPECT_EQ(s.Mode(), HxSoloViewer::kAutoOrbit);
    EXPECT_TRUE(first->free_orbit.GetOrbitCenter()->IsHidden()) << "the kept view's mark is put away";
    s.Run("frames 1");
    EXPECT_EQ(s.Said("SOLOVIEW START 0"), Texts{"TEXT SOLOVIEWER IS_ORBIT"});
    EXPECT_EQ(s.View(), first);
    EXPECT_EQ(s.solo->GetSoloviewCount(), 1);
    EXPECT_TRUE(s.solo->IsActive());
    EXPECT_EQ(s.user->GetSpectator()->GetCamera(), first->free_orbit.GetCamera());
    s.Run("frames 1");
    EXPECT_FALSE(first->free_orbit.GetOrbitCenter()->IsHidden());
    EXPECT_EQ(s.Said("SOLOVIEW START 0"), Texts{"TEXT SOLOVIEWER IS_STOP"});
    EXPECT_EQ(s.solo->GetSoloviewCount(), 0);
    EXPECT_FALSE(s.solo->IsActive());
    EXPECT_NE(s.user->GetSpectator()->GetCamera(), nullptr) << "the avatar's view again";

    // Init without a user does nothing.
    StrongPtr<HxSoloViewer> loose = new HxSoloViewer;
    loose->Init(s.a, 1.0f, 0.0f, 0.0f, nullptr);
    EXPECT_EQ(loose->GetSoloviewCount(), 0);
}

// The trigger command views an object alone: the named one, the scene's
// world for "$$SCENE", with the numbers as percent and degrees; not while a
// view is shown.
TEST(SoloViewer, TheTriggerCommandViewsTheObjectAlone)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.Said("HXTRIGGER soloview 50 10 0 B"), Texts{"TEXT SOLOVIEWER IS_AUTOORBIT"});
    ASSERT_NE(s.View(), nullptr);
    EXPECT_EQ(s.solo->GetViewedObject(), s.b);
    EXPECT_TRUE(s.solo->IsActive());
    EXPECT_EQ(s.user->GetSpectator()->GetCamera(), s.Rig()->GetCamera());
    EXPECT_NEAR(s.Rig()->GetRotator()->GetEl(), 10.0f * kDegree, 1e-5f);
    EXPECT_FALSE(s.Rig()->GetSpinner()->IsEnabled());
    // The copy alone: B's square, not A's.
    const float size = std::sqrt(2.0f);
    EXPECT_NEAR(s.Rig()->GetCamera()->GetPosition().z, -(size * 0.5f + 1.0f), 1e-4f);

    // While the view is shown another soloview changes nothing.
    EXPECT_TRUE(s.Said("HXTRIGGER soloview 100 25 60 A").empty());
    EXPECT_EQ(s.solo->GetViewedObject(), s.b);
    EXPECT_EQ(s.solo->GetSoloviewCount(), 1);

    s.Run("SOLOVIEW START 0");
    ASSERT_FALSE(s.solo->IsActive());
    s.Run("HXTRIGGER soloview 100 25 60 $$SCENE");
    EXPECT_EQ(s.solo->GetViewedObject(), s.session.World());
    EXPECT_NEAR(s.Rig()->GetRotator()->GetEl(), 25.0f * kDegree, 1e-5f);
}

// ---- the modes ---------------------------------------------------------------------------

TEST(SoloViewer, ModesHandOverDirectionCentreAndDistance)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    s.Run(s.StartOn(s.b) + "\nframes 7");
    XoGroup* rotator = s.Rig()->GetRotator();
    XoCamera* rig_camera = s.Rig()->GetCamera();
    const Vector3 direction = rotator->GetDirection();
    const Vector3 centre = rotator->GetPosition();
    const float distance = -rig_camera->GetPosition().z;

    EXPECT_EQ(s.Said("SOLOVIEW FREEORBIT"), Texts{"TEXT SOLOVIEWER IS_ORBIT"});
    DSoloViewerFreeOrbit& orbit = s.View()->free_orbit;
    EXPECT_FALSE(s.Rig()->GetSpinner()->IsEnabled());
    ExpectNear(orbit.GetCamera()->GetDirection(), direction);
    ExpectNear(orbit.GetTargetPosition(), centre);
    EXPECT_FLOAT_EQ(orbit.GetTargetDistance(), distance);
    s.Run("frames 3");
    // The same viewpoint in the rig's coordinates.
    ExpectNear(orbit.GetCamera()->GetWorldPosition(), rig_camera->GetWorldPosition());
    EXPECT_FALSE(orbit.GetOrbitCenter()->IsHidden());
    EXPECT_EQ(s.user->GetSpectator()->GetCamera(), orbit.GetCamera());
    // GoFly to the mode shown announces again and changes nothing.
    EXPECT_EQ(s.Said("SOLOVIEW FREEORBIT"), Texts{"TEXT SOLOVIEWER IS_ORBIT"});
    ExpectNear(orbit.GetTargetPosition(), centre);

    // The cross-hair on in free orbit goes with it.
    s.Run("mouse 0.2 0.2\nclick 2");
    ASSERT_NE(orbit.GetCrossHair(), nullptr);
    EXPECT_FALSE(orbit.GetCrossHair()->IsHidden());
    EXPECT_EQ(s.Said("SOLOVIEW ORBIT"), Texts{"TEXT SOLOVIEWER IS_AUTOORBIT"});
    EXPECT_TRUE(orbit.GetCrossHair()->IsHidden());
    ExpectNear(rotator->GetDirection(), direction);
    ExpectNear(rotator->GetPosition(), centre);
    EXPECT_NEAR(-rig_camera->GetPosition().z, distance, 1e-5f);
    EXPECT_TRUE(s.Rig()->GetSpinner()->IsEnabled());

    // SETCENTER x z y distance in free orbit.
    s.Run("SOLOVIEW FREEORBIT\nSOLOVIEW SETCENTER 1 2 3 4\nframes 1");
    ExpectNear(orbit.GetTargetPosition(), Vector3(1, 3, 2));
    EXPECT_FLOAT_EQ(orbit.GetTargetDistance(), 4.0f);
    ExpectNear(orbit.GetOrbitCenter()->GetPosition(), Vector3(1, 3, 2));
    ExpectNear(orbit.GetCamera()->GetPosition(), Vector3(1, 3, 2) - orbit.GetCamera()->GetDirection() * 4.0f);
    // ... and in auto orbit it moves the rotator and the camera.
    s.Run("SOLOVIEW ORBIT\nSOLOVIEW SETCENTER 5 6 7 2");
    ExpectNear(rotator->GetPosition(), Vector3(5, 7, 6));
    EXPECT_FLOAT_EQ(rig_camera->GetPosition().z, -2.0f);
    // The centre mark only in the orbit modes and while it is wanted.
    s.Run("frames 1");
    EXPECT_FALSE(orbit.GetOrbitCenter()->IsHidden());
    s.Run("SOLOVIEW HIDEORBITCENTER 0\nframes 1");
    EXPECT_TRUE(orbit.GetOrbitCenter()->IsHidden());
    s.Run("SOLOVIEW HIDEORBITCENTER 1\nSOLOVIEW FLY\nframes 1");
    EXPECT_TRUE(orbit.GetOrbitCenter()->IsHidden());
}

TEST(SoloViewer, AutoOrbitKeys)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    s.Run(s.StartOn(s.b, " 100 0"));
    XoGroup* rotator = s.Rig()->GetRotator();
    XoCamera* rig_camera = s.Rig()->GetCamera();
    XoMotionController* spinner = s.Rig()->GetSpinner();
    const float frame = 0.02f;

    // Page Up lowers (invert is on) for the five frames it is held.
    s.Run("key down 33\nframes 5\nkey up 33");
    EXPECT_NEAR(rotator->GetEl(), -5 * frame, 1e-4f);
    s.Run("key down 16\nkey down 38\nframes 5\nkey up 38\nkey up 16");
    EXPECT_NEAR(rotator->GetEl(), -10 * frame, 1e-4f);
    // Up alone zooms by 0.75 a second.
    const float z = rig_camera->GetPosition().z;
    s.Run("key down 38\nframes 50\nkey up 38");
    EXPECT_NEAR(rig_camera->GetPosition().z, z * 0.75f, 1e-3f);
    s.Run("key down 40\nframes 50\nkey up 40");
    EXPECT_NEAR(rig_camera->GetPosition().z, z, 1e-3f);

    // Left and Right stop and start the spin, turning its way; minus and
    // plus change its speed.
    ASSERT_TRUE(spinner->IsEnabled());
    const float y = spinner->GetMotionInfo().angVel.y;
    s.Run("key down 39");
    EXPECT_FALSE(spinner->IsEnabled());
    s.Run("key up 39\nkey down 39");
    EXPECT_TRUE(spinner->IsEnabled());
    EXPECT_FLOAT_EQ(spinner->GetMotionInfo().angVel.y, std::fabs(y));
    s.Run("key up 39\nkey down 189\nkey up 189");
    EXPECT_FLOAT_EQ(spinner->GetMotionInfo().angVel.y, std::fabs(y) * 0.8333333f);
    EXPECT_FLOAT_EQ(s.View()->free_orbit.GetTurnSpeed(), DSoloViewerFreeOrbit::kDefaultTurnSpeed * 0.8333333f);
    s.Run("key down 107\nkey up 107");
    EXPECT_NEAR(spinner->GetMotionInfo().angVel.y, std::fabs(y), 1e-5f);
    // Held over a frame, Left switches to free orbit.
    EXPECT_EQ(s.Mode(), HxSoloViewer::kAutoOrbit);
    EXPECT_EQ(s.Said("key down 37\nframes 1\nkey up 37"), Texts{"TEXT SOLOVIEWER IS_ORBIT"});
    EXPECT_EQ(s.Mode(), HxSoloViewer::kFreeOrbit);
    // Ctrl with Up too, from auto orbit.
    s.Run("SOLOVIEW ORBIT");
    EXPECT_EQ(s.Said("key down 17\nkey down 38\nframes 1\nkey up 38\nkey up 17"), Texts{"TEXT SOLOVIEWER IS_ORBIT"});
}

TEST(SoloViewer, FlyModeWalksTheFlyCameraAndBookmarksRememberIt)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    s.Run(s.StartOn(s.b, " 300 0 0"));
    XoCamera* fly = s.View()->fly_camera.get();
    const Vector3 start = fly->GetPosition();
    const Vector3 ahead = fly->GetDirection();
    EXPECT_EQ(s.Said("SOLOVIEW FLY\nframes 1"), Texts{"TEXT SOLOVIEWER IS_FLYING"});
    EXPECT_EQ(s.user->GetSpectator()->GetCamera(), fly);
    // A mode change does not move the fly camera.
    ExpectNear(fly->GetPosition(), start);

    // Up held for half a second walks along the heading at the avatar's speed.
    const float speed = s.View()->movement.GetWalkSpeed();
    s.Run("key down 38\nframes 25\nkey up 38");
    const Vector3 walked = fly->GetPosition() - start;
    EXPECT_NEAR(walked.Length(), speed * 0.5f, 0.05f * speed);
    EXPECT_GT(walked ^ ahead, 0.99f * walked.Length());
    // Right turns it.
    const float az = fly->GetAz();
    s.Run("key down 39\nframes 10\nkey up 39");
    EXPECT_GT(fly->GetAz(), az);

    // Page Up rises; Shift with Right steps aside without turning.
    struct Case {
        const char* keys;
        Vector3 step;
    } cases[] = {
        {"key down 33\nframes 10\nkey up 33", Vector3(0, speed * 0.2f, 0)},
        {"key down 16\nkey down 39\nframes 10\nkey up 39\nkey up 16",
         Vector3(std::cos(fly->GetAz()), 0, -std::sin(fly->GetAz())) * (speed * 0.2f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const Vector3 from = fly->GetPosition();
        const float heading = fly->GetAz();
        s.Run(c.keys);
        ExpectNear(fly->GetPosition() - from, c.step, 0.02f * speed);
        EXPECT_FLOAT_EQ(fly->GetAz(), heading);
    }

    // Ctrl+1 keeps the viewpoint; 2 was never kept and does nothing.
    s.Run("key down 17\nkey down 49\nkey up 49\nkey up 17");
    ASSERT_TRUE(HxSoloViewer::GetBookmark(0).has_value());
    const Vector3 kept = fly->GetPosition();
    s.Run("key down 38\nframes 10\nkey up 38\nSOLOVIEW ORBIT");
    EXPECT_TRUE(s.Said("key down 50\nkey up 50").empty());
    EXPECT_EQ(s.Mode(), HxSoloViewer::kAutoOrbit);
    // 1 from auto orbit flies there.
    EXPECT_EQ(s.Said("key down 49\nkey up 49"), Texts{"TEXT SOLOVIEWER IS_FLYING"});
    EXPECT_EQ(s.Mode(), HxSoloViewer::kFly);
    ExpectNear(fly->GetPosition(), kept);
}

TEST(SoloViewer, ClicksMoveTheFreeOrbitsCentre)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    s.Run(s.StartOn(s.b, " 400 0 0") + "\nSOLOVIEW FREEORBIT\nframes 1");
    DSoloViewerFreeOrbit& orbit = s.View()->free_orbit;
    // Move the centre off, then Ctrl+click on empty space: the shown
    // object's centre and radius again.
    s.Run("SOLOVIEW SETCENTER 3 3 3 9\nmouse 0.95 0.95\nframes 1\nclick");
    // A click without Ctrl changes nothing.
    ExpectNear(orbit.GetTargetPosition(), Vector3(3, 3, 3));
    s.Run("key down 17\nclick\nkey up 17");
    Vector3 centre;
    float radius = 0.0f;
    DSoloViewerFreeOrbit::GetObjectPosition(s.Rig()->GetObject(), centre, radius);
    ExpectNear(orbit.GetTargetPosition(), centre);
    EXPECT_FLOAT_EQ(orbit.GetTargetDistance(), radius);
    EXPECT_NEAR(radius, std::sqrt(2.0f), 1e-5f);
    // Ctrl+click on the object: its hit point, the object's radius.
    // (The view drawn in a frame is the one the frame before set.)
    s.Run("mouse 0.1 0.1\nframes 2\nkey down 17\nclick\nkey up 17");
    EXPECT_FLOAT_EQ(orbit.GetTargetDistance(), radius);
    EXPECT_NEAR(orbit.GetTargetPosition().z, centre.z, 1e-4f) << "on the square's plane";
    EXPECT_GT(std::fabs(orbit.GetTargetPosition().x - centre.x), 0.01f);
    EXPECT_GT(std::fabs(orbit.GetTargetPosition().y - centre.y), 0.01f);
}

// ---- the context menu ----------------------------------------------------------------------

TEST(SoloViewer, TheContextMenuOffersTheViewAndThenTheModes)
{
    SoloSession s;
    ASSERT_TRUE(s.ok);
    const std::string on_a = MouseAt(Vector3(-2, 0, 0)) + "\nframes 1\ndblclick";
    const Texts menu = Lines(s.Run(on_a), "TEXT CONTEXTMENU ");
    ASSERT_EQ(menu.size(), 1u);
    const std::string prefix = "TEXT CONTEXTMENU Soloview,SOLOVIEW START ";
    ASSERT_EQ(menu[0].rfind(prefix, 0), 0u) << menu[0];
    const std::string handle = menu[0].substr(prefix.size());
    EXPECT_STREQ(zeph_cast<XoNamed>(s.pointers->GetPointer(std::stoi(handle)))->GetName(), "A face");

    // Chosen: the view of A, and the menu now offers the other modes.
    EXPECT_EQ(Lines(s.Run("choose SOLOVIEW START " + handle), "TEXT SOLOVIEWER "),
              Texts{"TEXT SOLOVIEWER IS_AUTOORBIT"});
    ASSERT_NE(s.View(), nullptr);
    struct Case {
        const char* word;
        const char* items;
    } cases[] = {
        {"ORBIT", "Free Mode,SOLOVIEW FLY,Free Orbit Mode,SOLOVIEW FREEORBIT,Close Soloview,SOLOVIEW START 0"},
        {"FLY", "Orbit Mode,SOLOVIEW ORBIT,Free Orbit Mode,SOLOVIEW FREEORBIT,Close Soloview,SOLOVIEW START 0"},
        {"FREEORBIT", "Free Mode,SOLOVIEW FLY,Orbit Mode,SOLOVIEW ORBIT,Close Soloview,SOLOVIEW START 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        s.Run(std::string("SOLOVIEW ") + c.word);
        HxContextMenu::ContextMenu record;
        s.user->OnInput(HXMSG_CONTEXTMENU, &record);
        std::string joined;
        for (const std::string& item : record.items)
            joined += (joined.empty() ? "" : ",") + item;
        EXPECT_EQ(joined, c.items);
    }
    s.Run("SOLOVIEW HIDEVIEWMODESMENU");
    HxContextMenu::ContextMenu record;
    s.user->OnInput(HXMSG_CONTEXTMENU, &record);
    EXPECT_TRUE(record.items.empty());

    // Without a view and with the menu hidden: no item, but the picked
    // entity is stored.
    s.Run("SOLOVIEW START 0\nSOLOVIEW START 0");
    ASSERT_EQ(s.View(), nullptr);
    const int32_t stored = s.pointers->GetCount();
    const std::string on_b = MouseAt(Vector3(2, 0, 0)) + "\nframes 1\ndblclick";
    EXPECT_TRUE(Lines(s.Run(on_b), "TEXT CONTEXTMENU ").empty());
    EXPECT_EQ(s.pointers->GetCount(), stored + 1);
    // Without the offer nothing is stored either; nor for empty space.
    s.Run("SOLOVIEW SHOWVIEWMODESMENU\nSOLOVIEW ALWAYS 0");
    EXPECT_TRUE(Lines(s.Run(on_a), "TEXT CONTEXTMENU ").empty());
    s.Run("SOLOVIEW ALWAYS 1");
    EXPECT_TRUE(Lines(s.Run("mouse 0.95 0.95\nframes 1\ndblclick"), "TEXT CONTEXTMENU ").empty());
    EXPECT_EQ(s.pointers->GetCount(), stored + 1);
}
