// The render properties: defaults, the alpha presets, combining and
// comparing of the flags and wire-frame properties, clones and ids, and
// their stream chunks, including damaged ones.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "core/render/XoRenderProperty.h"

namespace {

using zephTypes::DColor;
using zephTypes::DColorA;

// Pins the identity of the four classes: texts, abstract flag, kinship and id. The table holds
// descriptor pointers, so nothing is instantiated until the last check.
TEST(RenderProperty, ClassDescriptors)
{
    const struct {
        ClassDesc* cd;
        const char* name;
        const char* desc;
        const char* category;
        bool abstract;
    } cases[] = {
        {&XoRenderProperty::_CD, "XoRenderProperty", "Render Property", "zeph", true},
        {&XoAlphaProperty::_CD, "XoAlphaProperty", "Alpha property", "zeph 3D", false},
        {&XoRenderFlagsProperty::_CD, "XoRenderFlagsProperty", "Render flags property", "zeph 3D", false},
        {&XoWireFrameProperty::_CD, "XoWireFrameProperty", "WireFrame property", "zeph 3D", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.cd->GetNameText(), c.name);
        EXPECT_STREQ(c.cd->GetDesc().c_str(), c.desc);
        EXPECT_STREQ(c.cd->GetProductName(), c.category);
        EXPECT_EQ(c.cd->IsAbstract(), c.abstract);
        EXPECT_TRUE(c.cd->IsKindOf(&XoRenderProperty::_CD));
        // The id has to equal what zeph::ClassId computes from the name text, so a class cannot be
        // renamed without this check seeing a different id.
        EXPECT_EQ(c.cd->GetID(), zeph::ClassId(c.name));
    }
    // An abstract descriptor answers null instead of an object, so callers of Create have to test
    // the result.
    EXPECT_EQ(XoRenderProperty::_CD.Create(), nullptr);
}

TEST(AlphaProperty, NewIsStandardBlendingAndPresetsSetBothFactors)
{
    XoAlphaProperty alpha;
    EXPECT_EQ(alpha.GetSrcFactor(), AF_SRC_ALPHA);
    EXPECT_EQ(alpha.GetDestFactor(), AF_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(alpha.GetAlpha(), 1.0f);
    EXPECT_EQ(alpha.priority, 0);
    EXPECT_TRUE(alpha.combine);
    // -1 stands for "no id yet"; a property gets one at its first RequestID.
    EXPECT_EQ(alpha.GetID(), -1);
    EXPECT_TRUE(alpha.IsBlending());

    // The factors are written as numbers rather than AF_ names, so a changed constant fails here
    // too. Set_Standard comes last because a new property already has its factors: run first, it
    // would find them in place and prove nothing.
    const struct {
        void (XoAlphaProperty::*preset)();
        int32_t src, dest;
        bool blending;
    } presets[] = {
        {&XoAlphaProperty::Set_Opaque, 1, 0, false},
        {&XoAlphaProperty::Set_Additive, 1, 1, true},
        {&XoAlphaProperty::Set_Multiply, 0, 0x300, true},
        {&XoAlphaProperty::Set_Standard, 0x302, 0x303, true},
    };
    // The presets run one after another on the same object, so each starts from the factors of the
    // one before. Set_Multiply, for example, has to turn 1, 1 into 0, 0x300; setting just one of
    // the two would show. As each step changes at least one factor, the change stamp has to move
    // each time.
    for (const auto& p : presets) {
        const uint32_t stamp = alpha.LastChange();
        (alpha.*p.preset)();
        EXPECT_EQ(alpha.GetSrcFactor(), p.src);
        EXPECT_EQ(alpha.GetDestFactor(), p.dest);
        EXPECT_EQ(alpha.IsBlending(), p.blending);
        EXPECT_NE(alpha.LastChange(), stamp);
    }
}

TEST(AlphaProperty, CompareUsesTheFloatTestAndTheFactors)
{
    // The alphas may differ slightly: 0.000009 apart still counts as equal, 0.0001 does not. The
    // third row has identical alphas and differs in the factors alone, which is enough to make the
    // properties unequal.
    const struct {
        float a, b;
        bool same_factors;
        bool equal;
    } cases[] = {
        {0.5f, 0.500009f, true, true},
        {0.5f, 0.5001f, true, false},
        {0.5f, 0.5f, false, false},
    };
    for (const auto& c : cases) {
        XoAlphaProperty x, y;
        x.SetAlpha(c.a);
        y.SetAlpha(c.b);
        if (!c.same_factors)
            y.Set_Additive();
        EXPECT_EQ(x._Compare(&y), c.equal) << c.a << " " << c.b;
        // The alpha property does not combine.
        EXPECT_FALSE(x._Combine(&y));
        // The refused combine must leave the receiver as it was. An exact float comparison is
        // right here, since the value was stored and not computed.
        EXPECT_EQ(x.GetAlpha(), c.a);
    }
}

TEST(RenderFlagsProperty, MasksProtectFlagsWhenCombining)
{
    // The rows follow flags | (later & ~masks): a set mask bit shuts out the later property's bit
    // at that place. In the third row 0x0FF & ~0x0F0 leaves 0x00F; in the second 0x040 is not
    // masked and joins 0x011 to give 0x051.
    const struct {
        uint32_t flags, masks, later;
        uint32_t expected;
    } cases[] = {
        {0x011, 0x001, 0x001, 0x011},
        {0x011, 0x001, 0x040, 0x051},
        {0x000, 0x0F0, 0x0FF, 0x00F},
        {0x101, 0x000, 0x000, 0x101}, // a later property never clears a bit
    };
    for (const auto& c : cases) {
        XoRenderFlagsProperty early, late;
        early.SetFlags(c.flags);
        early.SetMasks(c.masks);
        late.SetFlags(c.later);
        // The later property has all its mask bits set, yet its flags still get through and the
        // masks of the early one stay as they were: the receiver's masks alone decide.
        late.SetMasks(0xFFFFFFFF);
        EXPECT_TRUE(early._Combine(&late));
        EXPECT_EQ(early.GetFlags(), c.expected);
        EXPECT_EQ(early.GetMasks(), c.masks);
    }
}

TEST(RenderFlagsProperty, BitsAreTakenModulo32)
{
    // Flag and mask arguments are bit numbers, not bit values. Bits 16 and 4 together give
    // 0x10010.
    XoRenderFlagsProperty p;
    p.SetFlag(RF_POLYGON_OFFSET);
    // 32 + n wraps round to bit n, so this sets bit 4 and does not fall outside the word.
    p.SetFlag(32 + RF_NO_DEPTH_WRITE);
    EXPECT_EQ(p.GetFlags(), 0x10010u);
    EXPECT_TRUE(p.GetFlag(RF_NO_DEPTH_WRITE));
    // 64 + 16 wraps to bit 16 and clears it, leaving 0x10 from the other flag.
    p.SetFlagTo(64 + RF_POLYGON_OFFSET, false);
    EXPECT_EQ(p.GetFlags(), 0x10u);
    p.SetMaskTo(-1, true); // bit 31
    EXPECT_EQ(p.GetMasks(), 0x80000000u);
    EXPECT_TRUE(p.GetMask(31));
    p.ClearMask(31);
    p.ClearFlag(RF_NO_DEPTH_WRITE);
    EXPECT_EQ(p.GetFlags(), 0u);
    EXPECT_EQ(p.GetMasks(), 0u);

    // Both objects have no flags and no masks at this point. Setting one mask bit then makes them
    // unequal, so the comparison covers the masks as well as the flags.
    XoRenderFlagsProperty q;
    EXPECT_TRUE(p._Compare(&q));
    q.SetMask(3);
    EXPECT_FALSE(p._Compare(&q));
}

TEST(WireFrameProperty, CombineMultipliesColourAndWidthButNotAlpha)
{
    XoWireFrameProperty a, b;
    EXPECT_EQ(a.GetColor(), DColorA(1, 1, 1, 1));
    EXPECT_EQ(a.GetWidth(), 1.0f);
    a.SetColor(DColorA(1, 0.5f, 1, 0.25f));
    a.SetWidth(2);
    b.SetColor(DColor(0.5f, 0.5f, 0.5f));
    b.SetWidth(3);
    EXPECT_EQ(b.GetAlpha(), 1.0f);
    EXPECT_TRUE(a._Combine(&b));
    // Red, green and blue are multiplied: 1 * 0.5, 0.5 * 0.5 and 1 * 0.5, while alpha stays at the
    // receiver's 0.25. The width becomes 2 * 3. These inputs multiply without rounding, so exact
    // comparison works.
    EXPECT_EQ(a.GetColor(), DColorA(0.5f, 0.25f, 0.5f, 0.25f));
    EXPECT_EQ(a.GetWidth(), 6.0f);
}

TEST(WireFrameProperty, CompareTolerances)
{
    // Each row is compared with a new property, which is white with width 1. The width may be 0.05
    // off but not 0.2; a colour component, alpha included, may be 0.005 off but not 0.02.
    const struct {
        float width;
        DColorA color;
        bool equal;
    } cases[] = {
        {1.05f, {1, 1, 1, 1}, true},
        {1.2f, {1, 1, 1, 1}, false},
        {1.0f, {0.995f, 1, 1, 1}, true},
        {1.0f, {1, 0.98f, 1, 1}, false},
        {1.0f, {1, 1, 1, 0.995f}, true},
        {1.0f, {1, 1, 1, 0.98f}, false},
    };
    for (const auto& c : cases) {
        XoWireFrameProperty x, y;
        y.SetWidth(c.width);
        y.SetColor(c.color);
        EXPECT_EQ(x._Compare(&y), c.equal) << c.width << " " << c.color.g << " " << c.color.a;
    }
}

TEST(RenderProperty, CloneCopiesValuesButNotTheId)
{
    XoWireFrameProperty original;
    original.priority = 7;
    original.combine = false;
    original.SetColor(DColorA(0.1f, 0.2f, 0.3f, 0.4f));
    original.SetWidth(4);
    // The id is requested before cloning, so that an id copied into the clone would be noticed
    // below.
    const int32_t id = original.RequestID();
    EXPECT_EQ(original.RequestID(), id);

    StrongPtr<XoRenderProperty> clone = original.Clone();
    ASSERT_EQ(clone->GetCD(), &XoWireFrameProperty::_CD);
    // The single reference is that of the StrongPtr: Clone hands out an object on which it keeps
    // no reference of its own.
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_EQ(clone->GetID(), -1);
    EXPECT_EQ(clone->priority, 7);
    EXPECT_FALSE(clone->combine);
    EXPECT_TRUE(clone->_Compare(&original));
    const int32_t clone_id = clone->RequestID();
    // The original is still alive and holds its id, so the clone has to be given another one.
    EXPECT_NE(clone_id, id);

    // A destroyed property gives its id back: it is handed out next.
    clone = nullptr;
    // An alpha property receives the id a wire-frame property gave back, so the classes draw from
    // one pool. This holds as long as nothing else requests a property id in between.
    XoAlphaProperty next;
    EXPECT_EQ(next.RequestID(), clone_id);

    // Values away from the defaults are needed here: a clone that copied nothing would otherwise
    // compare equal as well.
    XoRenderFlagsProperty flags;
    flags.SetFlags(0x41);
    flags.SetMasks(0x1);
    StrongPtr<XoRenderProperty> flags_clone = flags.Clone();
    EXPECT_TRUE(flags_clone->_Compare(&flags));
    XoAlphaProperty alpha;
    alpha.Set_Multiply();
    alpha.SetAlpha(0.25f);
    StrongPtr<XoRenderProperty> alpha_clone = alpha.Clone();
    EXPECT_TRUE(alpha_clone->_Compare(&alpha));
}

// Each class with values other than its defaults, written and read back.
TEST(RenderProperty, StreamRoundTrip)
{
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    alpha->Set_Additive();
    alpha->SetAlpha(0.375f);
    alpha->priority = -10;
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlags(0x10041);
    flags->SetMasks(0x80000001);
    flags->combine = false;
    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    wire->SetColor(DColorA(0.25f, 0.5f, 0.75f, 0.125f));
    wire->SetWidth(2.5f);
    wire->priority = 3;

    // The vector holds plain pointers; the three StrongPtrs above keep the objects alive during
    // the loop.
    for (XoRenderProperty* p : std::vector<XoRenderProperty*>{alpha, flags, wire}) {
        SCOPED_TRACE(p->GetCD()->GetNameText());
        const std::vector<uint8_t> bytes = rendertest::Write(p);
        StrongPtr<XoStreamed> read = rendertest::Read(bytes);
        auto* back = zeph_cast<XoRenderProperty>(read);
        // The cast gives null when the object read is not a render property, and the lines below
        // dereference it.
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetCD(), p->GetCD());
        EXPECT_EQ(back->priority, p->priority);
        EXPECT_EQ(back->combine, p->combine);
        EXPECT_TRUE(back->_Compare(p));
        // Writing the read object again has to give the same bytes, which is stricter than
        // _Compare with its tolerances.
        EXPECT_EQ(rendertest::Write(back), bytes);
    }
    // Exact values, not only within the tolerances.
    StrongPtr<XoStreamed> read = rendertest::Read(rendertest::Write(wire));
    auto* wire_back = zeph_cast<XoWireFrameProperty>(read);
    ASSERT_NE(wire_back, nullptr);
    EXPECT_EQ(wire_back->GetColor(), wire->GetColor());
    EXPECT_EQ(wire_back->GetWidth(), 2.5f);
}

// The chunk layouts: the base chunk, then the class's own chunk.
TEST(RenderProperty, ChunkLayout)
{
    // Written objects must be counted: the stream holds references.
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    alpha->priority = -10;
    alpha->SetFactors(AF_ONE, AF_DST_COLOR);
    alpha->SetAlpha(0.5f);
    const std::vector<uint8_t> bytes = rendertest::Write(alpha);
    // Find answers a negative offset when the id does not occur, so the offset is checked before
    // it is used for reading.
    const long base = rendertest::Find(bytes, XoRenderProperty::_ID);
    ASSERT_GE(base, 0);
    // Two four-byte fields follow the eight-byte header: the priority at +8, with -10 stored as
    // its unsigned 32-bit pattern, and the combine flag at +12. The next chunk therefore starts at
    // +16.
    EXPECT_EQ(rendertest::Get(bytes, base + 4), 8u);
    EXPECT_EQ(rendertest::Get(bytes, base + 8), static_cast<uint32_t>(-10));
    EXPECT_EQ(rendertest::Get(bytes, base + 12), 1u);
    const long own = base + 16;
    EXPECT_EQ(rendertest::Get(bytes, own), XoAlphaProperty::_ID);
    EXPECT_EQ(rendertest::Get(bytes, own + 4), 12u);
    EXPECT_EQ(rendertest::Get(bytes, own + 8), 1u);
    EXPECT_EQ(rendertest::Get(bytes, own + 12), 0x306u);
    // 0x3F000000 is the bit pattern of the 32-bit float 0.5.
    EXPECT_EQ(rendertest::Get(bytes, own + 16), 0x3F000000u);

    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    const std::vector<uint8_t> wire_bytes = rendertest::Write(wire);
    // The search starts at the base chunk, so equal bytes further ahead in the stream cannot be
    // mistaken for the class's own chunk.
    const long wire_own = rendertest::Find(wire_bytes, XoWireFrameProperty::_ID,
                                          rendertest::Find(wire_bytes, XoRenderProperty::_ID));
    ASSERT_GE(wire_own, 0);
    // Twenty bytes are five four-byte values: four colour components and the width.
    EXPECT_EQ(rendertest::Get(wire_bytes, wire_own + 4), 20u);
}

TEST(RenderProperty, DamagedChunks)
{
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlags(0x41);
    std::vector<uint8_t> bytes = rendertest::Write(flags);
    const long base = rendertest::Find(bytes, XoRenderProperty::_ID);
    ASSERT_GE(base, 0);

    // Any non-zero combine value reads as true.
    std::vector<uint8_t> seven = bytes;
    // Zero goes first: a new property has combine set, so reading false proves that the field is
    // taken from the stream. The 7 written afterwards then has to turn it back to true.
    rendertest::Put(seven, base + 12, 0);
    StrongPtr<XoStreamed> off_read = rendertest::Read(seven);
    auto* off = zeph_cast<XoRenderProperty>(off_read);
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->combine);
    rendertest::Put(seven, base + 12, 7);
    StrongPtr<XoStreamed> on_read = rendertest::Read(seven);
    auto* on = zeph_cast<XoRenderProperty>(on_read);
    ASSERT_NE(on, nullptr);
    EXPECT_TRUE(on->combine);

    // An own chunk too short for its fields leaves the values alone.
    const long own = rendertest::Find(bytes, XoRenderFlagsProperty::_ID, base + 16);
    ASSERT_GE(own, 0);
    // The log is emptied so that the message found below can only stem from this read.
    rendertest::Log().clear();
    StrongPtr<XoStreamed> cut_read = rendertest::Read(rendertest::CutChunk(bytes, own, 4));
    auto* cut = zeph_cast<XoRenderFlagsProperty>(cut_read);
    ASSERT_NE(cut, nullptr);
    // The object is still delivered, but with the default 0 instead of the 0x41 written: a short
    // chunk does not make the whole read fail.
    EXPECT_EQ(cut->GetFlags(), 0u);
    EXPECT_TRUE(rendertest::Logged("Chunk too short: RenderFlagsProperty Data"));

    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    wire->SetWidth(3);
    std::vector<uint8_t> wire_bytes = rendertest::Write(wire);
    const long wire_own = rendertest::Find(wire_bytes, XoWireFrameProperty::_ID,
                                          rendertest::Find(wire_bytes, XoRenderProperty::_ID));
    ASSERT_GE(wire_own, 0);
    rendertest::Log().clear();
    // Sixteen of the twenty payload bytes are too few, so the width stays at its default of 1
    // instead of 3.
    StrongPtr<XoStreamed> wire_read = rendertest::Read(rendertest::CutChunk(wire_bytes, wire_own, 16));
    auto* wire_cut = zeph_cast<XoWireFrameProperty>(wire_read);
    ASSERT_NE(wire_cut, nullptr);
    EXPECT_EQ(wire_cut->GetWidth(), 1.0f);
    EXPECT_TRUE(rendertest::Logged("Chunk too short: WireFrameProperty Data"));
}

} // namespace
