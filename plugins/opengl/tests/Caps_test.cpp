// The capability flags: whole-word extension matching, compatibility mode
// switching every extension off, and each renderer keeping its own flags.
#include "GLTestSupport.h"

#include "plugins/opengl/GLCaps.h"

using namespace gltest;
using rtgl::GLCaps;
using zephTypes::DColorA;

TEST(Caps, ExtensionNamesMatchWholeWords)
{
    // GL_EXT_texture is the beginning of GL_EXT_texture3D, so a plain substring search would
    // wrongly accept the first row. The third row puts the longer name first: a search that gives
    // up after its first partial hit would miss the whole word behind it. Repeated blanks separate
    // words like single ones, and an empty name is never listed.
    const struct {
        const char* list;
        const char* name;
        bool listed;
    } cases[] = {
        {"GL_EXT_texture3D GL_ARB_multitexture", "GL_EXT_texture", false},
        {"GL_EXT_texture GL_EXT_texture3D", "GL_EXT_texture", true},
        {"GL_EXT_texture3D GL_EXT_texture", "GL_EXT_texture", true},
        {"XGL_EXT_texture", "GL_EXT_texture", false},
        {"  GL_A   GL_B  ", "GL_B", true},
        {"GL_A GL_B", "GL_", false},
        {"", "GL_A", false},
        {"GL_A", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GLCaps::ExtensionListed(c.list, c.name), c.listed) << "\"" << c.list << "\" / " << c.name;
}

TEST(Caps, TheSoftwareRendererOffersWhatTheDeviceUses)
{
    Renderer renderer({{"Width", "32"}, {"Height", "32"}});
    const GLCaps& caps = renderer->GetCaps();
    for (GLCaps::Flag flag : {GLCaps::kMultitexture, GLCaps::kBufferObjects, GLCaps::kVertexPrograms,
                              GLCaps::kEnvCombine, GLCaps::kCubeMaps, GLCaps::kTextureCompression,
                              GLCaps::kEdgeClamp, GLCaps::kPbuffers})
        EXPECT_TRUE(caps.Has(flag)) << GLCaps::FlagName(flag);
    // Xvfb offers no swap control.
    EXPECT_FALSE(caps.Has(GLCaps::kSwapControl));
    EXPECT_GT(caps.textureUnits, 1);
    EXPECT_GE(caps.maxTextureSize, 2048);
    EXPECT_EQ(caps.maxLights, 8);
}

TEST(Caps, CompatibilityModeUsesNoExtension)
{
    // The setup line is looked for in the collected debug lines, so they are emptied first; one
    // left by an earlier test would satisfy the check.
    ClearLogs();
    Renderer renderer({{"Width", "64"}, {"Height", "64"}, {"CompatibilityMode", "true"}, {"DebugInfo", "true"}});
    ASSERT_TRUE(renderer->IsOpen());
    EXPECT_TRUE(DebugHas("GL: ********** USING VANILLA SETUP (v1.1 compatible) ********"));
    const GLCaps& caps = renderer->GetCaps();
    // Walking the flags by number up to kFlagCount, rather than naming them, also covers a flag
    // added later.
    for (int32_t f = 0; f < GLCaps::kFlagCount; ++f)
        EXPECT_FALSE(caps.Has(static_cast<GLCaps::Flag>(f))) << GLCaps::FlagName(static_cast<GLCaps::Flag>(f));
    EXPECT_EQ(caps.textureUnits, 1);
    // Still draws, from client memory.
    auto square = Square(-1.0f, -1.0f, 1.0f, 1.0f, 2.0f, DColorA(1.0f, 1.0f, 0.0f, 1.0f));
    // At z = 2 the 90 degree view is 4 units wide, so the 2 unit square covers pixels 16 to 48 of
    // 64 and the centre lies well inside it.
    ASSERT_TRUE(RenderFrame(renderer.get(), View(64, 64), {{square.get()}}));
    auto picture = Grab(renderer.get(), "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 32, 32), 255, 255, 0));
    // No buffer entry after a successful draw shows that the vertices did not go through buffer
    // objects.
    EXPECT_EQ(renderer->GetPipeline()->Buffers().GetEntryCount(), 0);
}

TEST(Caps, ASecondRendererLeavesTheFirstOnesFlags)
{
    // The first renderer is opened before the second, so flags shared between them would be
    // overwritten by the second one's compatibility mode and the later checks on the first would
    // fail.
    Renderer first({{"Width", "64"}, {"Height", "64"}});
    ASSERT_TRUE(first->GetCaps().Has(GLCaps::kBufferObjects));
    Renderer second({{"Width", "64"}, {"Height", "64"}, {"CompatibilityMode", "true"}});
    ASSERT_TRUE(second->IsOpen());
    EXPECT_FALSE(second->GetCaps().Has(GLCaps::kBufferObjects));
    // The first still draws from its buffers.
    EXPECT_TRUE(first->GetCaps().Has(GLCaps::kBufferObjects));
    EXPECT_EQ(first->GetCaps().textureUnits > 1, true);
    auto square = Square(-1.0f, -1.0f, 1.0f, 1.0f, 2.0f, DColorA(0.0f, 1.0f, 1.0f, 1.0f));
    ASSERT_TRUE(RenderFrame(first.get(), View(64, 64), {{square.get()}}));
    // One square drawn, one entry kept; the same kind of draw in compatibility mode leaves none.
    EXPECT_EQ(first->GetPipeline()->Buffers().GetEntryCount(), 1);
    auto picture = Grab(first.get(), "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 32, 32), 0, 255, 255));
}
