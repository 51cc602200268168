// "noise://" textures: sizes from the URL, the scheme's case, sizes refused
// before anything is allocated, grey pixels, and the way through the
// texture service.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/ZephResources.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"
#include "plugins/utils/tests/UtilsTestSupport.h"
#include "plugins/utils/tools/XoNoiseTexture.h"

TEST(NoiseTexture, SizesComeFromTheURL)
{
    // A lone number sets both sides, so 64 gives 64 by 64, and no number at all gives 256 by 256.
    // 16384 is the largest side taken and 16385 the first refused. A refused size still belongs to
    // the importer: handled stays true and only made is false.
    const struct {
        const char* url;
        bool handled;
        bool made;
        int width, height;
    } cases[] = {
        {"noise://64", true, true, 64, 64},
        {"noise://64,0", true, false, 0, 0},
        {"noise://", true, true, 256, 256},
        {"noise://0x10,010", true, true, 16, 8}, // as scanf's %i reads them
        {"noise://-5", true, false, 0, 0},
        {"noise://16384,1", true, true, 16384, 1},
        {"noise://16385,1", true, false, 0, 0},
        {"noise://4000000000,4000000000", true, false, 0, 0},
        {"noise://99999999999999999999999", true, false, 0, 0},
        {"NOISE://64", false, false, 0, 0},
        {"file://noise.bmp", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        StrongPtr<XoNoiseTexture> importer = new XoNoiseTexture;
        EXPECT_EQ(importer->HandlesProtocol(c.url), c.handled);
        // A declined scheme is never imported here, so made and the sizes mean nothing in those
        // rows.
        if (!c.handled)
            continue;
        EXPECT_EQ(importer->Import(c.url), c.made);
        XoTexture* texture = importer->GetTexture();
        // A failed Import must leave no texture behind, not an empty one.
        if (!c.made) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->GetName(), c.url);
        ASSERT_NE(texture->GetData(), nullptr);
        EXPECT_EQ(texture->GetData()->GetWidth(), c.width);
        EXPECT_EQ(texture->GetData()->GetHeight(), c.height);
    }
}

TEST(NoiseTexture, TooLargeASizeIsRefusedWithAnError)
{
    // Cleared first, so that the message found below can only come from this import.
    utilstest::ClearLogs();
    StrongPtr<XoNoiseTexture> importer = new XoNoiseTexture;
    // The height of 2 is fine by itself; the width alone is past the limit for a side.
    EXPECT_FALSE(importer->Import("noise://2000000000,2"));
    EXPECT_TRUE(utilstest::LogHas("Noise texture larger than 16384 pixels a side"));
}

TEST(NoiseTexture, PixelsAreGreyAndOpaqueAndTheServiceFindsTheImporter)
{
    XoTexture* texture = zeph_LoadTexture("noise://32,8");
    ASSERT_NE(texture, nullptr) << "the texture service's dispatcher took the plug-in's importer";
    StrongPtr<XoTexture> hold(texture);
    ASSERT_TRUE(texture->Lock());
    const zephTypes::DBitmap* bitmap = texture->GetData();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 32);
    EXPECT_EQ(bitmap->GetHeight(), 8);
    // Counts the pixels that differ from the top left one, not the different colours: one flat
    // colour gives 0, and 255 of the 256 pixels is the most possible.
    int distinct = 0;
    uint32_t first = bitmap->GetPixel(0, 0).argb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint32_t p = bitmap->GetPixel(x, y).argb;
            // The top byte is alpha, so 0xFF is opaque. Red and green are each compared with blue,
            // which makes a pixel such as 0xFF7A7A7A grey.
            EXPECT_EQ(p >> 24, 0xFFu);
            EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF);
            EXPECT_EQ((p >> 8) & 0xFF, p & 0xFF);
            distinct += p != first;
        }
    EXPECT_GT(distinct, 100) << "noise, not one colour";
    texture->Unlock();

    // The scheme is case-sensitive: no importer makes that texture's data.
    XoTexture* other = zeph_LoadTexture("NOISE://32");
    // Null is accepted too. If a texture object does come back, either its lock fails or the file
    // name it reports is not this URL.
    if (other) {
        StrongPtr<XoTexture> keep(other);
        const bool locked = other->Lock();
        EXPECT_TRUE(!locked || std::string(other->GetFilename()) != "NOISE://32");
        if (locked)
            other->Unlock();
    }
}
