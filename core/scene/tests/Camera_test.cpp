// The camera: defaults, lens and projection settings, the frustum it builds
// and its stored form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/scene/XoCamera.h"
#include "core/types/DRect.h"

using zephTypes::Vector3;

namespace {

TEST(Camera, Defaults)
{
    StrongPtr<XoCamera> c = new XoCamera;
    EXPECT_EQ(c->GetFOV(), 60.0);
    // The default near distance is the float one step below 0.1f, whose own bits are 0x3DCCCCCD,
    // so a default of 0.1f would fail here.
    EXPECT_EQ(c->GetNearDist(), static_cast<double>(0.099999994f));
    EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(c->GetNearDist())), 0x3DCCCCCCu);
    EXPECT_EQ(c->GetFarDist(), 1000.0);
    EXPECT_EQ(c->GetCameraFlags(), 0x30u);
    EXPECT_TRUE(c->IsPerspective());
    // The focal length is half of 0.035 over the tangent of half the field of view: 0.0175 /
    // 0.57735 = 0.030311.
    EXPECT_NEAR(c->GetLensF(), 0.035 / (2.0 * std::tan(30.0 * 3.141592653589793 / 180.0)), 1e-6);
    EXPECT_NEAR(c->GetLensF(), 0.030311, 1e-6);
    EXPECT_EQ(c->CalcApertureFstops(), 0.0f);
    EXPECT_STREQ(c->GetCD()->GetProductName(), "");
}

TEST(Camera, ClippingPlanes)
{
    StrongPtr<XoCamera> c = new XoCamera;
    c->SetFarDist(20000.0f);
    EXPECT_EQ(c->GetFarDist(), 10000.0);
    c->SetFarDist(40.0f);
    // A near distance beyond the far one costs the far plane, not the near one: with 50 against 40
    // the far clip reads as off, and a far distance of 60 brings it back without a call to
    // UseFarClip.
    c->SetNearDist(50.0f);
    EXPECT_FALSE(c->HasFarClip());
    EXPECT_TRUE(c->HasNearClip());
    c->SetFarDist(60.0f);
    EXPECT_TRUE(c->HasFarClip());
    EXPECT_TRUE(c->HasNearClip());
    // Marking the projection valid first makes the effect of the next calls visible. Near clipping
    // is already on, so asking for it again must leave the mark alone.
    c->ValidateProjection();
    c->UseNearClip(true);
    EXPECT_TRUE(c->IsProjectionValid()) << "no change, no invalidation";
    c->UseNearClip(false);
    EXPECT_FALSE(c->IsProjectionValid());
}

TEST(Camera, FieldOfViewLensAndZoom)
{
    StrongPtr<XoCamera> c = new XoCamera;
    c->ValidateProjection();
    c->SetFOV(60.000001f);
    EXPECT_TRUE(c->IsProjectionValid()) << "below the change threshold";
    c->SetFOV(61.0f);
    EXPECT_EQ(c->GetFOV(), 61.0);
    EXPECT_FALSE(c->IsProjectionValid());

    c->SetFOV(60.0f);
    // In perspective the zoom divides the tangent of the half angle, not the angle: 0.57735 / 2 =
    // 0.28868, a half angle of 16.1 degrees and 32.2 in all.
    c->ZoomBy(2.0f);
    EXPECT_NEAR(c->GetFOV(), 2.0 * std::atan(std::tan(30.0 * 3.141592653589793 / 180.0) / 2.0) * 180.0 / 3.141592653589793,
                1e-4);
    EXPECT_NEAR(c->GetFOV(), 32.2, 0.05);

    c->SetPerspective(false);
    c->SetFOV(10.0f);
    // Without perspective the zoom divides the field of view itself: 10 / 2 = 5.
    c->ZoomBy(2.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(c->GetFOV()), 5.0f);
    // Setting a lens turns perspective back on. A length of 0.035 gives a half-angle tangent of
    // 0.5, so about 53.13 degrees.
    c->SetLens(0.035f);
    EXPECT_TRUE(c->IsPerspective());
    EXPECT_NEAR(c->GetFOV(), 2.0 * std::atan(0.5) * 180.0 / 3.141592653589793, 1e-4);

    c->SetApertureFstops(8.0f);
    EXPECT_NEAR(c->CalcApertureFstops(), 8.0f, 1e-4f);
    c->SetApertureFstops(0.0f);
    EXPECT_EQ(c->GetApertureDiameter(), 0.0f);
    c->SetApertureFstops(2.0f);
    EXPECT_EQ(c->CalcSharpness(c->GetFocusDist()), 0.0f);
    EXPECT_GT(c->CalcSharpness(1.0f), 0.0f);
}

TEST(Camera, FrustumOfTheView)
{
    StrongPtr<XoCamera> c = new XoCamera;
    // At 90 degrees the half width equals the depth, so at z = 10 the sides lie at x = 10. The
    // rectangle is 0.75 as high as it is wide, which puts the top at y = 7.5.
    c->SetFOV(90.0f);
    c->SetNearDist(1.0f);
    c->SetFarDist(100.0f);
    zephTypes::DFrustum f;
    c->CalcFrustum(f, zephTypes::DRect<float>(-1.0f, -0.75f, 1.0f, 0.75f));
    EXPECT_TRUE(f.CheckVector(Vector3(0, 0, 50)));
    EXPECT_FALSE(f.CheckVector(Vector3(0, 0, 0.5f))) << "before the near plane";
    EXPECT_FALSE(f.CheckVector(Vector3(0, 0, 101))) << "beyond the far plane";
    EXPECT_TRUE(f.CheckVector(Vector3(9.9f, 0, 10)));
    EXPECT_FALSE(f.CheckVector(Vector3(10.2f, 0, 10)));
    EXPECT_TRUE(f.CheckVector(Vector3(0, 7.4f, 10)));
    EXPECT_FALSE(f.CheckVector(Vector3(0, 7.6f, 10)));
    c->UseFarClip(false);
    c->CalcFrustum(f, zephTypes::DRect<float>(-1.0f, -0.75f, 1.0f, 0.75f));
    EXPECT_TRUE(f.CheckVector(Vector3(0, 0, 1e6f)));
}

TEST(Camera, StoredFormCarriesOnlyThePlanesInUse)
{
    StrongPtr<XoCamera> c = new XoCamera("cam");
    c->SetFOV(45.0f);
    c->SetNearDist(0.5f);
    c->UseFarClip(false);
    const std::vector<uint8_t> bytes = tracktest::Write(c);
    StrongPtr<XoStreamed> read = tracktest::Read(bytes);
    auto* copy = zeph_cast<XoCamera>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFOV(), 45.0);
    EXPECT_EQ(copy->GetNearDist(), 0.5);
    EXPECT_FALSE(copy->HasFarClip());
    EXPECT_EQ(copy->GetFarDist(), 1000.0) << "the far distance was not stored";
    // The chunk: flags, field of view and the near distance only.
    long at = tracktest::Find(bytes, XoCamera::kCameraInfoChunk);
    // The id's bytes may also turn up elsewhere, so the search goes on until the word after a
    // match is the size 12, three values of four bytes. Running out of matches leaves a negative
    // position and fails the test.
    while (at >= 0 && tracktest::Get(bytes, static_cast<size_t>(at) + 4) != 12u)
        at = tracktest::Find(bytes, XoCamera::kCameraInfoChunk, static_cast<size_t>(at) + 1);
    EXPECT_GE(at, 0);
}

} // namespace
