// The material commands in a scripted session: colours and alpha of a named
// object's material, its texture maps, and the fitting of a new base
// texture to the old one's proportions. Images are made by ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "plugins/demo/MaterialCommands.h"
#include "plugins/demo/tests/camera/DemoSession.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using zephTypes::DColor;

namespace {

// Runs ImageMagick's convert with the size and colour in make. The quotes let the file name
// contain blanks, which one test needs, and format is a prefix such as "BMP3:" that fixes the
// written file type. The path is returned even when convert fails; the failure is reported by the
// check.
std::string Image(const fs::path& folder, const std::string& name, const std::string& make,
                  const std::string& format = "")
{
    const fs::path file = folder / name;
    const std::string command = "convert " + make + " '" + format + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file.string();
}

// Each call makes a separate object, even for the same file, so lock counts do not mix. The result
// of Load is not looked at: a missing file still gives a texture object, which the edge cases
// below use on purpose.
StrongPtr<XoTexture> Texture(const std::string& file)
{
    StrongPtr<XoTexture> texture = new XoTexture;
    texture->Load(file.c_str());
    return texture;
}

// An empty stage gives "(none)", so a failed comparison prints something readable and no null
// pointer is followed.
std::string FileOf(XoTexture* texture) { return texture ? texture->GetFilename() : "(none)"; }

// "Wall": a geometry whose render state holds a material and a texture
// property with a base map and a dark map.
struct MaterialSession : DemoSession {
    // The base session and the image folder exist before this body runs, so it can write images
    // and put "Wall" into the running world. Stage 0 is the base map and stage 1 the dark map, the
    // numbers by which the tests ask for them.
    MaterialSession()
    {
        old_file = Image(images.Path(), "old.jpg", "-size 300x200 xc:red");
        dark_file = Image(images.Path(), "dark.jpg", "-size 8x8 xc:black");
        wall = new XoGeometry("Wall", session.World());
        XoRenderState* state = wall->CreateRenderState();
        material = new XoMaterialProperty;
        state->Push(material.get());
        maps = new XoTextureProperty;
        old_texture = Texture(old_file);
        maps->SetMap(0, old_texture.get());
        maps->SetMap(1, Texture(dark_file).get());
        state->Push(maps.get());
    }
    // A stage may have no entry, or an entry without a texture; both come back as null.
    XoTexture* Map(texmap_t stage) const
    {
        TexStage_t* s = maps->GetMap(stage);
        return s ? s->GetTexture() : nullptr;
    }

    // Stands before the texture references, so it is destroyed after them and the image files
    // outlast the textures made from them.
    demotest::TempDir images;
    std::string old_file, dark_file;
    XoGeometry* wall = nullptr;
    StrongPtr<XoMaterialProperty> material;
    StrongPtr<XoTextureProperty> maps;
    // Holds the first base texture after a command has replaced it in the stage, so its lock count
    // can still be read.
    StrongPtr<XoTexture> old_texture;
};

} // namespace

// Colours are given as 0 to 255 and kept as 0 to 1, so 255 becomes 1.0. COLOR sets ambient and
// diffuse together, while DIFFUSE and AMBIENT each leave the other as it was.
TEST(Materials, ColourAndAlphaForms)
{
    MaterialSession s;
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.Replies("SETMATERIAL Wall COLOR 255 0 0"), Lines{}) << "not consumed, no reply";
    EXPECT_EQ(s.material->ambient, DColor(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(s.material->diffuse, DColor(1.0f, 0.0f, 0.0f));
    s.Replies("SETMATERIAL Wall DIFFUSE 0 255 0");
    EXPECT_EQ(s.material->diffuse, DColor(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(s.material->ambient, DColor(1.0f, 0.0f, 0.0f));
    // The extra blanks before the name are part of the test: words are separated by a run of
    // blanks, not by one.
    s.Replies("SETMATERIAL   Wall AMBIENT 0 0 255");
    EXPECT_EQ(s.material->ambient, DColor(0.0f, 0.0f, 1.0f));
    s.Replies("SETMATERIAL Wall SPECULAR 255 255 0");
    EXPECT_EQ(s.material->specular, DColor(1.0f, 1.0f, 0.0f));
    s.Replies("SETMATERIAL Wall EMISSIVE 0 255 255");
    EXPECT_EQ(s.material->emissive, DColor(0.0f, 1.0f, 1.0f));
    s.Replies("SETMATERIAL Wall ALPHA 0.5");
    EXPECT_EQ(s.material->alpha, 0.5f) << "not divided by 255";
    // Setting alpha must also switch the blending flag on.
    EXPECT_TRUE(s.material->useAlpha);
    // An unknown object and a sub-command in lower case both change nothing, so the checks below
    // expect the values set earlier: alpha 0.5 and a blue ambient colour.
    s.Replies("SETMATERIAL Nobody ALPHA 0.25");
    s.Replies("SETMATERIAL Wall color 0 0 0");
    EXPECT_EQ(s.material->alpha, 0.5f);
    EXPECT_EQ(s.material->ambient, DColor(0.0f, 0.0f, 1.0f));
}

TEST(Materials, MapsTakeTheRestOrTheFirstWord)
{
    MaterialSession s;
    ASSERT_TRUE(s.ok);
    // Taken before any change and compared at the end: with fitting off, replacing a base map must
    // leave no lock behind on the old texture.
    const int32_t old_locks = s.old_texture->GetLockCount();
    const std::string blanks = Image(s.images.Path(), "with blanks.jpg", "-size 16x16 xc:blue");
    s.Replies("SETMATERIAL Wall BASEMAP " + blanks);
    EXPECT_EQ(FileOf(s.Map(0)), blanks) << "the whole rest";
    s.Replies("SETMATERIAL Wall DARKMAP " + s.old_file + " more words");
    EXPECT_EQ(FileOf(s.Map(1)), s.old_file) << "the first word";
    // These five forms have no stage of their own, so the map count must stay at the two set up by
    // the session.
    for (const char* form : {"DETAILMAP ", "GLOSSMAP ", "GLOWMAP ", "BUMPMAP ", "DECALMAP "}) {
        s.Replies(std::string("SETMATERIAL Wall ") + form + s.old_file);
        EXPECT_EQ(s.maps->GetMapCount(), 2) << form << ": no stage, nothing changes";
    }
    EXPECT_EQ(s.old_texture->GetLockCount(), old_locks);
}

// With fitting on, a square picture replaces a wider one. The new texture is widened, the picture
// is centred at its own size, and the sides are filled with the blank colour.
TEST(Materials, FittingGrowsTheNewTextureToTheOldProportions)
{
    MaterialSession s;
    ASSERT_TRUE(s.ok);
    const std::string square = Image(s.images.Path(), "square.bmp", "-size 400x400 xc:blue", "BMP3:");
    // With nothing after it the command turns fitting on, as "yes" does further down, while "0"
    // turns it off. This and BLANKCOLOR are settings of the camera, so they take no object name.
    s.Replies("SETMATERIAL SCALETEXTURE ");
    s.Replies("SETMATERIAL BLANKCOLOR 0 255 0");
    EXPECT_TRUE(s.camera->GetMaterialSettings().scale_texture);
    const int32_t old_locks = s.old_texture->GetLockCount();
    s.Replies("SETMATERIAL Wall BASEMAP " + square);
    XoTexture* fitted = s.Map(0);
    ASSERT_NE(fitted, s.old_texture.get());
    EXPECT_EQ(s.old_texture->GetLockCount(), old_locks) << "the old texture is unlocked again";
    EXPECT_EQ(fitted->GetLockCount(), 1) << "the fitted pixels stay present";
    // The pixels can be read without a further Lock, because the command left the fitted texture
    // locked once.
    const zephTypes::DBitmap* bitmap = fitted->GetData();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 800);
    EXPECT_EQ(bitmap->GetHeight(), 400);
    // The mask drops the alpha byte. A picture 400 wide in a texture 800 wide leaves (800 - 400) /
    // 2 = 200 blank columns on each side, so column 199 is the last blank one on the left.
    EXPECT_EQ(bitmap->GetPixel(199, 10).argb & 0xFFFFFFu, 0x00FF00u) << "blank colour";
    EXPECT_EQ(bitmap->GetPixel(200, 10).argb & 0xFFFFFFu, 0x0000FFu) << "the picture at (200, 0)";
    // The last column of the picture is 200 + 400 - 1 = 599, checked here in the bottom row;
    // column 600 is blank again.
    EXPECT_EQ(bitmap->GetPixel(599, 399).argb & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(bitmap->GetPixel(600, 0).argb & 0xFFFFFFu, 0x00FF00u);
    // The properties must report the enlarged size and not the 400 x 400 of the file.
    EXPECT_EQ(std::string(fitted->_GetPropertyByName("XPixels")->ToString().c_str()), "800");
    EXPECT_EQ(std::string(fitted->_GetPropertyByName("YPixels")->ToString().c_str()), "400");

    s.Replies("SETMATERIAL SCALETEXTURE 0");
    EXPECT_FALSE(s.camera->GetMaterialSettings().scale_texture);
    s.Replies("SETMATERIAL SCALETEXTURE yes");
    EXPECT_TRUE(s.camera->GetMaterialSettings().scale_texture);
}

// Calls the fitting directly for the cases in which nothing is enlarged. Equal proportions return
// the new texture, a missing old texture returns null, and a missing new one returns the old
// texture.
TEST(Materials, FitTextureAspectEdges)
{
    MaterialSession s;
    ASSERT_TRUE(s.ok);
    const std::string same = Image(s.images.Path(), "same.bmp", "-size 256x256 xc:white", "BMP3:");
    StrongPtr<XoTexture> old_square = Texture(same), new_square = Texture(same);
    EXPECT_EQ(hxdemo::FitTextureAspect(old_square.get(), new_square.get(), DColor(0, 0, 0)), new_square.get());
    EXPECT_EQ(new_square->GetData()->GetWidth(), 256) << "used as loaded";
    // The returned texture carries one lock that the caller has to release, while the old
    // texture's own lock has been given back.
    EXPECT_EQ(new_square->GetLockCount(), 1);
    EXPECT_EQ(old_square->GetLockCount(), 0);

    StrongPtr<XoTexture> missing = Texture((s.images.Path() / "missing.jpg").string());
    EXPECT_EQ(hxdemo::FitTextureAspect(missing.get(), new_square.get(), DColor(0, 0, 0)), nullptr);
    EXPECT_EQ(hxdemo::FitTextureAspect(old_square.get(), missing.get(), DColor(0, 0, 0)), old_square.get());
    EXPECT_EQ(old_square->GetLockCount(), 0);
    // Releases the lock that the first call left on this texture.
    new_square->Unlock();
}

TEST(Materials, FittingPastTheLargestTextureIsRefused)
{
    MaterialSession s;
    ASSERT_TRUE(s.ok);
    // Old 2 x 1024 (aspect 1/512), new 1024 x 1024: the height would grow
    // to about 524,000 pixels, a bitmap of 2 GiB.
    const std::string thin = Image(s.images.Path(), "thin.bmp", "-size 2x1024 xc:red", "BMP3:");
    const std::string square = Image(s.images.Path(), "square.bmp", "-size 1024x1024 xc:blue", "BMP3:");
    StrongPtr<XoTexture> old_thin = Texture(thin);
    // Replaces the session's base map, as the command takes the proportions from whatever texture
    // is in the stage.
    s.maps->SetMap(0, old_thin.get());
    s.Replies("SETMATERIAL SCALETEXTURE 1");
    // Text is used because the refusal is looked for among lines that are not replies to the
    // command.
    const Lines lines = s.Text("SETMATERIAL Wall BASEMAP " + square);
    EXPECT_EQ(s.Map(0), old_thin.get()) << "the stage is unchanged";
    bool told = false;
    for (const std::string& line : lines)
        told = told || line.find("larger than 16384 pixels a side") != std::string::npos;
    EXPECT_TRUE(told) << testing::PrintToString(lines);

    StrongPtr<XoTexture> picture = Texture(square);
    // A refusal returns null, unlike a missing new texture, which returns the old one. Both
    // textures must end with no lock held.
    EXPECT_EQ(hxdemo::FitTextureAspect(old_thin.get(), picture.get(), DColor(0, 0, 0)), nullptr);
    EXPECT_EQ(picture->GetLockCount(), 0);
    EXPECT_EQ(old_thin->GetLockCount(), 0);
    // The call above left no lock, so the pixels have to be locked here before they are read, and
    // unlocked afterwards.
    ASSERT_TRUE(picture->Lock());
    EXPECT_EQ(picture->GetData()->GetHeight(), 1024) << "the picture is kept as loaded";
    picture->Unlock();
}
