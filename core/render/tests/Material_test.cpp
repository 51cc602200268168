// Standard materials: use flags kept by the setters, texture stages and the
// first texture, UV transforms, copies, the properties, and the chunks
// written and read back, with the older data chunk and the stage list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/render/XoMaterial.h"
#include "core/render/XoTexture.h"
#include "core/types/DTransform.h"

namespace {

using zephTypes::DColor;
using zephTypes::Matrix33;
using zephTypes::Vector3;

// The log is shared by the tests, so it is emptied before each one; a message found in it then
// belongs to the test that looks.
class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override { rendertest::Log().clear(); }
};

// The defaults give a texture without alpha and without pixels. With pixels it gets a 2 by 2
// bitmap whose colour has an alpha of 0x80, and the bitmap is handed over to the texture.
StrongPtr<XoTexture> Texture(const char* file, int32_t alpha_quality = 0, bool pixels = false)
{
    StrongPtr<XoTexture> t = new XoTexture;
    t->SetFilename(file);
    if (pixels) {
        auto bitmap = std::make_unique<zephTypes::DBitmap>();
        bitmap->Create(2, 2, zephTypes::Color32(0x80FFFFFF));
        t->SetData(std::move(bitmap));
    }
    t->SetACG(alpha_quality, 8, false);
    return t;
}

// Returns the first material among the objects, or null if there is none. The pointer is borrowed:
// it is good for as long as the caller's list holds the object.
XoMaterial* ReadMaterial(const std::vector<StrongPtr<XoStreamed>>& objects)
{
    for (const auto& o : objects)
        if (auto* m = zeph_cast<XoMaterial>(o))
            return m;
    return nullptr;
}

TEST_F(MaterialTest, ClassAndProperties)
{
    EXPECT_STREQ(XoMaterial::_CD.GetDesc().c_str(), "Standard Material");
    EXPECT_STREQ(XoMaterial::_CD.GetProductName(), "zeph 3D");
    StrongPtr<XoMaterial> m = new XoMaterial("brick");
    EXPECT_STREQ(m->GetOwnName(), "brick");
    const char* writable[] = {"AlphaBlend", "UseAlpha",      "UseAmbient",  "UseDiffuse", "UseSpecular",
                              "UseEmissive", "UseVertexColor", "NoFog",      "AntiAliased", "DoubleSided",
                              "NoDepthBuffer", "DepthBias",    "Alpha",      "Power",       "Emissive",
                              "Ambient",    "Diffuse",        "Specular"};
    for (const char* name : writable) {
        DProperty* p = m->GetPropertyByName(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_FALSE(p->IsReadOnly()) << name;
    }
    for (const char* name : {"Texture", "MatID"})
        EXPECT_TRUE(m->GetPropertyByName(name)->IsReadOnly()) << name;
    // A colour is one property of three values, which is why the text set below has three numbers.
    // They are exact binary fractions, so the result can be compared without a tolerance.
    EXPECT_EQ(m->GetPropertyByName("Diffuse")->GetCount(), 3);

    ASSERT_TRUE(m->SetProperty("Diffuse", "0.25 0.5 0.75"));
    EXPECT_EQ(m->GetDiffuse(), DColor(0.25f, 0.5f, 0.75f));
    ASSERT_TRUE(m->SetProperty("Power", "12"));
    EXPECT_EQ(m->GetPower(), 12.0f);
    EXPECT_EQ(m->GetBlendColor(), zephTypes::DColorA(0.5f, 0.5f, 0.5f, 0.5f));
    // A material has no id, shown as -1, until one is requested.
    EXPECT_EQ(m->GetID(), -1);
    EXPECT_GE(m->RequestID(), 0);
}

TEST_F(MaterialTest, SettersKeepTheUseFlagsInStep)
{
    StrongPtr<XoMaterial> m = new XoMaterial;
    // The threshold is that of the material property: no component reaches 0.01 here, and a single
    // one does in the next call.
    m->SetAmbient(DColor(0.005f, 0.0f, 0.009f));
    EXPECT_FALSE(m->UsesAmbient());
    m->SetAmbient(DColor(0.01f, 0, 0));
    EXPECT_TRUE(m->UsesAmbient());
    m->SetColor(DColor(0, 0.5f, 0));
    EXPECT_TRUE(m->UsesAmbient() && m->UsesDiffuse());
    m->SetSpecular(DColor(0, 0, 0));
    EXPECT_FALSE(m->UsesSpecular());
    m->SetEmissive(DColor(0.2f, 0, 0));
    EXPECT_TRUE(m->UsesEmissive());

    const uint32_t stamp = m->LastChange();
    // Unlike in XoMaterialProperty, 0.99 counts as transparent here. Bit 0 of the update flags
    // follows the use of alpha, on here and off again after 1.0.
    m->SetAlpha(0.99f);
    EXPECT_NE(m->LastChange(), stamp);
    EXPECT_TRUE(m->UsesAlpha());
    EXPECT_EQ(m->UpdateFlags() & 1u, 1u);
    m->SetAlpha(1.0f);
    EXPECT_FALSE(m->UsesAlpha());
    EXPECT_EQ(m->UpdateFlags() & 1u, 0u);

    // With a first texture of more than one bit of alpha, 1.0 keeps it.
    StrongPtr<XoTexture> glass = Texture("glass.tga", 2);
    m->AddTexture(glass, nullptr, nullptr, 0);
    // The detour over 0.5 makes sure that alpha is in use before 1.0 is set, so the last check
    // shows the flag being kept.
    m->SetAlpha(0.5f);
    m->SetAlpha(1.0f);
    EXPECT_TRUE(m->UsesAlpha());
}

TEST_F(MaterialTest, StagesAndTheFirstTexture)
{
    StrongPtr<XoTexture> a = Texture("a.tga"), b = Texture("b.tga", 8, true), c = Texture("c.tga");
    StrongPtr<XoMaterial> m = new XoMaterial;
    // A null texture is refused and adds no stage, as the next call shows by returning index 0.
    EXPECT_EQ(m->AddTexture(nullptr, "x", "y", 1), -1);
    // Blend texts are cut to 255 characters, so 300 letters show the cut and that it does no harm
    // to the rest of the stage.
    const std::string long_text(300, 'q');
    EXPECT_EQ(m->AddTexture(a, long_text.c_str(), nullptr, 2), 0);
    EXPECT_EQ(m->GetFirstTexture(), a.get());
    EXPECT_EQ(m->GetFirstUV(), 2);
    EXPECT_EQ(std::string(m->GetTextureStage(0)->blend1.c_str()), long_text.substr(0, 255));
    EXPECT_STREQ(m->GetTextureStage(0)->blend2.c_str(), "");
    EXPECT_FALSE(m->UsesAlpha()) << "a has no alpha";
    EXPECT_EQ(a->GetRefCount(), 3) << "the stage and the first texture hold it";

    EXPECT_TRUE(m->SetTexture(b, 1)) << "the index equal to the count appends";
    EXPECT_TRUE(m->UsesAlpha()) << "b holds pixels with alpha";
    EXPECT_EQ(m->GetTextureCount(), 2);
    // An index past the count is refused without side effects: no stage is added and the texture
    // gains no reference.
    EXPECT_FALSE(m->SetTexture(c, 3));
    EXPECT_EQ(m->GetTextureCount(), 2);
    EXPECT_EQ(c->GetRefCount(), 1);

    EXPECT_TRUE(m->SetTexture(c, 0));
    EXPECT_EQ(m->GetFirstTexture(), c.get());
    // Replacing stage 0 also replaces the first texture, so both references are given up and the
    // count falls from 3 to 1.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_TRUE(m->RemoveTexture(0));
    EXPECT_EQ(m->GetFirstTexture(), c.get()) << "removing stage 0 keeps the first texture";
    // Later stages move down when one is removed, so b goes from index 1 to 0. The stage list of
    // XoTextureProperty keeps a hole instead.
    EXPECT_EQ(m->GetTexture(0), b.get());
    EXPECT_EQ(m->GetTexture(1), nullptr);
    EXPECT_FALSE(m->RemoveTexture(1));
    // A null texture removes the stage at that index, which empties the list here.
    EXPECT_TRUE(m->SetTexture(nullptr, 0));
    EXPECT_EQ(m->GetTextureCount(), 0);

    EXPECT_FALSE(m->SetTextureUV(3, 0));
    m->AddTexture(a, "one", "two", 0);
    EXPECT_TRUE(m->SetTextureUV(3, 0));
    EXPECT_EQ(m->GetTextureStage(0)->uv, 3);
    EXPECT_TRUE(m->SetTextureBlending(nullptr, "four", 0));
    // A null text clears the old "one" instead of leaving it in place.
    EXPECT_STREQ(m->GetTextureStage(0)->blend1.c_str(), "");
    EXPECT_STREQ(m->GetTextureStage(0)->blend2.c_str(), "four");
    EXPECT_FALSE(m->SetTextureBlending("x", "y", 1));
}

TEST_F(MaterialTest, UVTransformsAndCopies)
{
    StrongPtr<XoTexture> a = Texture("a.tga");
    StrongPtr<XoMaterial> m = new XoMaterial("orig");
    m->AddTexture(a, "b1", "b2", 1);
    zephTypes::DTransform t;
    EXPECT_FALSE(m->SetTextureUVTransform(t, 1));
    ASSERT_TRUE(m->SetTextureUVTransform(t, 0));
    // An identity transform is accepted, but the stage is not marked as transformed.
    EXPECT_EQ(m->GetTextureStage(0)->flags & texturestage_t::kTransformed, 0u);
    t.SetPosition(Vector3(0.5f, 0, 0));
    t.SetScale(2.0f);
    ASSERT_TRUE(m->SetTextureUVTransform(t, 0));
    EXPECT_EQ(m->GetTextureStage(0)->flags & texturestage_t::kTransformed, 1u);
    zephTypes::DTransform back;
    ASSERT_TRUE(m->GetTextureUVTransform(back, 0));
    EXPECT_EQ(back.GetPosition(), Vector3(0.5f, 0, 0));
    // The point is scaled first and moved afterwards: 1 * 2 + 0.5 = 2.5 in x and 1 * 2 = 2 in y.
    EXPECT_EQ(back.TransformPoint(Vector3(1, 1, 0)), Vector3(2.5f, 2, 0));
    EXPECT_FALSE(m->GetTextureUVTransform(back, 1));
    // A translation below 2^-17 is none.
    t.Reset();
    t.SetPosition(Vector3(1.0f / 262144.0f, 0, 0));
    // The translation is 2^-18, so the stage has to lose the transformed flag that the earlier
    // transform gave it.
    ASSERT_TRUE(m->SetTextureUVTransform(t, 0));
    EXPECT_EQ(m->GetTextureStage(0)->flags & texturestage_t::kTransformed, 0u);

    m->SetEmissive(DColor(0.5f, 0, 0));
    m->SetBlendColor(zephTypes::DColorA(0.1f, 0.2f, 0.3f, 0.4f));
    m->SetProperty("AlphaBlend", "SRCALPHA INVSRCALPHA");
    m->SetProperty("DoubleSided", "1");
    // The original gets an id before the copy is made; the -1 expected of the copy shows that ids
    // are not carried over.
    m->RequestID();
    m->UpdateFlags();
    StrongPtr<XoMaterial> copy = m->Copy();
    EXPECT_STREQ(copy->GetOwnName(), "orig");
    EXPECT_EQ(copy->GetID(), -1);
    EXPECT_EQ(copy->UpdateFlags(), 0u);
    EXPECT_TRUE(copy->UsesEmissive());
    EXPECT_EQ(copy->GetBlendColor(), m->GetBlendColor());
    EXPECT_STREQ(copy->GetAlphaBlend(), "SRCALPHA INVSRCALPHA");
    ASSERT_EQ(copy->GetTextureCount(), 1);
    EXPECT_NE(copy->GetTextureStage(0), m->GetTextureStage(0));
    EXPECT_STREQ(copy->GetTextureStage(0)->blend2.c_str(), "b2");
    EXPECT_EQ(copy->GetFirstTexture(), a.get());
    // The local pointer holds one reference, and each of the two materials holds two, for its
    // stage and for its first texture. Releasing the copy takes its two away again.
    EXPECT_EQ(a->GetRefCount(), 5);
    copy = nullptr;
    EXPECT_EQ(a->GetRefCount(), 3);
}

TEST_F(MaterialTest, ChunksWrittenAndReadBack)
{
    StrongPtr<XoTexture> a = Texture("a.tga"), b = Texture("b.tga");
    StrongPtr<XoMaterial> m = new XoMaterial("stone");
    m->SetProperty("AlphaBlend", "ADD");
    m->SetAlpha(0.5f);
    m->SetEmissive(DColor(0.25f, 0, 0));
    m->SetDiffuse(DColor(0.5f, 0.5f, 0.5f));
    m->SetProperty("NoFog", "1");
    m->SetProperty("NoDepthBuffer", "1");
    m->SetProperty("DepthBias", "-3");
    m->SetBlendColor(zephTypes::DColorA(0.25f, 0.5f, 0.75f, 1));
    m->AddTexture(a, "mod", "", 1);
    m->AddTexture(b, "", "sel", 2);
    zephTypes::DTransform t;
    t.SetPosition(Vector3(0.25f, 0, 0));
    m->SetTextureUVTransform(t, 1);

    const std::vector<uint8_t> bytes = rendertest::Write(m);
    // The search starts one byte past the material's own id, so a match before that point is not
    // taken for the data chunk.
    const long data = rendertest::Find(bytes, XoMaterial::kDataChunk, rendertest::Find(bytes, XoMaterial::_ID) + 1);
    ASSERT_GE(data, 0);
    // The text takes its length word at 8 and three letters at 12 to 14, which puts the following
    // words at the odd offsets 15 and 19. A text of another length would move them.
    EXPECT_EQ(rendertest::Get(bytes, data + 8), 3u) << "the alpha-blend text's length";
    // Five bits are on, for alpha, emissive, diffuse, NoFog and NoDepthBuffer as set above.
    EXPECT_EQ(rendertest::Get(bytes, data + 15), 0x1u | 0x2 | 0x8 | 0x80 | 0x400) << "the switches";
    EXPECT_EQ(rendertest::Get(bytes, data + 19), static_cast<uint32_t>(-3));
    const long blending = rendertest::Find(bytes, XoMaterial::kBlendingChunk);
    ASSERT_GE(blending, 0);
    EXPECT_EQ(rendertest::Get(bytes, blending + 4), 16u);
    const long stages = rendertest::Find(bytes, XoMaterial::kTexturesChunk);
    ASSERT_GE(stages, 0);
    EXPECT_EQ(rendertest::Get(bytes, stages + 8), 2u);
    // Stage 0: flags, reference, UV 1, "mod", "", bits 0 and nothing more.
    EXPECT_EQ(rendertest::Get(bytes, stages + 20), 1u);
    // Offsets from the chunk's start: count at 8, then flags at 12, the reference at 16 and the UV
    // at 20. The first text has its length at 24 and "mod" at 28 to 30, so the empty second text
    // follows at 31 and the later bits at 35. Stage 1 begins at 39.
    EXPECT_EQ(rendertest::Get(bytes, stages + 24), 3u);
    EXPECT_EQ(rendertest::Get(bytes, stages + 31), 0u);
    EXPECT_EQ(rendertest::Get(bytes, stages + 35), 0u) << "an identity stage stores no transform";
    // Stage 1 follows at once: flags 1 (transformed), then later bits 1.
    EXPECT_EQ(rendertest::Get(bytes, stages + 39), 1u);

    std::vector<StrongPtr<XoStreamed>> objects = rendertest::ReadAll(bytes);
    XoMaterial* back = ReadMaterial(objects);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetOwnName(), "stone");
    EXPECT_STREQ(back->GetAlphaBlend(), "ADD");
    EXPECT_TRUE(back->UsesAlpha() && back->UsesEmissive() && back->UsesDiffuse());
    EXPECT_FALSE(back->UsesAmbient());
    EXPECT_EQ(back->GetAlpha(), 0.5f);
    EXPECT_EQ(back->GetDiffuse(), DColor(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(back->GetBlendColor(), m->GetBlendColor());
    EXPECT_EQ(back->GetFirstUV(), 1);
    ASSERT_NE(back->GetFirstTexture(), nullptr);
    EXPECT_STREQ(back->GetFirstTexture()->GetFilename(), "a.tga");
    ASSERT_EQ(back->GetTextureCount(), 2);
    EXPECT_EQ(back->GetTexture(0), back->GetFirstTexture()) << "one texture object for both references";
    EXPECT_STREQ(back->GetTextureStage(1)->blend2.c_str(), "sel");
    EXPECT_EQ(back->GetTextureStage(1)->translation, Vector3(0.25f, 0, 0));
    // Only a translation was set on this stage, so its matrix has to come back as identity.
    EXPECT_EQ(back->GetTextureStage(1)->matrix[1], Vector3(0, 1, 0));
    // A second writing has to give the same bytes, which also covers the fields that are not
    // checked one by one.
    EXPECT_EQ(rendertest::Write(back), bytes);

    // Nothing but its holders keeps a material read from a file alive.
    const int32_t live = XoMaterial::_CD.GetInstances();
    // The list held the only references to the read material, so "back" must not be used after
    // this. The count falls by just one, because the written material is still alive.
    objects.clear();
    EXPECT_EQ(XoMaterial::_CD.GetInstances(), live - 1);
}

TEST_F(MaterialTest, TheOlderDataChunkAndTheStageListReadIntoALiveMaterial)
{
    StrongPtr<XoTexture> a = Texture("a.tga");
    StrongPtr<XoMaterial> m = new XoMaterial("old");
    m->SetSpecular(DColor(0.5f, 0.5f, 0.5f));
    m->SetPower(7);
    m->AddTexture(a, "x", "y", 4);
    std::vector<uint8_t> bytes = rendertest::Write(m);
    // The older form has no alpha-blend text: the chunk id changes and the
    // text's length word (0: no text) goes.
    const long data = rendertest::Find(bytes, XoMaterial::kDataChunk, rendertest::Find(bytes, XoMaterial::_ID) + 1);
    ASSERT_GE(data, 0);
    ASSERT_EQ(rendertest::Get(bytes, data + 8), 0u);
    const uint32_t size = rendertest::Get(bytes, data + 4);
    // The rotation moves the four bytes of the length word from the front of the chunk's data to
    // its end: a layout of length, A, B becomes A, B, length. Shortening the chunk by four bytes
    // then drops exactly that word.
    std::rotate(bytes.begin() + data + 8, bytes.begin() + data + 12, bytes.begin() + data + 8 + size);
    bytes = rendertest::CutChunk(bytes, data, size - 4);
    rendertest::Put(bytes, size_t(data), XoMaterial::kOldDataChunk);

    std::vector<StrongPtr<XoStreamed>> objects = rendertest::ReadAll(bytes);
    XoMaterial* back = ReadMaterial(objects);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->UsesSpecular());
    EXPECT_EQ(back->GetPower(), 7.0f);
    EXPECT_EQ(back->GetFirstUV(), 4);
    ASSERT_EQ(back->GetTextureCount(), 1);
    EXPECT_STREQ(back->GetTextureStage(0)->blend1.c_str(), "x");

    // A stage list read into a live material with more stages drops the
    // surplus (releasing their textures).
    StrongPtr<XoTexture> b = Texture("b.tga"), c = Texture("c.tga");
    StrongPtr<XoMaterial> live = new XoMaterial;
    live->AddTexture(b, nullptr, nullptr, 0);
    live->AddTexture(c, nullptr, nullptr, 0);
    live->AddTexture(c, nullptr, nullptr, 0);
    ASSERT_TRUE(rendertest::ReadDataInto(rendertest::WriteData(m, 0x16), live));
    ASSERT_EQ(live->GetTextureCount(), 1);
    EXPECT_STREQ(live->GetTextureStage(0)->blend2.c_str(), "y");
    // Two of the three stages held this texture. With both gone, the local pointer's reference is
    // the one left.
    EXPECT_EQ(c->GetRefCount(), 1);
    const long stages = rendertest::Find(bytes, XoMaterial::kTexturesChunk);
    ASSERT_GE(stages, 0);

    // A stage count the chunk cannot hold is refused.
    std::vector<uint8_t> huge = bytes;
    // The count is the first word after the chunk's id and size. The chunk itself does not grow,
    // so the reader has to notice that a million stages cannot fit.
    rendertest::Put(huge, size_t(stages) + 8, 1000000);
    objects = rendertest::ReadAll(huge);
    EXPECT_TRUE(rendertest::Logged("Invalid material stage count (1000000)"));
}

} // namespace
