// The texture cache as the device sees it: sizes, formats and faces read
// back from GL, the placeholder checker, memory and refreshing.
#include "GLTestSupport.h"

#include <GL/glew.h>

#include "core/render/XoTexture.h"

using namespace gltest;
using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

// Makes a texture whose single-colour bitmap passes into its ownership. With mipmaps at 1 it has
// one level only; 0 asks for the whole chain, which the cache still refuses to a texture with
// alpha.
StrongPtr<XoTexture> SolidTexture(int32_t w, int32_t h, Color32 colour, int32_t mipmaps = 1)
{
    auto bitmap = std::make_unique<DBitmap>();
    bitmap->Create(w, h, colour);
    StrongPtr<XoTexture> t = new XoTexture;
    t->SetData(std::move(bitmap));
    t->SetMipMaps(mipmaps);
    return t;
}

// The texture is bound by the entry's own target but asked about through the one passed in, since
// a cube map is bound as a whole and queried face by face. The texture stays bound afterwards, and
// the placeholder test relies on that for its later reads. A result of -1 means that GL wrote
// nothing.
GLint Level(const GLDEVTEXTURE* e, GLenum target, GLint level, GLenum what)
{
    glBindTexture(e->target, e->name);
    GLint value = -1;
    glGetTexLevelParameteriv(target, level, what, &value);
    return value;
}

// Every test gets a new device and so an empty cache, which lets the entry counts and memory sums
// be exact. The context is made current at once because the tests call GL and the cache directly,
// outside any frame.
struct CacheTest : ::testing::Test {
    CacheTest() : renderer({{"Width", "32"}, {"Height", "32"}}) { renderer->MakeCurrent(); }
    rtGL_TextureCacheClass& Cache() { return renderer->GetPipeline()->Textures(); }
    Renderer renderer;
};

} // namespace

// A side goes to a power of two, but not simply to the next one up: 520 is only a little over 512
// and goes down to it, while 640 goes up to 1024 and 300 to 512. No side ends below 16, so 4 x 4
// becomes 16 x 16 and 1 x 100 becomes 16 x 128.
TEST_F(CacheTest, SizesFollowThePowerOfTwoRule)
{
    const struct {
        int32_t w, h, gw, gh;
    } cases[] = {{640, 480, 1024, 512}, {300, 200, 512, 256}, {520, 520, 512, 512}, {4, 4, 16, 16},
                 {256, 64, 256, 64},    {1, 100, 16, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto texture = SolidTexture(c.w, c.h, Color32(0xFF808080u));
        GLDEVTEXTURE* e = Cache().FindOrMake(texture.get());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(Level(e, GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), c.gw);
        EXPECT_EQ(Level(e, GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), c.gh);
        // One changed side is enough to count as resized; of these rows only 256 x 64 goes through
        // as it is.
        EXPECT_EQ(e->resized, c.w != c.gw || c.h != c.gh);
        int32_t w = 0, h = 0;
        // UploadSize must agree with what was really uploaded. The maximum of 16384 is far above
        // these sizes, so the cap plays no part here.
        rtGL_TextureCacheClass::UploadSize(c.w, c.h, 16384, false, w, h);
        EXPECT_EQ(w, c.gw);
        EXPECT_EQ(h, c.gh);
    }
    // The driver's maximum caps both sides.
    int32_t w = 0, h = 0;
    rtGL_TextureCacheClass::UploadSize(5000, 100, 2048, false, w, h);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 128);
}

TEST_F(CacheTest, InternalFormatsFromTheQualities)
{
    const struct {
        int32_t alpha, colour;
        bool grey;
        GLint format;
        bool compressed;
    } cases[] = {
        {0, 8, false, GL_RGB, false},          {8, 8, false, GL_RGBA, false},
        {0, 5, false, GL_RGB16, false},        {4, 5, false, GL_RGBA4, false},
        {0, 4, true, GL_LUMINANCE4, false},    {2, 4, true, GL_LUMINANCE6_ALPHA2, false},
        {4, 4, true, GL_LUMINANCE4_ALPHA4, false}, {0, 8, true, GL_LUMINANCE8, false},
        {4, 8, true, GL_LUMINANCE12_ALPHA4, false}, {8, 8, true, GL_LUMINANCE8_ALPHA8, false},
        {0, 2, false, GL_COMPRESSED_RGB_ARB, true}, {2, 2, true, GL_COMPRESSED_LUMINANCE_ALPHA_ARB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.alpha) + "/" + std::to_string(c.colour) + (c.grey ? " grey" : ""));
        // At 32 x 32 the texture is far below the size from which textures are compressed, so the
        // compressed formats in the table come from the low colour quality of 2.
        auto texture = SolidTexture(32, 32, Color32(0x80808080u));
        // Replaces the qualities, and has to come before the lookup, which picks the format from
        // them. That way one and the same bitmap serves all rows.
        texture->SetACG(c.alpha, c.colour, c.grey);
        GLDEVTEXTURE* e = Cache().FindOrMake(texture.get());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->internalFormat, c.format);
        EXPECT_EQ(e->compressed, c.compressed);
        // The bit count follows the qualities and not the GL format: 4/5 in colour gives 3 * 5 + 4
        // = 19, although the format is GL_RGBA4. Grey always counts 8 bits for its brightness, so
        // 2/4 grey gives 10.
        EXPECT_EQ(e->bpp, c.grey ? c.alpha + 8 : 3 * c.colour + c.alpha);
    }
    // Large textures are compressed from the threshold on.
    auto big = SolidTexture(512, 512, Color32(0xFF808080u));
    GLDEVTEXTURE* e = Cache().FindOrMake(big.get());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->compressed);
    // A compressed entry is charged a quarter of its plain size: 24 * 512 * 512 / 8 is 786432
    // bytes, and a quarter of that 196608.
    EXPECT_EQ(rtGL_TextureCacheClass::EntryMemory(*e), 24 * 512 * 512 / 8 / 4);
}

TEST_F(CacheTest, TexturesWithAlphaAreNeverMipMapped)
{
    // Both textures ask for the full chain with 0 and differ only in their alpha byte, so alpha
    // alone decides the outcome.
    auto plain = SolidTexture(64, 64, Color32(0xFF204060u), 0);
    auto alpha = SolidTexture(64, 64, Color32(0x80204060u), 0);
    ASSERT_GT(alpha->GetAlphaQuality(), 0);
    GLDEVTEXTURE* p = Cache().FindOrMake(plain.get());
    GLDEVTEXTURE* a = Cache().FindOrMake(alpha.get());
    ASSERT_TRUE(p && a);
    EXPECT_TRUE(p->mipmapped);
    EXPECT_FALSE(a->mipmapped);
    EXPECT_EQ(Level(p, GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 32);
    // GL reports a width of 0 for a level that was never defined.
    EXPECT_EQ(Level(a, GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 0);
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, a->name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    // A filter that uses mip-maps would leave a texture with a single level incomplete, and GL
    // would not sample it.
    EXPECT_EQ(filter, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, p->name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR_MIPMAP_NEAREST);
    // Memory: a third more for the mip-maps.
    EXPECT_EQ(rtGL_TextureCacheClass::EntryMemory(*p), static_cast<int32_t>(24 * 64 * 64 / 8 * 1.33));
}

TEST_F(CacheTest, CubeFacesGoToTheirTargets)
{
    // Six different colours, so that two faces put in each other's place are noticed.
    const Color32 colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    StrongPtr<XoCubeTexture> cube = new XoCubeTexture;
    // Holds a reference to each face until the test ends, past the upload and the reading back.
    std::vector<StrongPtr<XoTexture>> faces;
    for (int32_t i = 0; i < 6; ++i) {
        faces.push_back(SolidTexture(16, 16, colours[i]));
        cube->SetFace(i, faces.back().get());
    }
    cube->SetMipMaps(1);
    GLDEVTEXTURE* e = Cache().FindOrMake(cube.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
    // Face 0 to +Y, 1 to -Y, 2 to -X, 3 to +X, 4 to -Z, 5 to +Z.
    const GLenum targets[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                               GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                               GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z};
    glBindTexture(GL_TEXTURE_CUBE_MAP, e->name);
    for (int32_t i = 0; i < 6; ++i) {
        std::vector<uint32_t> pixels(16 * 16);
        glGetTexImage(targets[i], 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        // The alpha byte is masked out and only the colour compared. Each face has one colour
        // throughout, so this checks where a face goes but not which way up it lies.
        EXPECT_EQ(pixels[0] & 0xFFFFFFu, static_cast<uint32_t>(colours[i]) & 0xFFFFFFu) << "face " << i;
    }
}

TEST_F(CacheTest, ThePlaceholderIsABlueAndWhiteChecker)
{
    GLDEVTEXTURE* e = Cache().Placeholder();
    ASSERT_NE(e, nullptr);
    // The entry keeps the size of the source bitmap, 8 x 8, beside the 16 x 16 that GL holds.
    EXPECT_EQ(e->bitmapWidth, 8);
    EXPECT_EQ(e->bitmapHeight, 8);
    // Raised to the smallest upload size, each texel as a sharp 2 x 2
    // block; one level, no anisotropic filtering.
    GLint w = Level(e, GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH);
    // Asserted because the buffer below holds 16 x 16 pixels, and a wider level would be written
    // past its end.
    ASSERT_EQ(w, 16);
    EXPECT_FALSE(e->mipmapped);
    std::vector<uint32_t> pixels(16 * 16);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    // Halving x and y leads back to the source texel: (2, 0) gives 1 + 0, odd and white, while (3,
    // 2) gives 1 + 1, even and blue. Smooth scaling would leave mixed colours at the edges of the
    // blocks.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(pixels[static_cast<size_t>(y * 16 + x)],
                      ((x / 2 + y / 2) % 2 == 0) ? 0xFF0000FFu : 0xFFFFFFFFu)
                << x << "," << y;
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR) << "no mip-maps";
    GLfloat anisotropy = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, 1.0f);
    EXPECT_EQ(Cache().Placeholder(), e) << "made once";
}

TEST_F(CacheTest, ChangedTexturesUploadAgainAndDeletedOnesLeave)
{
    auto texture = SolidTexture(32, 32, Color32(0xFF112233u));
    GLDEVTEXTURE* first = Cache().FindOrMake(texture.get());
    ASSERT_NE(first, nullptr);
    const int32_t memory = Cache().GetMemory();
    EXPECT_EQ(memory, 24 * 32 * 32 / 8);
    EXPECT_EQ(Cache().FindOrMake(texture.get()), first) << "unchanged: the same entry";
    EXPECT_EQ(Cache().GetEntryCount(), 1);

    auto bigger = std::make_unique<DBitmap>();
    bigger->Create(64, 32, Color32(0xFF445566u));
    // SetData alone makes the next lookup notice the change; nothing else is called to mark the
    // texture.
    texture->SetData(std::move(bigger));
    GLDEVTEXTURE* second = Cache().FindOrMake(texture.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 64);
    EXPECT_EQ(Cache().GetEntryCount(), 1);
    // The new size of 6144 bytes takes the place of the old 3072 and is not added to it.
    EXPECT_EQ(Cache().GetMemory(), 24 * 64 * 32 / 8);
    std::vector<uint32_t> pixels(64 * 32);
    glBindTexture(GL_TEXTURE_2D, second->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(pixels[0], 0xFF445566u);

    // Drops the last reference. The entry and its memory must go with the texture itself, as no
    // lookup follows that could clear them up.
    texture = nullptr;
    EXPECT_EQ(Cache().GetEntryCount(), 0);
    EXPECT_EQ(Cache().GetMemory(), 0);
}

TEST_F(CacheTest, ATextureWithoutPixelsGetsNoEntry)
{
    StrongPtr<XoTexture> empty = new XoTexture;
    EXPECT_EQ(Cache().FindOrMake(empty.get()), nullptr);
    EXPECT_EQ(Cache().FindOrMake(nullptr), nullptr);
    // The two failed lookups leave no half-made entry behind.
    EXPECT_EQ(Cache().GetEntryCount(), 0);
}
