// Material and texture properties: use flags kept by the setters, folding
// over a render-state stack, comparing with the colour tolerances, texture
// stages made by SetMap, stage folding and comparing, and both classes'
// chunks written and read back (with a stage whose texture is gone).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"

namespace {

using zephTypes::DColor;
using zephTypes::Matrix33;
using zephTypes::Vector3;

// The property of the class folded over the properties, bottom first.
template <class P>
StrongPtr<P> Fold(const std::vector<XoRenderProperty*>& stack)
{
    // The vector holds plain pointers, so the caller must keep the properties alive for the length
    // of the call. The state goes away on return, while the folded property lives on in the
    // pointer handed back.
    StrongPtr<XoRenderState> state = new XoRenderState;
    for (XoRenderProperty* p : stack)
        state->Push(p);
    // The cast is unchecked and relies on the state answering with an object of the class it was
    // asked for; passing P's own descriptor keeps the two in step.
    return StrongPtr<P>(static_cast<P*>(state->MakeRenderProperty(&P::_CD)));
}

StrongPtr<XoMaterialProperty> Material() { return new XoMaterialProperty; }

// A null name leaves the file name unset, which the comparing test needs for its bare textures.
StrongPtr<XoTexture> Texture(const char* file)
{
    StrongPtr<XoTexture> t = new XoTexture;
    if (file)
        t->SetFilename(file);
    return t;
}

TEST(MaterialProperty, ClassesAndDefaults)
{
    for (ClassDesc* cd : std::vector<ClassDesc*>{&XoMaterialProperty::_CD, &XoTextureProperty::_CD}) {
        EXPECT_STREQ(cd->GetProductName(), "zeph 3D");
        EXPECT_EQ(cd->GetID(), zeph::ClassId(cd->GetNameText()));
        EXPECT_TRUE(cd->IsKindOf(&XoRenderProperty::_CD));
        EXPECT_FALSE(cd->IsAbstract());
    }
    EXPECT_STREQ(XoMaterialProperty::_CD.GetDesc().c_str(), "Material property");
    EXPECT_STREQ(XoTextureProperty::_CD.GetDesc().c_str(), "Texture property");

    XoMaterialProperty m;
    EXPECT_EQ(m.emissive, DColor(0, 0, 0));
    EXPECT_EQ(m.ambient, DColor(1, 1, 1));
    EXPECT_EQ(m.power, 20.0f);
    // The flags are joined with "or", so a single one that starts on fails the check. They are off
    // although ambient starts white: the value of a colour and its use are kept apart.
    EXPECT_FALSE(m.useAlpha || m.useAmbient || m.useDiffuse || m.useSpecular || m.useEmissive);
    XoTextureProperty t;
    EXPECT_EQ(t.GetTextureStageCount(), 0);
    EXPECT_EQ(t.factor, zephTypes::DColorA(1, 1, 1, 1));
}

TEST(MaterialProperty, SettersKeepTheUseFlagsInStep)
{
    // Each row pairs a setter with the flag it has to keep. A colour counts as used once one
    // component reaches 0.01: 0.005, 0 and 0.009 add up to 0.014 and still leave the flag off, so
    // the sum does not matter, while a lone 0.01 turns it on.
    const struct {
        const char* what;
        void (XoMaterialProperty::*set)(const DColor&);
        bool XoMaterialProperty::*flag;
        DColor value;
        bool used;
    } cases[] = {
        {"ambient below", &XoMaterialProperty::SetAmbient, &XoMaterialProperty::useAmbient, {0.005f, 0, 0.009f}, false},
        {"ambient at 0.01", &XoMaterialProperty::SetAmbient, &XoMaterialProperty::useAmbient, {0.01f, 0, 0}, true},
        {"diffuse", &XoMaterialProperty::SetDiffuse, &XoMaterialProperty::useDiffuse, {0, 0, 0.5f}, true},
        {"specular black", &XoMaterialProperty::SetSpecular, &XoMaterialProperty::useSpecular, {0, 0, 0}, false},
        {"emissive", &XoMaterialProperty::SetEmissive, &XoMaterialProperty::useEmissive, {0, 0.2f, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<XoMaterialProperty> m = Material();
        // Starting from the opposite value proves that the setter writes the flag in both
        // directions: "ambient below" begins with true and has to end with false.
        m.get()->*c.flag = !c.used;
        const uint32_t stamp = m->LastChange();
        ((*m).*c.set)(c.value);
        EXPECT_EQ(m.get()->*c.flag, c.used);
        // The change stamp has to move in the rows that end unused as well, since the stored
        // colour was set there too.
        EXPECT_NE(m->LastChange(), stamp);
    }
    XoMaterialProperty m;
    // One call sets ambient and diffuse together, so both flags have to follow; 0.005 in every
    // component then lies under 0.01 and turns both off again.
    m.SetColor(DColor(0.3f, 0.3f, 0.3f));
    EXPECT_TRUE(m.useAmbient && m.useDiffuse);
    EXPECT_EQ(m.diffuse, DColor(0.3f, 0.3f, 0.3f));
    m.SetColor(DColor(0.005f, 0.005f, 0.005f));
    EXPECT_FALSE(m.useAmbient || m.useDiffuse);
    // An alpha of 0.99 still passes as opaque and 0.98 does not. XoMaterial draws this line
    // elsewhere: there 0.99 already counts as used.
    m.SetAlpha(0.99f);
    EXPECT_FALSE(m.useAlpha);
    m.SetAlpha(0.98f);
    EXPECT_TRUE(m.useAlpha);
}

TEST(MaterialProperty, FoldingTakesOnlyTheChannelsTheLaterOneUses)
{
    StrongPtr<XoMaterialProperty> a = Material(), b = Material();
    a->SetEmissive(DColor(0.1f, 0.1f, 0));
    b->SetEmissive(DColor(0.2f, 0, 0));
    a->SetDiffuse(DColor(0.5f, 0.5f, 0.5f));
    b->SetDiffuse(DColor(0.5f, 1, 1));
    a->SetAlpha(0.5f);
    b->SetAlpha(0.5f);
    a->SetSpecular(DColor(0.5f, 0.5f, 0.5f));
    // The power has no use flag of its own. It is a plain field that travels with the specular
    // colour, which is why the folds below depend on who uses specular.
    a->power = 20;
    b->SetSpecular(DColor(1, 0.5f, 1));
    b->power = 50;
    b->SetAmbient(DColor(0.25f, 0.25f, 0.25f)); // a does not use ambient

    StrongPtr<XoMaterialProperty> f = Fold<XoMaterialProperty>({a, b});
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f.get(), a.get());
    // Emissive light adds up: 0.1 + 0.2 gives 0.3 in red and 0.1 + 0 leaves 0.1 in green. These
    // fractions have no exact float form, hence the tolerance; the products further down are exact
    // and can be compared directly.
    EXPECT_NEAR(f->emissive.r, 0.3f, 1e-6);
    EXPECT_NEAR(f->emissive.g, 0.1f, 1e-6);
    // Channels used by both sides multiply: red is 0.5 * 0.5 = 0.25, green and blue are 0.5 * 1 =
    // 0.5. Alpha and specular follow the same rule.
    EXPECT_EQ(f->diffuse, DColor(0.25f, 0.5f, 0.5f));
    EXPECT_EQ(f->alpha, 0.25f);
    EXPECT_EQ(f->specular, DColor(0.5f, 0.25f, 0.5f));
    EXPECT_EQ(f->power, 20.0f) << "the earlier power stays";
    EXPECT_TRUE(f->useAmbient);
    EXPECT_EQ(f->ambient, DColor(0.25f, 0.25f, 0.25f)) << "taken, not multiplied";
    EXPECT_EQ(a->emissive, DColor(0.1f, 0.1f, 0)) << "stack entries stay as they were";

    // Without specular below, the later power comes along.
    StrongPtr<XoMaterialProperty> plain = Material();
    // The lower property still has its default power of 20, but it does not use specular, so the
    // 50 that comes with the upper specular colour wins.
    EXPECT_EQ(Fold<XoMaterialProperty>({plain, b})->power, 50.0f);
    // A new property sets nothing.
    StrongPtr<XoMaterialProperty> empty = Material();
    // This power belongs to a property that does not use specular, so the fold has to ignore it
    // and keep the 20 from below.
    empty->power = 99;
    StrongPtr<XoMaterialProperty> g = Fold<XoMaterialProperty>({a, empty});
    EXPECT_TRUE(g->_Compare(a));
    // The comparison above passes over the power and allows colours a tolerance, so both values
    // are checked once more on their own.
    EXPECT_EQ(g->power, 20.0f);
    EXPECT_EQ(g->emissive, a->emissive);
}

TEST(MaterialProperty, CompareUsesTheFlagsAndTheTolerances)
{
    // Each row changes a fresh pair of properties and says whether they should still match. Flags
    // are compared first of all in effect: a colour used on one side alone makes the pair unequal,
    // while the value of a colour that neither side uses has no influence.
    const struct {
        const char* what;
        void (*change)(XoMaterialProperty&, XoMaterialProperty&);
        bool equal;
    } cases[] = {
        {"new ones, any power", [](XoMaterialProperty&, XoMaterialProperty& b) { b.power = 1; }, true},
        {"flags differ",
         [](XoMaterialProperty& a, XoMaterialProperty&) { a.SetEmissive(DColor(0.5f, 0, 0)); }, false},
        {"alphas 0.01 apart",
         [](XoMaterialProperty& a, XoMaterialProperty& b) {
             // With one alpha at zero the difference is exactly the stored 0.01, free of rounding
             // from a subtraction. That value still matches and 0.0100001 does not, so the alpha
             // limit is inclusive.
             a.SetAlpha(0.0f);
             b.SetAlpha(0.01f);
         },
         true},
        {"alphas 0.0100001 apart",
         [](XoMaterialProperty& a, XoMaterialProperty& b) {
             a.SetAlpha(0.0f);
             b.SetAlpha(0.0100001f);
         },
         false},
        {"ambients 0.01 apart",
         [](XoMaterialProperty& a, XoMaterialProperty& b) {
             // Green again differs by exactly 0.01, but for colours this is already too much:
             // their limit is exclusive, unlike the one for alpha. Red at 0.5 keeps the use flag
             // on for both sides, so the values decide.
             a.SetAmbient(DColor(0.5f, 0.0f, 0.5f));
             b.SetAmbient(DColor(0.5f, 0.01f, 0.5f));
         },
         false},
        {"diffuses 0.005 apart",
         [](XoMaterialProperty& a, XoMaterialProperty& b) {
             a.SetDiffuse(DColor(0.5f, 0.5f, 0.5f));
             b.SetDiffuse(DColor(0.505f, 0.5f, 0.5f));
         },
         true},
        {"unused colours are not looked at",
         [](XoMaterialProperty& a, XoMaterialProperty&) { a.specular = DColor(0, 0, 0); }, true},
        {"specular colours",
         [](XoMaterialProperty& a, XoMaterialProperty& b) {
             a.SetSpecular(DColor(1, 1, 1));
             b.SetSpecular(DColor(1, 1, 0.9f));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XoMaterialProperty a, b;
        c.change(a, b);
        EXPECT_EQ(a._Compare(&b), c.equal);
        // The result must not depend on which side asks, so every row is run in both directions.
        EXPECT_EQ(b._Compare(&a), c.equal);
    }
}

TEST(MaterialProperty, ChunkLayoutAndRoundTrip)
{
    StrongPtr<XoMaterialProperty> m = Material();
    m->SetAlpha(0.5f);
    m->SetDiffuse(DColor(0.25f, 0.5f, 0.75f));
    m->SetSpecular(DColor(0.125f, 0, 0));
    m->power = 42;
    m->priority = 3;
    const std::vector<uint8_t> bytes = rendertest::Write(m);
    // The search for the class's own chunk starts at the chunk of its base class, so an earlier
    // occurrence of the same id is passed over.
    const long own = rendertest::Find(bytes, XoMaterialProperty::_ID, rendertest::Find(bytes, XoRenderProperty::_ID));
    ASSERT_GE(own, 0);
    // After the id comes the size: one word of flags, alpha, power and four colours of three
    // floats make 15 words, or 60 bytes. The flag word is 0x19 for alpha, diffuse and specular.
    // Colours that are not used are stored too, here with their defaults. 0x3F000000 is 0.5 and
    // 0x42280000 is 42.
    const uint32_t expected[] = {XoMaterialProperty::_ID, 60, 0x1 | 0x8 | 0x10, 0x3F000000, 0x42280000,
                                 0, 0, 0,                       // emissive
                                 0x3F800000, 0x3F800000, 0x3F800000, // ambient
                                 0x3E800000, 0x3F000000, 0x3F400000, // diffuse
                                 0x3E000000, 0, 0};                 // specular
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(rendertest::Get(bytes, size_t(own) + 4 * i), expected[i]) << i;

    StrongPtr<XoStreamed> read = rendertest::Read(bytes);
    auto* back = zeph_cast<XoMaterialProperty>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->useAlpha && back->useDiffuse && back->useSpecular);
    EXPECT_FALSE(back->useAmbient || back->useEmissive);
    EXPECT_EQ(back->diffuse, m->diffuse);
    EXPECT_EQ(back->power, 42.0f);
    // The priority is not among the 15 words checked above, so this covers the part of the stream
    // outside the class's own chunk.
    EXPECT_EQ(back->priority, 3);
    // Writing the read object again must give the same bytes, which would show up a field that was
    // lost or altered on the way.
    EXPECT_EQ(rendertest::Write(back), bytes);
}

TEST(TextureProperty, SetMapMakesStagesFromTheTexture)
{
    StrongPtr<XoTexture> a = Texture("a.tga"), b = Texture("b.tga");
    a->SetUVMode(1, 0);
    a->SetACG(8, 8, false);
    StrongPtr<XoTextureProperty> p = new XoTextureProperty;
    TexStage_t* s = p->SetMap(0, a);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->colorOp, 0x01000200u);
    // For kind 0 the alpha word depends on the texture: it equals the colour word here and is 0
    // for a texture without alpha, as the end of this test shows.
    EXPECT_EQ(s->alphaOp, 0x01000200u) << "the texture has alpha";
    EXPECT_EQ(s->stage, 0x03000100u) << "u clamps, mip-mapped, filtered";
    EXPECT_EQ(s->matrix[1], Vector3(0, 1, 0));
    EXPECT_EQ(s->translation, Vector3(0, 0, 0));
    // One reference is the local pointer's, the other the stage's.
    EXPECT_EQ(a->GetRefCount(), 2);

    // Again: only the texture changes.
    s->colorOp = 0x1234;
    // An existing stage is reused rather than rebuilt, so the pointer s stays valid and the
    // changed colour word survives. The old texture is released, which takes its count from 2 to
    // 1.
    EXPECT_EQ(p->SetMap(0, b), s);
    EXPECT_EQ(s->colorOp, 0x1234u);
    EXPECT_EQ(s->texture, b.get());
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(p->SetMap(0, b), s) << "the same texture again";
    // Setting the texture a stage already has must leave its count balanced: the local pointer and
    // the stage make 2, not 3.
    EXPECT_EQ(b->GetRefCount(), 2);

    // The kind picks the colour word, and the alpha word stays 0 for all of these although the
    // texture has alpha. The stage word is the 0x03000100 of kind 0 less 0x01000000, the bit for
    // mip-maps.
    const struct {
        texmap_t kind;
        uint32_t color, alpha, stage;
    } kinds[] = {{1, 0x01000200, 0, 0x02000100}, {2, 0x11000200, 0, 0x02000100}, {3, 0x01000200, 0, 0x02000100},
                 {4, 0x02000200, 0, 0x02000100}, {5, 0x05002220, 0, 0x02000100}, {9, 0x07120200, 0, 0x02000100}};
    for (const auto& k : kinds) {
        XoTextureProperty q;
        TexStage_t* t = q.SetMap(k.kind, a);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->colorOp, k.color) << k.kind;
        EXPECT_EQ(t->alphaOp, k.alpha) << k.kind;
        EXPECT_EQ(t->stage, k.stage) << "mip-mapped only for kind 0";
        // The kind is also the stage's index, so kind 9 leaves a list of ten entries of which the
        // first nine are holes.
        EXPECT_EQ(q.GetTextureStageCount(), k.kind + 1);
    }
    // Kind 0 of a texture without mip-maps or filtering.
    b->SetMipMaps(1);
    b->SetFiltered(false);
    XoTextureProperty q;
    EXPECT_EQ(q.SetMap(0, b)->stage, 0u);
    EXPECT_EQ(q.GetMap(0)->alphaOp, 0u);
}

TEST(TextureProperty, HolesMasksAndRemoval)
{
    StrongPtr<XoTexture> t = Texture("t.tga");
    StrongPtr<XoTextureProperty> p = new XoTextureProperty;
    p->SetMap(3, t);
    // The count is the highest index plus one and includes the holes; GetMapCount() leaves them
    // out. Stage 3 alone gives the mask 1 << 3 = 0x8.
    EXPECT_EQ(p->GetTextureStageCount(), 4);
    EXPECT_EQ(p->GetTextureStageNo(0), nullptr);
    EXPECT_EQ(p->GetMap(2), nullptr);
    EXPECT_EQ(p->GetMapCount(), 1);
    EXPECT_EQ(p->GetMapMask(), 0x8u);
    EXPECT_FALSE(p->RemoveTextureStage(4));
    EXPECT_FALSE(p->RemoveTextureStage(-1));
    EXPECT_TRUE(p->RemoveTextureStage(3));
    // Removing the last stage also trims the holes before it, so the list shrinks from four
    // entries to none.
    EXPECT_EQ(p->GetTextureStageCount(), 0);
    EXPECT_EQ(t->GetRefCount(), 1);

    // A stage without texture counts as an entry, not as a map; the mask
    // wraps after 32 stages.
    p->CreateTextureStage();
    p->SetMap(33, t);
    EXPECT_EQ(p->GetTextureStageCount(), 34);
    EXPECT_EQ(p->GetMapCount(), 1);
    // Stage 33 lands on bit 33 - 32 = 1, which is 0x2. Stage 0 has no texture and adds no bit, or
    // the mask would be 0x3.
    EXPECT_EQ(p->GetMapMask(), 0x2u);
    EXPECT_EQ(p->SetMap(33, nullptr), nullptr);
    // A null texture removes the stage. Trimming then stops at stage 0, which is a real entry even
    // without a texture.
    EXPECT_EQ(p->GetTextureStageCount(), 1);
    auto* own = new TexStage_t;
    // The list keeps the very object it is given, not a copy, and answers with its index. The test
    // leaves the deletion to the property.
    EXPECT_EQ(p->AddTextureStage(own), 1);
    EXPECT_EQ(p->GetTextureStageNo(1), own);
}

TEST(TextureProperty, FoldingReplacesOrFillsSingleStages)
{
    StrongPtr<XoTexture> t0 = Texture("t0.tga"), t1 = Texture("t1.tga"), u1 = Texture("u1.tga");
    StrongPtr<XoTextureProperty> below = new XoTextureProperty, above = new XoTextureProperty;
    below->SetMap(0, t0);
    below->SetMap(1, t1);
    below->factor = zephTypes::DColorA(0.5f, 0.5f, 0.5f, 1);
    // The altered colour word marks this stage, so the fold can be seen to take the whole stage
    // from above and not just its texture.
    above->SetMap(1, u1)->colorOp = 0x2;
    above->SetMap(3, u1);

    StrongPtr<XoTextureProperty> f = Fold<XoTextureProperty>({below, above});
    // Stage 0 comes from below, stage 1 is replaced, stage 2 is a hole on both sides and stage 3
    // extends the list to four entries.
    ASSERT_EQ(f->GetTextureStageCount(), 4);
    EXPECT_EQ(f->GetMap(0)->texture, t0.get());
    EXPECT_EQ(f->GetMap(1)->texture, u1.get());
    EXPECT_EQ(f->GetMap(1)->colorOp, 0x2u);
    EXPECT_EQ(f->GetMap(2), nullptr);
    EXPECT_EQ(f->GetMap(3)->texture, u1.get());
    EXPECT_EQ(f->factor, below->factor) << "the factor is not folded";
    EXPECT_EQ(below->GetMap(1)->texture, t1.get());
    // The folded property goes first, so that the count below covers just the local pointer and
    // the two stages of the upper property.
    f = nullptr;
    EXPECT_EQ(u1->GetRefCount(), 3) << "the folded copy released its references";

    // A copy holds its own references, holes stay holes.
    StrongPtr<XoTextureProperty> copy = static_cast<XoTextureProperty*>(above->Clone());
    EXPECT_EQ(copy->GetMap(0), nullptr);
    EXPECT_NE(copy->GetMap(1), above->GetMap(1));
    // The copy adds one reference for each of its two stages to the three from before.
    EXPECT_EQ(u1->GetRefCount(), 5);
}

TEST(TextureProperty, CompareLooksAtWordsAndTextureFiles)
{
    StrongPtr<XoTexture> wall = Texture("Maps/Wall.tga"), wall2 = Texture("maps/wall.TGA"), other = Texture("x.tga");
    // Two textures without a file name have nothing to be matched by, so they are equal only if
    // they are the same object.
    StrongPtr<XoTexture> bare = Texture(nullptr), bare2 = Texture(nullptr);
    const struct {
        const char* what;
        XoTexture *a, *b;
        bool equal;
    } cases[] = {
        {"same object", wall, wall, true},
        {"file names differ in case", wall, wall2, true},
        {"other file", wall, other, false},
        {"no file names", bare, bare2, false},
        {"one without file name", bare, wall, false},
        {"same bare object", bare, bare, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XoTextureProperty p, q;
        p.SetMap(0, c.a);
        q.SetMap(0, c.b);
        EXPECT_EQ(p._Compare(&q), c.equal);
    }
    XoTextureProperty p, q;
    p.SetMap(0, wall);
    q.SetMap(0, wall);
    q.GetMap(0)->matrix = Matrix33::Diagonal(2, 2, 2);
    q.factor.r = 0;
    EXPECT_TRUE(p._Compare(&q)) << "matrices and factors are not compared";
    q.GetMap(0)->alphaOp = 7;
    EXPECT_FALSE(p._Compare(&q));
    // The word is put back so that the next check can fail for the number of stages alone.
    q.GetMap(0)->alphaOp = p.GetMap(0)->alphaOp;
    q.SetMap(1, wall);
    EXPECT_FALSE(p._Compare(&q)) << "counts differ";
    q.RemoveTextureStage(1);
    // Both lists end up with three entries, p with a texture at 1 and q with a hole there. The
    // counts agree, so the hole itself has to make the difference.
    p.SetMap(1, wall);
    p.SetMap(2, wall);
    q.SetMap(2, wall);
    EXPECT_FALSE(p._Compare(&q)) << "a hole only matches a hole";
    // Removing a stage in the middle leaves a hole and does not move stage 2, which is why the
    // lists match again.
    p.RemoveTextureStage(1);
    EXPECT_TRUE(p._Compare(&q));
}

// The stored stages: the factor chunk, then the stages with their content
// bits, and references to textures written before them.
TEST(TextureProperty, ChunksWrittenAndReadBack)
{
    StrongPtr<XoTexture> t0 = Texture("zero.tga"), t2 = Texture("two.tga");
    StrongPtr<XoTextureProperty> p = new XoTextureProperty;
    p->factor = zephTypes::DColorA(0.25f, 0.5f, 0.75f, 0.125f);
    TexStage_t* s0 = p->SetMap(0, t0);
    // No flag is set along with the translation, yet it has to be written: its content bit is
    // checked further down.
    s0->translation = Vector3(0.5f, 0, 0);
    p->CreateTextureStage(); // stage 1 without texture
    TexStage_t* s2 = p->SetMap(2, t2);
    s2->matrix = Matrix33::Diagonal(2, 3, 1);
    s2->stage |= TS_MATRIX;

    const std::vector<uint8_t> bytes = rendertest::Write(p);
    const long factor = rendertest::Find(bytes, XoTextureProperty::kFactorChunk);
    ASSERT_GE(factor, 0);
    // The chunk holds four floats after its eight bytes of id and size: red 0.25 at 8 and alpha
    // 0.125 at 20. The next chunk therefore starts at 8 + 16 = 24.
    EXPECT_EQ(rendertest::Get(bytes, factor + 4), 16u);
    EXPECT_EQ(rendertest::Get(bytes, factor + 8), 0x3E800000u);
    EXPECT_EQ(rendertest::Get(bytes, factor + 20), 0x3E000000u);
    const long stages = factor + 24;
    ASSERT_EQ(rendertest::Get(bytes, stages), XoTextureProperty::kStagesChunk);
    // count, ref 0, 4 words, translation; null ref; ref 2, 4 words, matrix.
    EXPECT_EQ(rendertest::Get(bytes, stages + 4), 4u * (1 + 1 + 4 + 3 + 1 + 1 + 4 + 9));
    // Offsets from the chunk's start: count at 8, the reference of stage 0 at 12, its four words
    // at 16 to 28 with the content bits last, its translation at 32 to 40. Stage 1 is a single
    // null reference at 44. Stage 2 starts at 48 and has its content bits at 64.
    EXPECT_EQ(rendertest::Get(bytes, stages + 8), 3u);
    EXPECT_NE(rendertest::Get(bytes, stages + 12), 0u);
    EXPECT_EQ(rendertest::Get(bytes, stages + 28), 0x1u) << "translation only";
    EXPECT_EQ(rendertest::Get(bytes, stages + 32), 0x3F000000u);
    EXPECT_EQ(rendertest::Get(bytes, stages + 44), 0u) << "stage 1 has no texture";
    EXPECT_EQ(rendertest::Get(bytes, stages + 64), 0x2u) << "matrix only";

    std::vector<StrongPtr<XoStreamed>> read = rendertest::ReadAll(bytes);
    // This is a plain pointer into the objects held by "read". Assigning a new list there releases
    // them, so the property has to be looked up again after each reading.
    XoTextureProperty* back = nullptr;
    for (auto& o : read)
        if (auto* q = zeph_cast<XoTextureProperty>(o))
            back = q;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->factor, p->factor);
    ASSERT_EQ(back->GetTextureStageCount(), 3);
    EXPECT_EQ(back->GetMap(1), nullptr) << "the stage without texture is gone";
    ASSERT_NE(back->GetMap(0), nullptr);
    EXPECT_STREQ(back->GetMap(0)->texture->GetFilename(), "zero.tga");
    EXPECT_EQ(back->GetMap(0)->translation, Vector3(0.5f, 0, 0));
    // Stage 0 stored no matrix and stage 2 no translation; what is absent from the chunk has to
    // come back as identity and zero.
    EXPECT_EQ(back->GetMap(0)->matrix[2], Vector3(0, 0, 1));
    ASSERT_NE(back->GetMap(2), nullptr);
    EXPECT_STREQ(back->GetMap(2)->texture->GetFilename(), "two.tga");
    EXPECT_EQ(back->GetMap(2)->stage, s2->stage);
    EXPECT_EQ(back->GetMap(2)->matrix[1], Vector3(0, 3, 0));
    EXPECT_EQ(back->GetMap(2)->translation, Vector3(0, 0, 0));
    EXPECT_FALSE(back->_Compare(p)) << "a hole where the stage without texture was";
    StrongPtr<XoTextureProperty> holed = static_cast<XoTextureProperty*>(p->Clone());
    holed->RemoveTextureStage(1);
    EXPECT_TRUE(back->_Compare(holed));

    // A texture reference that resolves to nothing drops its stage and the
    // stages after it still read in step.
    std::vector<uint8_t> lost = bytes;
    // This overwrites the reference of stage 0, the word at offset 12, with a number that belongs
    // to no object in the stream. The words that describe the stage stay in place.
    rendertest::Put(lost, size_t(stages) + 12, 999);
    read = rendertest::ReadAll(lost);
    back = nullptr;
    for (auto& o : read)
        if (auto* q = zeph_cast<XoTextureProperty>(o))
            back = q;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetMap(0), nullptr);
    // The name and the matrix are right only if the reader also consumed the four words and the
    // translation of the lost stage before it went on.
    ASSERT_NE(back->GetMap(2), nullptr);
    EXPECT_STREQ(back->GetMap(2)->texture->GetFilename(), "two.tga");
    EXPECT_EQ(back->GetMap(2)->matrix[0], Vector3(2, 0, 0));

    // Reading a shorter list into a property deletes its surplus stages.
    StrongPtr<XoTextureProperty> empty = new XoTextureProperty;
    const std::vector<uint8_t> none = rendertest::Write(empty);
    read = rendertest::ReadAll(none);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(zeph_cast<XoTextureProperty>(read[0])->GetTextureStageCount(), 0);

    // A count the chunk cannot hold is refused.
    std::vector<uint8_t> huge = bytes;
    // Only the count word changes. The chunk keeps its 96 bytes, far too few for 2147483647 stages
    // even at one word each.
    rendertest::Put(huge, size_t(stages) + 8, 0x7FFFFFFF);
    // The log is emptied first, so the message found below can come from this reading alone.
    rendertest::Log().clear();
    read = rendertest::ReadAll(huge);
    EXPECT_TRUE(rendertest::Logged("Invalid texture stage count (2147483647)"));
}

} // namespace
