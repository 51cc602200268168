// The solo viewer's rig: an object of a scene shown as a copy that leaves
// the scene as it was; the camera's distance and clipping from the object's
// size; the rotator at the object's centre, raised and turned by the
// spinner (or standing still); the three lights only for an object without
// lighting of its own; a rig built again or for nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/testing/FixedFrames.h"
#include "plugins/utils/solo/XoSoloViewer.h"
#include "plugins/utils/tests/UtilsTestSupport.h"

using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

// Registers the environment during static initialisation, before the tests run; the value itself
// is not used.
[[maybe_unused]] const bool registered = utilstest::AddEnvironment();

constexpr float kPi = 3.14159265f;

// A box of the given full size around `centre` (in its own space), placed
// in the world at `at` and turned.
XoDrawable* Box(XoGroup* world, const char* name, const Vector3& size, const Vector3& centre = Vector3(),
                const Vector3& at = Vector3())
{
    // With a null world the box has no parent, which makes it a free object for Init.
    auto* box = new XoDrawable(name, world);
    StrongPtr<XoBox> shape = new XoBox(size);
    if (centre.SqrLength() > 0.0f)
        shape->SetPivot(centre);
    box->SetShape(shape.get());
    box->MoveTo(at);
    // The turn gives the tests something to see: a shown object must be back at azimuth 0, an
    // untouched original still at 0.7.
    box->SetAz(0.7f);
    return box;
}

// Collects the lights among the root's direct children in child order, which is the order Init
// creates them in, so a test can match them to its expected list by index.
std::vector<XoLight*> LightsOf(const XoSoloViewer& rig)
{
    std::vector<XoLight*> lights;
    XoGroup* root = rig.GetRoot();
    for (int32_t i = 0; i < root->GetChildCount(); ++i)
        if (auto* light = zeph_cast<XoLight>(root->GetChildNo(i)))
            lights.push_back(light);
    return lights;
}

// The world position is worked out from the rotator's current angles, so it has to be updated
// before each reading, above all after frames in which the spinner ran.
Vector3 CameraWorld(const XoSoloViewer& rig)
{
    rig.GetCamera()->UpdateWorldSpace();
    return rig.GetCamera()->GetWorldPosition();
}

::testing::AssertionResult Close(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    if ((a - b).Length() <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

} // namespace

// The chair is the middle one of three children, so that taking it out and putting it back at the
// end of the list would show up as a changed order.
TEST(SoloViewer, AnObjectOfASceneIsShownAsACopyAndTheSceneStaysAsItWas)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    XoDrawable* left = Box(world, "left", Vector3(1, 1, 1), Vector3(), Vector3(-5, 0, 0));
    XoDrawable* chair = Box(world, "chair", Vector3(2, 2, 2), Vector3(), Vector3(4, 1, 2));
    XoDrawable* right = Box(world, "right", Vector3(1, 1, 1), Vector3(), Vector3(5, 0, 0));
    world->UpdateTreeWorldSpace();
    const zephTypes::DTransform chair_pose = chair->GetTransform();
    // Taken before Init and compared afterwards: an equal count shows that the rig keeps no
    // reference to the original, only to its copy.
    const int32_t chair_refs = chair->GetRefCount();

    StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
    rig->Init(chair, 1.0f, 0.0f, 0.0f);

    // The scene: the same children in the same order, the object in place.
    ASSERT_EQ(world->GetChildCount(), 3);
    EXPECT_EQ(world->GetChildNo(0), left);
    EXPECT_EQ(world->GetChildNo(1), chair);
    EXPECT_EQ(world->GetChildNo(2), right);
    EXPECT_EQ(chair->GetParent(), world.get());
    EXPECT_EQ(chair->GetRefCount(), chair_refs);
    EXPECT_TRUE(Close(chair->GetPosition(), chair_pose.GetPosition()));
    EXPECT_FLOAT_EQ(chair->GetAz(), 0.7f);
    EXPECT_EQ(right->GetParent(), world.get());

    // The rig: its own tree with the copy, unmoved, at the root.
    XoEntity* shown = rig->GetObject();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, chair);
    EXPECT_STREQ(shown->GetOwnName(), "chair");
    EXPECT_EQ(shown->GetParent(), rig->GetRoot());
    EXPECT_EQ(shown->GetRoot(), rig->GetRoot());
    // The original stands at (4, 1, 2) with azimuth 0.7; the copy has been reset, so both its
    // position and its azimuth are zero.
    EXPECT_TRUE(Close(shown->GetPosition(), Vector3()));
    EXPECT_FLOAT_EQ(shown->GetAz(), 0.0f);

    XoGroup* root = rig->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetOwnName(), "SoloViewer Root");
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_STREQ(rig->GetRotator()->GetOwnName(), "SoloViewer CamRotator");
    EXPECT_EQ(rig->GetRotator()->GetParent(), root);
    EXPECT_STREQ(rig->GetCamera()->GetOwnName(), "SoloViewer RotatorCam");
    EXPECT_EQ(rig->GetCamera()->GetParent(), rig->GetRotator());
    EXPECT_EQ(rig->GetSpinner()->GetObject(), rig->GetRotator());
    EXPECT_EQ(rig->GetRotator()->GetController(), rig->GetSpinner());
    // The rotator is created with the root as parent before the object is attached, hence child 0
    // and child 1. The lights come after them.
    EXPECT_EQ(root->GetChildNo(0), rig->GetRotator());
    EXPECT_EQ(root->GetChildNo(1), shown);

    // A free object is shown itself, its transform reset.
    StrongPtr<XoDrawable> loose = Box(nullptr, "loose", Vector3(1, 1, 1), Vector3(), Vector3(3, 3, 3));
    // The same rig is used again, so this Init also replaces the rig built around the chair's
    // copy.
    rig->Init(loose, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(rig->GetObject(), loose.get());
    EXPECT_EQ(loose->GetParent(), rig->GetRoot());
    EXPECT_TRUE(Close(loose->GetPosition(), Vector3()));
}

TEST(SoloViewer, TheCameraStandsBackByTheObjectsSize)
{
    // Each row gives the size that Init should derive and what follows from it. For half extents
    // 3, 4, 0 the size is 5, so factor 2 puts the camera at 5 * 2 + 1 = 11, the far plane at 5 *
    // 100 = 500 and the near plane at 5 * 0.01 = 0.05.
    const struct {
        const char* name;
        Vector3 size;     // full box size; zero: an entity without a volume
        float factor;
        float distance;   // camera's local z is minus this
        float far_dist;
        float near_dist;
    } cases[] = {
        // Half extents (3, 4, 0): size 5.
        {"half extents 3 4 0", Vector3(6, 8, 0), 2.0f, 5 * 2.0f + 1, 500.0f, 0.05f},
        {"factor 0.5", Vector3(6, 8, 0), 0.5f, 5 * 0.5f + 1, 500.0f, 0.05f},
        // Below size 1 the extra unit is left out.
        {"size 0.5", Vector3(0.6f, 0.8f, 0), 3.0f, 0.5f * 3.0f, 50.0f, 0.005f},
        // No volume: size 10.
        {"no volume", Vector3(), 1.5f, 10 * 1.5f + 1, 1000.0f, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<XoEntity> object;
        if (c.size.SqrLength() > 0.0f)
            object = Box(nullptr, "box", c.size);
        else
            object = new XoEntity("bare");
        XoSoloViewer rig;
        // The rig lives on the stack, so the test holds a reference of its own: a counted pointer
        // that comes and goes must not bring the count to zero and delete it.
        rig.AddRef();
        rig.Init(object, c.factor, 0.0f, 0.0f);
        XoCamera* camera = rig.GetCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_TRUE(Close(camera->GetPosition(), Vector3(0, 0, -c.distance)));
        // The tolerances scale with the expected value, since one fixed tolerance would be too
        // loose for a near distance of 0.005 and too tight for a far distance of 1000.
        EXPECT_NEAR(camera->GetFarDist(), c.far_dist, c.far_dist * 1e-5);
        EXPECT_NEAR(camera->GetNearDist(), c.near_dist, c.near_dist * 1e-5);
        EXPECT_TRUE(camera->HasNearClip());
        EXPECT_TRUE(camera->HasFarClip());
    }
}

TEST(SoloViewer, TheRotatorSitsAtTheCentreRaisedByTheElevation)
{
    // A box whose centre is off its origin, placed and turned in a scene:
    // the copy is reset, so the centre is the box's own.
    StrongPtr<XoGroup> world = new XoGroup("world");
    // The centre (1, 2, 3) is in the box's own space. Had the copy kept its place at x = 10 or its
    // turn of 0.7, the rotator would end up somewhere else.
    XoDrawable* chair = Box(world, "chair", Vector3(2, 2, 2), Vector3(1, 2, 3), Vector3(10, 0, 0));
    StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
    const float elevation = 25.0f * kPi / 180.0f;
    rig->Init(chair, 1.0f, elevation, 0.0f);
    EXPECT_TRUE(Close(rig->GetRotator()->GetPosition(), Vector3(1, 2, 3)));
    EXPECT_NEAR(rig->GetRotator()->GetEl(), elevation, 1e-6);

    // The camera looks at the centre from the distance, raised by the
    // elevation.
    const float distance = std::sqrt(3.0f) + 1.0f;
    // Half extents of 1, 1, 1 give the size sqrt(3), about 1.732, so with factor 1 the camera is
    // about 2.732 from the centre.
    const Vector3 eye = CameraWorld(*rig);
    EXPECT_NEAR((eye - Vector3(1, 2, 3)).Length(), distance, 1e-4);
    // The height above or below the centre is 2.732 * sin(25 degrees), about 1.155; the absolute
    // value leaves open which side a positive elevation leads to.
    EXPECT_NEAR(std::fabs(eye.y - 2.0f), distance * std::sin(elevation), 1e-4);
    const Vector3 look = rig->GetCamera()->GetWorldDirection();
    // Going the full distance along the view direction has to arrive at the centre, which checks
    // position and direction together.
    EXPECT_TRUE(Close(eye + look * distance, Vector3(1, 2, 3)));
}

TEST(SoloViewer, TheSpinnerTurnsTheViewOrLeavesItStanding)
{
    // Frames of a fixed 100 milliseconds make the ten frames run below exactly one second, so the
    // angle turned equals the spin in radians.
    zeph::testing::FixedFrames frames(100);
    ASSERT_TRUE(frames.Ready());
    // One object serves all the spins. Each rig is gone before the next is built, so the object is
    // free again each time and is shown itself. Its centre is the origin.
    StrongPtr<XoDrawable> object = Box(nullptr, "object", Vector3(6, 8, 0));
    const float elevation = 0.4f;
    for (float spin : {0.0f, 1e-6f, 0.5f, -1.0f}) {
        SCOPED_TRACE(spin);
        StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
        rig->Init(object, 1.0f, elevation, spin);
        XoMotionController* spinner = rig->GetSpinner();
        ASSERT_NE(spinner, nullptr);
        // The same limit as Init's zero test is expected here: 1e-6 lies below 1/65536, about
        // 1.5e-5, and counts as standing still, while 0.5 and -1 turn the view.
        const bool still = std::fabs(spin) < 1.0f / 65536.0f;
        EXPECT_EQ(spinner->IsEnabled(), !still);
        // A standing view still carries the speed -1, ready for when the spinner is enabled;
        // otherwise the sign of the spin is turned round.
        EXPECT_FLOAT_EQ(spinner->GetMotionInfo().angVel.y, still ? -1.0f : -spin);
        EXPECT_FLOAT_EQ(spinner->GetMotionInfo().angVel.x, 0.0f);
        EXPECT_FLOAT_EQ(spinner->GetMotionInfo().angVel.z, 0.0f);

        const Vector3 before = CameraWorld(*rig);
        frames.Run(10);
        const Vector3 after = CameraWorld(*rig);
        if (still) {
            EXPECT_TRUE(Close(after, before)) << "the view stands still";
            continue;
        }
        // One second later the camera has turned by the spin about the
        // vertical axis through the centre, at the same height and distance.
        EXPECT_NEAR(after.y, before.y, 1e-3);
        // The box is centred on the origin, so the length of the camera's position is its distance
        // from the centre.
        EXPECT_NEAR(after.Length(), before.Length(), 1e-3);
        // The angle about the vertical axis, measured from +z towards +x. The difference of two
        // such angles can be off by a full turn when the camera passes the seam at pi.
        const float turned = std::atan2(after.x, after.z) - std::atan2(before.x, before.z);
        // The remainder folds the difference into -pi to pi, which removes that full turn; a spin
        // of 0.5 should then give -0.5.
        EXPECT_NEAR(std::remainder(turned, 2 * kPi), -spin, 2e-3);
        EXPECT_NEAR(rig->GetRotator()->GetEl(), elevation, 1e-3) << "the elevation is kept";
        // The rig goes while it spins: its update goes with it.
        rig = nullptr;
        // Runs a frame with the rig gone, which would bring out an update still registered for the
        // released spinner.
        frames.Run();
    }
}

TEST(SoloViewer, ThreeLightsOnlyForAnObjectWithoutLightingOfItsOwn)
{
    StrongPtr<XoLight> lamp = new XoLight("lamp");
    // The last flag is the expected result. The material flag does double duty: together with
    // lighting it also decides whether the object's lighting property lists the lamp, so the last
    // row gets an empty one.
    const struct {
        const char* name;
        bool state;
        bool material;
        bool lighting;
        bool lights;
    } cases[] = {
        {"no render state", false, false, false, true},
        {"a render state without lighting", true, true, false, true},
        {"a lighting property", true, true, true, false},
        {"an empty lighting property", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<XoDrawable> object = Box(nullptr, "object", Vector3(1, 1, 1));
        if (c.state) {
            XoRenderState* state = object->CreateRenderState();
            if (c.material)
                state->Push(new XoMaterialProperty);
            if (c.lighting) {
                StrongPtr<XoLightingProperty> own = new XoLightingProperty;
                if (c.material)
                    own->AttachLight(lamp);
                state->Push(own.get());
            }
        }
        // May be null, as in the first row; Init must then not create a render state on the object
        // either.
        XoRenderState* own_state = object->GetRenderState();
        StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
        rig->Init(object, 1.0f, 0.0f, 0.0f);
        const std::vector<XoLight*> lights = LightsOf(*rig);
        EXPECT_EQ(object->GetRenderState(), own_state) << "the object's own state is not touched";
        if (!c.lights) {
            EXPECT_TRUE(lights.empty());
            // With no rig light there is no IncludeObject call on the root, so the root never gets
            // a render state.
            EXPECT_EQ(rig->GetRoot()->GetRenderState(), nullptr);
            continue;
        }
        ASSERT_EQ(lights.size(), 3u);
        const struct {
            lighttype_t type;
            Vector3 direction;
            float value;
        } expected[] = {
            {LIGHT_DIRECTIONAL, Vector3(0.431f, -0.765f, 0.478f), 1.0f},
            {LIGHT_DIRECTIONAL, Vector3(-0.464f, 0.721f, -0.515f), 0.94f},
            {LIGHT_AMBIENT, Vector3(), 0.25f},
        };
        XoRenderState* root_state = rig->GetRoot()->GetRenderState();
        ASSERT_NE(root_state, nullptr);
        // The lookup is by the class descriptor of XoLightingProperty, so a property found this
        // way can be cast statically.
        auto* reach = static_cast<XoLightingProperty*>(root_state->FindRenderProperty(&XoLightingProperty::_CD));
        ASSERT_NE(reach, nullptr);
        // The lights have to be listed as ones that do light the tree; in an exclude list the same
        // three entries would mean the opposite.
        EXPECT_FALSE(reach->IsExcludeList());
        EXPECT_EQ(reach->GetLightCount(), 3);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lights[i]->GetType(), expected[i].type);
            const float v = expected[i].value;
            EXPECT_EQ(lights[i]->GetColor(), DColor(v, v, v));
            // Init sets one colour per light, and the specular colour is expected to follow it.
            EXPECT_EQ(lights[i]->GetSpecularColor(), DColor(v, v, v));
            if (expected[i].type == LIGHT_DIRECTIONAL) {
                Vector3 d = expected[i].direction;
                // The light hands back a unit vector, while the table's directions are slightly
                // off unit length: the first is about 0.9997 long. Unscaled, it would miss the
                // tolerance of 1e-5.
                d = d * (1.0f / d.Length());
                EXPECT_TRUE(Close(lights[i]->GetDirection(), d, 1e-5f));
            }
            EXPECT_TRUE(reach->IsListed(lights[i]));
        }
    }
}

TEST(SoloViewer, ABuildAgainLetsTheOldRigGoAndNoObjectLeavesNone)
{
    StrongPtr<XoDrawable> object = Box(nullptr, "object", Vector3(1, 1, 1));
    StrongPtr<XoSoloViewer> rig = new XoSoloViewer;
    // On the stack like the rig in the size test, and given a reference for the same reason.
    XoCamera fallback("fallback");
    fallback.AddRef();
    EXPECT_EQ(rig->GetCamera(&fallback), &fallback) << "no rig yet";
    EXPECT_EQ(XoSoloViewer::GetCamera(nullptr, &fallback), &fallback);

    rig->Init(object, 1.0f, 0.0f, 1.0f);
    // These pointers hold no reference and turn null when their target is deleted, so they can
    // tell whether the old rig really went.
    SafePtr<XoGroup> old_root = rig->GetRoot();
    SafePtr<XoCamera> old_camera = rig->GetCamera();
    EXPECT_EQ(rig->GetCamera(&fallback), old_camera.get());
    EXPECT_EQ(XoSoloViewer::GetCamera(rig, &fallback), old_camera.get());

    rig->Init(object, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(old_root.get(), nullptr);
    EXPECT_EQ(old_camera.get(), nullptr);
    // The object is shown itself again and not as a copy, because the old root let go of it before
    // Init looked at its parent.
    EXPECT_EQ(object->GetParent(), rig->GetRoot());

    // A null entity still releases the rig in place, so the getters return null and the camera
    // falls back.
    rig->Init(nullptr, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(rig->GetRoot(), nullptr);
    EXPECT_EQ(rig->GetRotator(), nullptr);
    EXPECT_EQ(rig->GetSpinner(), nullptr);
    EXPECT_EQ(rig->GetObject(), nullptr);
    EXPECT_EQ(rig->GetCamera(&fallback), &fallback);
    EXPECT_EQ(object->GetParent(), nullptr) << "the old root let go of the object";
    // The last rig was built with a spin of 1, so its spinner was enabled; a frame now shows that
    // nothing of it is still being updated.
    zeph_DoFrame();
}
