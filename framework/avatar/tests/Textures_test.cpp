// Texture sets of an avatar's body: textures named "<set>-<rest>" swapped
// for "<name>-<rest>", each render state once (geometries sharing it share
// the replacement, the original state untouched), other textures left
// alone, sets whose files are missing changing nothing; a member's set from
// handler data, taken only as a plain name within the data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "tools/mksample/MeshBuilder.h"

using avatartest::SampleSession;
using zephTypes::Vector3;

namespace {

// The texture sits in stage 0, where TextureOfState looks for it. The caller gets one new state,
// which it may hand to several parts to make them share it.
XoRenderState* Textured(const char* file)
{
    auto* state = new XoRenderState;
    state->SetName(file);
    auto* textures = new XoTextureProperty;
    auto* texture = new XoTexture(file);
    texture->Load(file);
    textures->SetMap(0, texture);
    state->Push(textures);
    return state;
}

// The box hangs 0.3 down from y: the chest at -0.5 reaches to -0.8, where the belly starts. A null
// state makes a part without one.
XoGeometry* Part(const char* name, XoGroup* parent, float y, XoRenderState* state)
{
    mksample::MeshBuilder mesh;
    mesh.AddBox(Vector3(-0.2f, y - 0.3f, -0.2f), Vector3(0.2f, y, 0.2f));
    auto* part = new XoGeometry(name, parent);
    part->Add(mesh.Build());
    part->SetRenderState(state);
    return part;
}

// Any missing link, be it the state, the texture property, the stage or the texture, gives an
// empty string, so a comparison fails cleanly instead of crashing.
std::string TextureOfState(XoRenderState* state)
{
    auto* textures = state ? zeph_cast<XoTextureProperty>(state->FindRenderProperty(&XoTextureProperty::_CD)) : nullptr;
    TexStage_t* stage = textures ? textures->GetMap(0) : nullptr;
    return stage && stage->GetTexture() ? stage->GetTexture()->GetFilename() : "";
}

std::string TextureOf(XoEntity* entity) { return TextureOfState(entity->GetRenderState()); }

// A body of two parts sharing red-body.jpg, a head in red-head.jpg and a
// belt in body.jpg (no set), with the pictures of the sets red and blue
// made by ImageMagick, in a folder of its own.
struct Wardrobe {
    bitmap_test::TempDir dir;
    std::string file;
    bool ok = false;

    Wardrobe()
    {
        StrongPtr<XoGroup> body = new XoGroup("dresser");
        // One state object is given to both chest and belly; the sharing test depends on this
        // surviving the save and the load.
        XoRenderState* torso = Textured("red-body.jpg");
        Part("chest", body, -0.5f, torso);
        Part("belly", body, -0.8f, torso);
        Part("head", body, -0.1f, Textured("red-head.jpg"));
        Part("belt", body, -1.1f, Textured("body.jpg"));
        // Has no render state at all, so swapping a set must also get past a part with nothing to
        // replace.
        Part("legs", body, -1.4f, nullptr);
        file = dir / "dresser.tre";
        ok = body->SaveTree(file.c_str(), 0x27);
        // The second letter is tested too because "body.jpg" also starts with b: "blue-body.jpg"
        // is painted blue, "body.jpg" red. After one failure ok stays false and the remaining
        // pictures are not made.
        for (const char* picture : {"red-body.jpg", "red-head.jpg", "body.jpg", "blue-body.jpg", "blue-head.jpg"})
            ok = ok && bitmap_test::Convert(std::string("-size 8x8 xc:") + (picture[0] == 'b' && picture[1] == 'l' ? "blue" : "red") +
                                            " " + (dir / picture));
    }
};

} // namespace

TEST(Textures, ASetReplacesEachRenderStateOnce)
{
    if (!bitmap_test::HaveConvert())
        GTEST_SKIP() << "no ImageMagick";
    Wardrobe wardrobe;
    ASSERT_TRUE(wardrobe.ok);
    SampleSession s;
    ASSERT_TRUE(s.Started());
    auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD));
    // Must follow the session's construction, which points the texture path at the sample's own
    // folder.
    textures->SetTexturePath(wardrobe.dir.path().c_str());
    HxModelPuppet* puppet = s.Puppet();
    ASSERT_TRUE(puppet->LoadPuppet(wardrobe.file.c_str()));
    XoGroup* group = puppet->GetPuppetGroup();
    XoEntity* chest = group->FindChildByName("chest");
    XoEntity* belly = group->FindChildByName("belly");
    XoEntity* head = group->FindChildByName("head");
    XoEntity* belt = group->FindChildByName("belt");
    ASSERT_TRUE(chest && belly && head && belt);
    XoRenderState* red = chest->GetRenderState();
    XoRenderState* belt_state = belt->GetRenderState();
    // The precondition for the rest: chest and belly still share one state after loading. Were
    // they separate, the count of replacements below would prove nothing.
    ASSERT_EQ(belly->GetRenderState(), red);

    // Emptied so that the search for "green" sees only what the failed attempt logs.
    hxtest::Log().clear();
    EXPECT_FALSE(puppet->LoadPuppetTexture("green")) << "no such files";
    EXPECT_EQ(chest->GetRenderState(), red);
    EXPECT_FALSE(avatartest::AnyHas(hxtest::Log(), "green")) << "nothing is said";

    // The two new ones are blue-body.jpg, used by both chest and belly, and blue-head.jpg. The
    // belt adds none, and the red textures are still counted.
    const int32_t before = textures->GetTextureCount();
    // This time the set is chosen by the script command, where the failed attempt above called the
    // avatar directly.
    s.Run("PUPPET TEXTURE blue");
    EXPECT_EQ(textures->GetTextureCount(), before + 2) << "each new texture loaded once";
    EXPECT_EQ(TextureOf(chest), "blue-body.jpg");
    EXPECT_EQ(TextureOf(head), "blue-head.jpg");
    EXPECT_EQ(chest->GetRenderState(), belly->GetRenderState()) << "one replacement for the shared state";
    EXPECT_NE(chest->GetRenderState(), red);
    // Compares the pointers: the belt keeps the very same state, not an equal copy.
    EXPECT_EQ(belt->GetRenderState(), belt_state) << "body.jpg has no set";
    EXPECT_EQ(TextureOf(belt), "body.jpg");
    // The original state still shows red: the replacement has a texture
    // property of its own.
    auto* original = zeph_cast<XoTextureProperty>(red->FindRenderProperty(&XoTextureProperty::_CD));
    // Read through the old state's pointer. Had the swap changed the shared texture property in
    // place, this would now say blue-body.jpg.
    EXPECT_STREQ(original->GetMap(0)->GetTexture()->GetFilename(), "red-body.jpg");
    textures->SetTexturePath("");
}

TEST(Textures, AMembersSetFromHandlerDataIsAPlainName)
{
    if (!bitmap_test::HaveConvert())
        GTEST_SKIP() << "no ImageMagick";
    Wardrobe wardrobe;
    ASSERT_TRUE(wardrobe.ok);
    SampleSession s;
    ASSERT_TRUE(s.Started());
    auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD));
    textures->SetTexturePath(wardrobe.dir.path().c_str());
    // Outside the wardrobe a file the path "../" would reach.
    ASSERT_TRUE(bitmap_test::Convert("-size 8x8 xc:green " + (wardrobe.dir.path().parent_path() / "x-body.jpg").string()));

    // A separate avatar in the same world stands for another member, since the user's own avatar
    // refuses such data, as checked at the end.
    StrongPtr<HxModelPuppet> member = new HxModelPuppet;
    member->SetWorld(s.Session().World());
    ASSERT_TRUE(member->LoadPuppet(wardrobe.file.c_str()));
    XoEntity* head = member->GetPuppetGroup()->FindChildByName("head");
    // Lengths are given explicitly so that the closing zero is part of the bytes: "../x" is 4
    // characters plus the zero, 5 in all. "blue" with length 4 leaves the zero out, so that name
    // never ends within its data. The accepted case comes last, so the head's texture can be
    // checked after the loop.
    const struct {
        const char* name;
        std::string bytes;
        bool taken;
    } cases[] = {
        {"a folder", std::string("../x\0", 5), false},
        {"up and back", std::string("..\\x\0", 5), false},
        {"a drive", std::string("c:x\0", 4), false},
        {"a slash", std::string("a/b\0", 4), false},
        {"no end within the data", std::string("blue", 4), false},
        {"empty", std::string("\0", 1), false},
        {"a plain name", std::string("blue\0", 5), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the lines of the previous case, so a refusal found below belongs to this one.
        s.Transcript();
        EXPECT_EQ(member->OnDataPacket(9, HxPuppet::kTextureSetData, c.bytes.data(), static_cast<int32_t>(c.bytes.size())),
                  c.taken);
        // The message must appear exactly when the packet is refused; the sender's number 9 is
        // printed with eight digits.
        EXPECT_EQ(avatartest::AnyHas(s.Transcript(), "Puppet texture set from member 00000009 refused"), !c.taken);
    }
    EXPECT_EQ(TextureOf(head), "blue-head.jpg");
    EXPECT_FALSE(member->OnDataPacket(9, HxPuppet::kTextureSetData, nullptr, 0));
    // The length 5 counts the literal's closing zero, so the name itself is acceptable and the
    // kind alone causes the refusal.
    EXPECT_FALSE(member->OnDataPacket(9, 1234, "blue", 5)) << "another kind";
    // The local avatar wears only what its own user chooses.
    EXPECT_FALSE(s.Puppet()->OnDataPacket(9, HxPuppet::kTextureSetData, "blue", 5));
    // This picture lies beside the wardrobe's folder, not in it, so it is removed by name.
    std::filesystem::remove(wardrobe.dir.path().parent_path() / "x-body.jpg");
    textures->SetTexturePath("");
}

TEST(Textures, ASkinnedBodysPartsTakeTheSetToo)
{
    // The sample's skinned body: one geometry, a render state per part,
    // its coat in "red-coat.tga".
    avatartest::UseSamplePaths(true);
    {
        // The inner block ends the session before the paths are switched off below.
        SampleSession s;
        ASSERT_TRUE(s.Started());
        HxModelPuppet* puppet = s.Puppet();
        ASSERT_TRUE(puppet->LoadPuppet("skinman.tre"));
        XoSkinnedGeometry* body = puppet->GetSkinnedGeometry();
        ASSERT_NE(body, nullptr);
        // Reads the states afresh on each call, so the same check serves before and after the
        // swap. It goes through the geometry's numbered states because a skinned body has one per
        // part, which TextureOf, reading the entity's single state, would not show.
        const auto coats = [&] {
            std::vector<std::string> found;
            for (int32_t i = 0; i < body->GetRenderStateCount(); ++i) {
                const std::string file = TextureOfState(body->GetRenderStateNo(i));
                if (file.find("coat") != std::string::npos)
                    found.push_back(file);
            }
            return found;
        };
        // Exactly one part wears a coat before the swap. The same one-entry list afterwards shows
        // that it was replaced, with no second coat added and no red one left.
        ASSERT_EQ(coats(), std::vector<std::string>{"red-coat.tga"});
        EXPECT_TRUE(puppet->LoadPuppetTexture("blue"));
        EXPECT_EQ(coats(), std::vector<std::string>{"blue-coat.tga"});
    }
    avatartest::UseSamplePaths(false);
}
