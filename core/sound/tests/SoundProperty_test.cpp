// Sound properties: shapes, combining, interpolation and their chunks.
#include <gtest/gtest.h>

#include "SoundTestSupport.h"
#include "core/sound/XoSoundProperties.h"

namespace {

// Checks how the 3D, basic and obstruction properties take, merge and store their values. Setters
// are tried with distances and angles they must refuse or replace. _Combine and Interpolate merge
// the argument into the object they are called on, whose values are then compared with sums,
// products or weighted means. The last tests write properties to memory, read them back, and look
// at or alter single bytes at offsets found through the chunk ids. No service or sound device is
// needed.
TEST(Sound3DProperty, SphereAndCone)
{
    const struct {
        float inner, outer;
        bool cone;
    } shapes[] = {{720, 360, false}, {30, 60, true}, {0, 60, false}, {60, 60, false}};
    // Only an inner angle above 0 and below the outer one makes a cone: 30/60 does, while 0/60,
    // 60/60 and 720/360 do not.
    for (const auto& s : shapes) {
        Xo3DSoundProperty p;
        p.SetCone(s.inner, s.outer, 1, 10);
        EXPECT_EQ(p.IsCone(), s.cone) << s.inner << "/" << s.outer;
    }

    Xo3DSoundProperty p;
    EXPECT_FALSE(p.IsCone());
    // A maximum of 0 is not taken as a distance; 128 is used in its place.
    p.SetSphere(2, 0);
    EXPECT_EQ(p.GetMinDist(), 2.0f);
    EXPECT_EQ(p.GetMaxDist(), 128.0f);
    p.SetSphere(2, 10);
    EXPECT_EQ(p.GetMaxDist(), 10.0f);
    // A negative minimum refuses the whole call, so the valid maximum of 20 is not taken either.
    p.SetSphere(-1, 20);
    EXPECT_EQ(p.GetMinDist(), 2.0f);
    EXPECT_EQ(p.GetMaxDist(), 10.0f);
    // Refused for the same reason, although 30/60 alone would make a cone.
    p.SetCone(30, 60, -1, 20);
    EXPECT_FALSE(p.IsCone());
}

TEST(SoundProperty, CombineRules)
{
    Xo3DSoundProperty a;
    Xo3DSoundProperty b;
    a.SetDopplerFactor(0.5f);
    b.SetDopplerFactor(2.0f);
    b.SetCone(30, 60, 0.5f, 20);
    // The Doppler factors are multiplied, 0.5 * 2 = 1, while distances and angles come from b.
    EXPECT_TRUE(a._Combine(&b));
    EXPECT_EQ(a.GetDopplerFactor(), 1.0f);
    EXPECT_EQ(a.GetMaxDist(), 20.0f);
    EXPECT_EQ(a.GetMinDist(), 0.5f);
    EXPECT_EQ(a.GetInnerAngle(), 30.0f);
    EXPECT_EQ(a.GetOuterAngle(), 60.0f);

    XoBasicSoundProperty c;
    XoBasicSoundProperty d;
    c.SetVolume(-3);
    d.SetVolume(-2);
    c.SetPitch(2);
    d.SetPitch(0.25f);
    // Volumes add up, -3 + -2 = -5, and pitches multiply, 2 * 0.25 = 0.5.
    EXPECT_TRUE(c._Combine(&d));
    EXPECT_EQ(c.GetVolume(), -5.0f);
    EXPECT_EQ(c.GetPitch(), 0.5f);
    EXPECT_EQ(c.GetSpeed(), 1.0f);

    XoSoundObstructionProperty o;
    EXPECT_FALSE(o._Combine(nullptr));
    EXPECT_FALSE(o._Combine(&c));
    EXPECT_FALSE(o._Compare(&c));
}

TEST(SoundObstructionProperty, Interpolate)
{
    XoSoundObstructionProperty a;
    XoSoundObstructionProperty b;
    a.SetObstruction(0.5f, 0.2f);
    b.SetObstruction(1.5f, 0.6f);
    // The obstructions add up to 2, and the ratio is a mean weighted by them: (0.5 * 0.2 + 1.5 *
    // 0.6) / 2 = 0.5.
    EXPECT_TRUE(a.Interpolate(b));
    EXPECT_FLOAT_EQ(a.GetObstruction(), 2.0f);
    EXPECT_FLOAT_EQ(a.GetObstructionLFRatio(), 0.5f);
    EXPECT_TRUE(a.HasObstruction());
    EXPECT_FALSE(a.HasOcclusion());

    // Occlusions that cancel out give the default ratios back.
    XoSoundObstructionProperty c;
    XoSoundObstructionProperty d;
    c.SetOcclusion(1, 0.5f, 2, 3);
    d.SetOcclusion(-1, 0.7f, 1, 1);
    // The sum 1 + -1 is 0, and a weighted mean would divide by it. The flag stays set even so.
    EXPECT_TRUE(c._Combine(&d));
    EXPECT_EQ(c.GetOcclusion(), 0.0f);
    EXPECT_EQ(c.GetOcclusionLFRatio(), 0.25f);
    EXPECT_EQ(c.GetOcclusionDirectRatio(), 1.0f);
    EXPECT_EQ(c.GetOcclusionRoomRatio(), 1.5f);
    EXPECT_TRUE(c.HasOcclusion());

    // An exclusion on one side only: the sum and its own ratio.
    XoSoundObstructionProperty e;
    XoSoundObstructionProperty f;
    f.SetExclusion(0.5f, 0.75f);
    e.Interpolate(f);
    EXPECT_EQ(e.GetExclusion(), 0.5f);
    EXPECT_EQ(e.GetExclusionLFRatio(), 0.75f);
    EXPECT_TRUE(e.HasExclusion());

    XoSoundObstructionProperty g;
    g.Set(a);
    EXPECT_TRUE(g._Compare(&a));
    // Setting an exclusion of 0 still raises its flag, which a does not have.
    g.SetExclusion(0);
    EXPECT_FALSE(g._Compare(&a)) << "the flags differ";
}

// Values other than the defaults, written, read back and written again.
TEST(SoundProperty, StreamRoundTrip)
{
    StrongPtr<Xo3DSoundProperty> three = new Xo3DSoundProperty;
    three->SetCone(20, 90, 3, 40);
    three->SetDopplerFactor(1.5f);
    three->priority = 4;
    StrongPtr<XoBasicSoundProperty> basic = new XoBasicSoundProperty;
    basic->SetPitch(1.25f);
    basic->SetSpeed(0.5f);
    basic->SetVolume(-6);
    basic->combine = false;
    StrongPtr<XoSoundObstructionProperty> obstruction = new XoSoundObstructionProperty;
    obstruction->SetOcclusion(0.25f, 0.5f, 0.75f, 2);
    obstruction->SetExclusion(0.125f, 0.375f);

    for (XoRenderProperty* p : std::vector<XoRenderProperty*>{three, basic, obstruction}) {
        SCOPED_TRACE(p->GetCD()->GetNameText());
        const std::vector<uint8_t> bytes = soundtest::WriteToMemory(p);
        StrongPtr<XoStreamed> read = soundtest::ReadFromMemory(bytes);
        auto* back = zeph_cast<XoRenderProperty>(read);
        ASSERT_NE(back, nullptr);
        // Fatal, because comparing the values makes sense only between objects of one class.
        ASSERT_EQ(back->GetCD(), p->GetCD());
        EXPECT_EQ(back->priority, p->priority);
        EXPECT_EQ(back->combine, p->combine);
        EXPECT_TRUE(back->_Compare(p));
        // Writing the object again must give identical bytes, which also covers stored data that
        // the comparisons above do not look at.
        EXPECT_EQ(soundtest::WriteToMemory(back), bytes);
    }

    // The layout of the basic chunk: pitch, speed, a reserved 0, volume.
    const std::vector<uint8_t> bytes = soundtest::WriteToMemory(basic);
    // Looks for the base class's chunk first and searches on from there, since the property's own
    // chunk follows it.
    const long own =
        soundtest::FindWord(bytes, XoBasicSoundProperty::_ID, soundtest::FindWord(bytes, XoRenderProperty::_ID));
    ASSERT_GE(own, 0);
    // Four words of 4 bytes starting at own + 8. 0x3FA00000 is the float 1.25, the pitch, and
    // 0xC0C00000 is -6, the volume.
    EXPECT_EQ(soundtest::Get(bytes, own + 4), 16u);
    EXPECT_EQ(soundtest::Get(bytes, own + 8), 0x3FA00000u);
    EXPECT_EQ(soundtest::Get(bytes, own + 16), 0u);
    EXPECT_EQ(soundtest::Get(bytes, own + 20), 0xC0C00000u);
}

// A flag byte other than 1 reads no values and leaves the flag clear.
TEST(SoundObstructionProperty, FlagBytes)
{
    StrongPtr<XoSoundObstructionProperty> p = new XoSoundObstructionProperty;
    p->SetObstruction(0.5f, 0.25f);
    std::vector<uint8_t> bytes = soundtest::WriteToMemory(p);
    const long own =
        soundtest::FindWord(bytes, XoSoundObstructionProperty::_ID, soundtest::FindWord(bytes, XoRenderProperty::_ID));
    ASSERT_GE(own, 0);
    // exclusion byte 0, obstruction byte 1 + 8 bytes, occlusion byte 0.
    ASSERT_EQ(soundtest::Get(bytes, own + 4), 11u);
    // The data begins at own + 8 with the exclusion byte, so the obstruction's flag is the byte
    // after it.
    ASSERT_EQ(bytes[own + 9], 1);
    bytes[own + 9] = 2;
    StrongPtr<XoStreamed> read = soundtest::ReadFromMemory(bytes);
    auto* back = zeph_cast<XoSoundObstructionProperty>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->HasObstruction());
    // The 0.5 is still in the stream, but without a flag of 1 it is not taken and the default
    // remains.
    EXPECT_EQ(back->GetObstruction(), 0.0f);
}

} // namespace
