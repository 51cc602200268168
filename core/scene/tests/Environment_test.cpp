// Environments: the static environment's values and setters, its stored
// form, and the engine's answer to which environment holds a point.
#include <gtest/gtest.h>

#include <bit>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoEnvironment.h"
#include "core/scene/XoGroup.h"

using zephTypes::Vector3;

namespace {

// A static environment is checked through its getters after construction, after setters and after
// a round trip through its stored bytes, and then through the engine's lookup by point.
// Environments register with the engine as they are created or read, so they share one global list
// with whatever else is alive. The lookup test therefore asserts first that its own shapeless
// environment is the default, and unregisters it at the end. Shapes are tested in world space, so
// a moved environment needs a tree update or an engine frame before a lookup.
TEST(StaticEnvironment, Defaults)
{
    StrongPtr<XoStaticEnvironment> e = new XoStaticEnvironment;
    EXPECT_FLOAT_EQ(e->GetDensity(nullptr), 1.2023062f);
    EXPECT_TRUE(Vector3(0, -9.80665f, 0) == e->GetGravity(nullptr));
    EXPECT_TRUE(e->HasGravity());
    EXPECT_FALSE(e->HasWind());
    EXPECT_TRUE(zephTypes::DColor(0.3f, 0.3f, 0.3f) == e->GetAmbientLight(nullptr));
    EXPECT_EQ(e->GetFogType(), FOG_NONE);
    // The largest finite float puts the fog range beyond any practical distance.
    EXPECT_EQ(e->GetFogRange(nullptr), 3.4028235e38f);
    // The mask leaves the alpha byte out of the comparison.
    EXPECT_EQ(e->GetFogColor(nullptr).argb & 0x00FFFFFFu, 0x00E0F0FFu);
    EXPECT_EQ(e->GetViscosity(nullptr), 1.0f);
    EXPECT_TRUE(e->IsRegistered());
}

TEST(StaticEnvironment, Setters)
{
    StrongPtr<XoStaticEnvironment> e = new XoStaticEnvironment;
    // The density also switches the fog type: a positive value turns fog on and zero turns it off.
    // Values above 1 are cut to 1, as with 3.0 below.
    e->SetFogDensity(0.5f);
    EXPECT_EQ(e->GetFogType(), FOG_ON);
    EXPECT_EQ(e->GetFogDensity(nullptr), 0.5f);
    e->SetFogDensity(3.0f);
    EXPECT_EQ(e->GetFogDensity(nullptr), 1.0f);
    e->SetFogDensity(0.0f);
    EXPECT_EQ(e->GetFogType(), FOG_NONE);
    EXPECT_EQ(e->GetFogDensity(nullptr), 0.0f);

    e->SetWind(Vector3(0, 1e-6f, 0));
    // Wind this weak counts as none. The limit lies somewhere between 1e-6 and 0.001.
    EXPECT_FALSE(e->HasWind());
    e->SetWind(Vector3(0, 0.001f, 0));
    EXPECT_TRUE(e->HasWind());
    e->SetGravity(Vector3(0, 0, 0));
    EXPECT_FALSE(e->HasGravity());

    // Molar mass in g/mol, pressure in bar and temperature in kelvin go through the ideal gas law:
    // 101325 * 0.02896 / (8.314 * 293.15) is about 1.204 kg per cubic metre.
    e->SetDensityAsGas(28.96f, 1.01325f, 293.15f);
    EXPECT_NEAR(e->GetDensity(nullptr), 1.204f, 0.001f);

    EXPECT_TRUE(e->SetProperty("FogRange", "250"));
    EXPECT_EQ(e->GetFogRange(nullptr), 250.0f);
    // The prefix has the enum written as an int, so the text 1 becomes FOG_ON without a density
    // being set.
    EXPECT_TRUE(e->SetProperty("(int&)FogType", "1"));
    EXPECT_EQ(e->GetFogType(), FOG_ON);
    // A path can reach a single component of a vector.
    EXPECT_TRUE(e->SetProperty("Gravity.y", "-1.5"));
    EXPECT_EQ(e->GetGravity(nullptr).y, -1.5f);
}

TEST(StaticEnvironment, EnvironmentDataChunk)
{
    StrongPtr<XoStaticEnvironment> e = new XoStaticEnvironment("air");
    e->SetFogRange(120.0f);
    e->SetFogDensity(0.25f);
    e->SetFogColor(0x80102030u);
    e->SetDensityAsGas(4.0f, 1.0f, 273.15f);
    e->SetViscosity(2.0f);
    e->SetGravity(Vector3(0, -1.62f, 0));
    e->SetWind(Vector3(3, 0, 1));
    e->SetAmbientLight(zephTypes::DColor(0.1f, 0.2f, 0.4f));
    const std::vector<uint8_t> bytes = tracktest::Write(e);
    // The chunk: 68 bytes of payload in the listed order.
    long at = tracktest::Find(bytes, XoStaticEnvironment::kEnvironmentDataChunk);
    // The id's byte pattern may also turn up inside other data, so a match counts only if the
    // length word after it is 68. Otherwise the search goes on one byte further.
    while (at >= 0 && tracktest::Get(bytes, static_cast<size_t>(at) + 4) != 68u)
        at = tracktest::Find(bytes, XoStaticEnvironment::kEnvironmentDataChunk, static_cast<size_t>(at) + 1);
    ASSERT_GE(at, 0);
    // The payload starts after the 4-byte id and the 4-byte length.
    const size_t p = static_cast<size_t>(at) + 8;
    EXPECT_EQ(tracktest::Get(bytes, p), std::bit_cast<uint32_t>(120.0f));
    EXPECT_EQ(tracktest::Get(bytes, p + 4), std::bit_cast<uint32_t>(0.25f));
    EXPECT_EQ(tracktest::Get(bytes, p + 8), 0x80102030u);
    EXPECT_EQ(tracktest::Get(bytes, p + 12), 1u);
    // Gravity is stored as three floats from p + 24, which puts y at p + 28. Comparing bit
    // patterns demands the exact float.
    EXPECT_EQ(tracktest::Get(bytes, p + 28), std::bit_cast<uint32_t>(-1.62f));
    EXPECT_EQ(tracktest::Get(bytes, p + 36), 1u);
    EXPECT_EQ(tracktest::Get(bytes, p + 52), 1u);

    StrongPtr<XoStreamed> read = tracktest::Read(bytes);
    auto* copy = zeph_cast<XoStaticEnvironment>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFogRange(nullptr), 120.0f);
    EXPECT_EQ(copy->GetFogColor(nullptr).argb, 0x80102030u);
    EXPECT_EQ(copy->GetFogType(), FOG_ON);
    // The gas formula's result is compared with the source object, so the stored density must come
    // back exactly, with no tolerance.
    EXPECT_EQ(copy->GetDensity(nullptr), e->GetDensity(nullptr));
    EXPECT_TRUE(copy->HasWind());
    EXPECT_TRUE(Vector3(3, 0, 1) == copy->GetWind(nullptr));
    EXPECT_TRUE(zephTypes::DColor(0.1f, 0.2f, 0.4f) == copy->GetAmbientLight(nullptr));
    EXPECT_TRUE(copy->IsRegistered());
}

TEST(FindEnvironment, DensestContainingEnvironmentUnderTheRoot)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    StrongPtr<XoGroup> elsewhere = new XoGroup("elsewhere");
    // The shapeless one holds every point: it is the default.
    StrongPtr<XoStaticEnvironment> air = new XoStaticEnvironment("air", world);
    ASSERT_EQ(zeph_GetDefaultEnvironment(), air.get());

    auto* pool = new XoStaticEnvironment("pool", world);
    pool->SetDensity(1000.0f);
    pool->SetVolume(new XoBox(Vector3(10, 2, 10)));
    pool->MoveTo(0, -1, 0);
    auto* mist = new XoStaticEnvironment("mist", world);
    mist->SetDensity(1000.0f);
    mist->SetVolume(new XoBox(Vector3(4, 4, 4)));
    // The densest of all, but under another root, so it must never win a lookup in world.
    auto* mud = new XoStaticEnvironment("mud", elsewhere);
    mud->SetDensity(2000.0f);
    world->UpdateTreeWorldSpace();

    // The point is the pool's centre and lies inside the mist too. Both have density 1000, and the
    // pool was created first.
    EXPECT_EQ(zeph_FindEnvironment(Vector3(0, -1, 0), world), pool) << "equal densities: the first registered";
    // This point is above the pool, so only the mist and the air hold it, and the mist is denser.
    EXPECT_EQ(zeph_FindEnvironment(Vector3(0, 1.5f, 0), world), mist);
    EXPECT_EQ(zeph_FindEnvironment(Vector3(50, 0, 0), world), air.get()) << "outside every shape";
    EXPECT_EQ(zeph_FindEnvironment(Vector3(0, 0, 0), elsewhere), mud) << "only environments of that root";

    // The engine's frame brings the environments' world space up to date.
    pool->MoveTo(100, -1, 0);
    zeph_DoFrame();
    // No update was called by hand after the move, so the pool is found at its new place only
    // because the frame refreshed it.
    EXPECT_EQ(zeph_FindEnvironment(Vector3(100, -1, 0), world), pool);

    // Deleted environments leave the engine's list.
    world->DeleteChildren();
    elsewhere->DeleteChildren();
    EXPECT_EQ(zeph_FindEnvironment(Vector3(0, -1, 0), world), air.get());
    air->SetParent(nullptr);
    // Detached from world, the air is still registered and is found with a null root.
    EXPECT_EQ(zeph_FindEnvironment(Vector3(0, -1, 0), nullptr), air.get());
    // Unregistered, it is nobody's default any more.
    zeph_RemoveEnvironment(air);
    // The StrongPtr still keeps the air alive, so it is registration and not lifetime that makes
    // an environment the default.
    EXPECT_EQ(zeph_GetDefaultEnvironment(), nullptr);
}

} // namespace
