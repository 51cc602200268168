// Render-state application drawn for real: materials and lights, textures
// with their placeholder and alpha test, several passes for more stages than
// units, vertex programs; and a lit, textured box through a spectator.
#include "GLTestSupport.h"

#include "core/kernel/ZephEngine.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoShaderProgram.h"
#include "core/render/XoShaderProperty.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "platform/MessageBox.h"

using namespace gltest;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

StrongPtr<XoTexture> TextureOf(int32_t w, int32_t h, const std::function<Color32(int32_t, int32_t)>& pixel)
{
    auto bitmap = std::make_unique<DBitmap>();
    bitmap->Create(w, h);
    bool alpha = false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            bitmap->SetPixel(x, y, pixel(x, y));
            alpha = alpha || pixel(x, y).A() != 255;
        }
    bitmap->SetAlpha(alpha);
    StrongPtr<XoTexture> t = new XoTexture;
    t->SetData(std::move(bitmap));
    t->SetFiltered(false);
    t->SetMipMaps(1);
    return t;
}

StrongPtr<XoTextureProperty> Textured(std::initializer_list<XoTexture*> textures)
{
    StrongPtr<XoTextureProperty> p = new XoTextureProperty;
    int32_t kind = 0;
    for (XoTexture* t : textures)
        p->SetMap(kind++, t);
    // Every further stage modulates what is below it.
    for (int32_t i = 1; i < p->GetTextureStageCount(); ++i)
        p->GetTextureStageNo(i)->colorOp = 0x01000200;
    return p;
}

StrongPtr<XoMaterialProperty> Diffuse(const DColor& colour)
{
    StrongPtr<XoMaterialProperty> m = new XoMaterialProperty;
    m->SetDiffuse(colour);
    return m;
}

struct MaterialTest : ::testing::Test {
    MaterialTest() : renderer({{"Width", "200"}, {"Height", "200"}}) {}
    std::unique_ptr<DBitmap> Draw(const std::vector<Item>& items, const std::string& name)
    {
        EXPECT_TRUE(RenderFrame(renderer.get(), View(200, 200), items));
        return Grab(renderer.get(), name);
    }
    // A light in a tree of its own, its world transform up to date.
    XoLight* NewLight(const Vector3& direction, const DColor& colour, lighttype_t type = LIGHT_DIRECTIONAL)
    {
        auto* light = new XoLight(nullptr, lights);
        light->SetType(type);
        light->SetColor(colour);
        light->SetDirection(direction);
        lights->UpdateTreeWorldSpace();
        return light;
    }
    Renderer renderer;
    StrongPtr<XoGroup> lights = new XoGroup("lights");
};

} // namespace

TEST_F(MaterialTest, AnItemWithoutMaterialIsUnlitAndOneWithMaterialIsLit)
{
    auto square = Square(-1, -1, 1, 1, 4.0f, DColorA(1, 1, 1, 1), false);
    XoLight* light = NewLight(Vector3(0, 0, 1), DColor(1.0f, 0.5f, 0.25f));
    StrongPtr<XoLightingProperty> lighting = new XoLightingProperty;
    lighting->AttachLight(light);
    auto material = Diffuse(DColor(1, 1, 1));
    auto lit = State({material.get(), lighting.get()});
    auto unlit = State({lighting.get()});

    auto picture = Draw({{square.get(), unlit.get()}}, "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 100, 100), 255, 255, 255)) << "the current colour only";
    picture = Draw({{square.get(), lit.get()}}, "material_lit");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 100, 100), 255, 128, 64)) << "white material in an orange light, head on";

    // Lit from the side at 60 degrees: half as bright.
    light->SetDirection(Vector3(0.8660254f, 0, 0.5f));
    lights->UpdateTreeWorldSpace();
    picture = Draw({{square.get(), lit.get()}}, "");
    EXPECT_TRUE(Near(At(*picture, 100, 100), 128, 64, 32, 6));
}

TEST_F(MaterialTest, ANinthLightHasNoEffect)
{
    auto square = Square(-1, -1, 1, 1, 4.0f, DColorA(1, 1, 1, 1), false);
    StrongPtr<XoLightingProperty> lighting = new XoLightingProperty;
    for (int i = 0; i < 8; ++i)
        lighting->AttachLight(NewLight(Vector3(0, 0, 1), DColor(0, 0, 0)));
    XoLight* ninth = NewLight(Vector3(0, 0, 1), DColor(1, 1, 1));
    lighting->AttachLight(ninth);
    auto material = Diffuse(DColor(1, 1, 1));
    auto state = State({material.get(), lighting.get()});
    ASSERT_EQ(renderer->GetCaps().maxLights, 8);
    auto picture = Draw({{square.get(), state.get()}}, "ninth_light");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 100, 100), 0, 0, 0));

    // The same white light among the first eight lights the square.
    lighting->DetachLight(ninth);
    StrongPtr<XoLightingProperty> first = new XoLightingProperty;
    first->AttachLight(ninth);
    for (int i = 0; i < lighting->GetLightCount(); ++i)
        first->AttachLight(lighting->GetLightNo(i));
    auto lit = State({material.get(), first.get()});
    picture = Draw({{square.get(), lit.get()}}, "");
    EXPECT_TRUE(Near(At(*picture, 100, 100), 255, 255, 255));
}

TEST_F(MaterialTest, AmbientLightsAddToTheGlobalAmbient)
{
    auto square = Square(-1, -1, 1, 1, 4.0f, DColorA(1, 1, 1, 1), false);
    StrongPtr<XoLightingProperty> lighting = new XoLightingProperty;
    lighting->AttachLight(NewLight(Vector3(0, 0, 1), DColor(0.25f, 0.25f, 0.25f), LIGHT_AMBIENT));
    lighting->AttachLight(NewLight(Vector3(0, 0, 1), DColor(0.25f, 0.0f, 0.0f), LIGHT_AMBIENT));
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetAmbient(DColor(1, 1, 1));
    auto state = State({material.get(), lighting.get()});
    auto picture = Draw({{square.get(), state.get()}}, "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 100, 100), 128, 64, 64, 4));
}

TEST_F(MaterialTest, AMissingTextureDrawsTheBlueAndWhiteChecker)
{
    StrongPtr<XoTexture> missing = new XoTexture;
    missing->Load("no such file.bmp");
    auto textures = Textured({missing.get()});
    auto state = State({textures.get()});
    // A square of 160 pixels: each of the 8 checker squares 20 pixels wide.
    auto square = Square(-1, -1, 1, 1, 1.25f, DColorA(1, 1, 1, 1), false);
    auto picture = Draw({{square.get(), state.get()}}, "placeholder_checker");
    ASSERT_NE(picture, nullptr);
    // Crisp: each square is pure blue or pure white right up to its
    // edges (no mip-maps, no anisotropy, no blurring when enlarged).
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t column = 0; column < 8; ++column) {
            const bool blue = (row + column) % 2 == 0;
            const int32_t x0 = 20 + 20 * column, y0 = 20 + 20 * row;
            for (const auto& [dx, dy] : {std::pair{10, 10}, {2, 2}, {17, 2}, {2, 17}, {17, 17}}) {
                SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row) + " +" + std::to_string(dx) + "," +
                             std::to_string(dy));
                EXPECT_TRUE(Near(At(*picture, x0 + dx, y0 + dy), blue ? 0 : 255, blue ? 0 : 255, 255, 2))
                    << (blue ? "blue" : "white");
            }
        }
}

TEST_F(MaterialTest, OpaqueItemsHaveHolesWhereTexelsAreTransparentBlendedOnesDoNot)
{
    // Left half opaque red, right half red with alpha 0.5 (below the 0.6 cut).
    auto texture = TextureOf(8, 8, [](int32_t x, int32_t) { return x < 4 ? Color32(0xFFFF0000u) : Color32(0x80FF0000u); });
    auto textures = Textured({texture.get()});
    auto back = Square(-3, -3, 3, 3, 8.0f, DColorA(0, 0, 1, 1));
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 1, 1, 1), false);
    auto opaque = State({textures.get()});
    auto picture = Draw({{back.get()}, {square.get(), opaque.get()}}, "alpha_holes");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 70, 100), 255, 0, 0));
    EXPECT_TRUE(Near(At(*picture, 130, 100), 0, 0, 255)) << "a hole shows the blue behind";

    auto alpha = Alpha(AF_SRC_ALPHA, AF_ONE_MINUS_SRC_ALPHA);
    auto blended = State({textures.get(), alpha.get()});
    picture = Draw({{back.get()}, {square.get(), blended.get()}}, "alpha_blended");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 70, 100), 255, 0, 0));
    EXPECT_TRUE(Near(At(*picture, 130, 100), 128, 0, 127, 4)) << "blended, not cut";
}

TEST_F(MaterialTest, TextureTimesLightAndMaterial)
{
    // Two by two squares of 8 texels: the texture is uploaded as it is.
    auto texture = TextureOf(16, 16, [](int32_t x, int32_t y) {
        return (x / 8 + y / 8) % 2 ? Color32(0xFF00FF00u) : Color32(0xFFFFFF00u);
    });
    auto textures = Textured({texture.get()});
    XoLight* light = NewLight(Vector3(0, 0, 1), DColor(0.5f, 0.5f, 0.5f));
    StrongPtr<XoLightingProperty> lighting = new XoLightingProperty;
    lighting->AttachLight(light);
    auto material = Diffuse(DColor(1, 1, 1));
    auto state = State({material.get(), lighting.get(), textures.get()});
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 1, 1, 1), false);
    auto picture = Draw({{square.get(), state.get()}}, "texture_lit");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 70, 70), 128, 128, 0, 4)) << "yellow at half light";
    EXPECT_TRUE(Near(At(*picture, 130, 70), 0, 128, 0, 4)) << "green at half light";
}

TEST(MultiPass, MoreStagesThanUnitsTakeSeveralPasses)
{
    // One unit without extensions: two stages make two passes, the second
    // multiplied over the first.
    Renderer renderer({{"Width", "64"}, {"Height", "64"}, {"CompatibilityMode", "true"}});
    auto yellow = TextureOf(4, 4, [](int32_t, int32_t) { return Color32(0xFFFFFF00u); });
    auto magenta = TextureOf(4, 4, [](int32_t, int32_t) { return Color32(0xFFFF00FFu); });
    auto textures = Textured({yellow.get(), magenta.get()});
    auto state = State({textures.get()});
    auto square = Square(-1, -1, 1, 1, 2.0f, DColorA(1, 1, 1, 1), false);
    ASSERT_TRUE(RenderFrame(renderer.get(), View(64, 64), {{square.get(), state.get()}}));
    auto picture = Grab(renderer.get(), "two_passes");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 32, 32), 255, 0, 0)) << "yellow times magenta";
    EXPECT_EQ(renderer->GetPipeline()->GetStatistics().passes, 2);
}

namespace {

// Draws the square with the program's colour as its only output.
std::string ColourProgram(const char* colour)
{
    return std::string("!!ARBvp1.0\n"
                       "PARAM mvp[4] = { state.matrix.mvp };\n"
                       "DP4 result.position.x, mvp[0], vertex.position;\n"
                       "DP4 result.position.y, mvp[1], vertex.position;\n"
                       "DP4 result.position.z, mvp[2], vertex.position;\n"
                       "DP4 result.position.w, mvp[3], vertex.position;\n"
                       "MOV result.color, ") +
           colour + ";\nEND\n";
}

} // namespace

TEST_F(MaterialTest, VertexProgramsFollowTheirProgramNotItsId)
{
    auto square = Square(-1, -1, 1, 1, 4.0f, DColorA(1, 1, 1, 1), false);
    StrongPtr<XoShaderProgram> red = new XoShaderProgram;
    red->SetData(ColourProgram("{1, 0, 0, 1}").c_str(), 0);
    StrongPtr<XoShaderProperty> shader = new XoShaderProperty;
    shader->SetShaderProgram(red.get());
    auto state = State({shader.get()});
    auto picture = Draw({{square.get(), state.get()}}, "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 100, 100), 255, 0, 0));
    const int32_t id = red->GetID();

    // The red program goes; a green one takes its id.
    shader->SetShaderProgram(nullptr);
    red = nullptr;
    StrongPtr<XoShaderProgram> green = new XoShaderProgram;
    green->SetData(ColourProgram("{0, 1, 0, 1}").c_str(), 0);
    ASSERT_EQ(green->RequestID(), id) << "ids are handed out last-freed-first";
    shader->SetShaderProgram(green.get());
    picture = Draw({{square.get(), state.get()}}, "");
    EXPECT_TRUE(Near(At(*picture, 100, 100), 0, 255, 0)) << "not the old program's red";

    // A changed text is compiled again; parameters reach program.local.
    green->SetData(ColourProgram("program.local[0]").c_str(), 0);
    shader->SetParameter(0, param_t{0.0f, 0.0f, 1.0f, 1.0f});
    picture = Draw({{square.get(), state.get()}}, "");
    EXPECT_TRUE(Near(At(*picture, 100, 100), 0, 0, 255));
}

TEST_F(MaterialTest, AVertexProgramWithAnErrorShowsTheLineAndDrawsWithout)
{
    ASSERT_TRUE(renderer->SetProperty("DebugInfo", "true"));
    ClearLogs();
    auto square = Square(-1, -1, 1, 1, 4.0f, DColorA(1, 1, 0, 1));
    StrongPtr<XoShaderProgram> broken = new XoShaderProgram;
    broken->SetData("!!ARBvp1.0\nMOV result.color, vertex.colr;\nEND\n", 0);
    StrongPtr<XoShaderProperty> shader = new XoShaderProperty;
    shader->SetShaderProgram(broken.get());
    auto state = State({shader.get()});
    auto picture = Draw({{square.get(), state.get()}}, "");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Near(At(*picture, 100, 100), 255, 255, 0)) << "drawn with the fixed function";
    const std::string label = "GLvp[shader" + std::to_string(broken->GetID()) + "]: program has errors.";
    EXPECT_TRUE(DebugHas(label));
    // The offending line and a caret under the error position.
    bool line = false, caret = false;
    for (const std::string& text : Log()) {
        line = line || text == "MOV result.color, vertex.colr;";
        caret = caret || (text.find('^') != std::string::npos && text.find_first_not_of(' ') == text.find('^'));
    }
    EXPECT_TRUE(line);
    EXPECT_TRUE(caret);
}

namespace {

// One frame of a 3 m box turned by half a radian, seen from above and in
// front through a spectator; `dress` gives it its lights and render state.
std::unique_ptr<DBitmap> ShootBox(const std::function<void(XoGroup*, XoDrawable*)>& dress, const std::string& name)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    auto* camera = new XoCamera("camera", world);
    camera->MoveTo(0, 3, -8);
    camera->SetDirection(Vector3(0, -3, 8));
    auto* box = new XoDrawable("box", world);
    box->SetShape(new XoBox(Vector3(3, 3, 3)));
    box->SetEuler(0.5f, 0, 0);
    world->UpdateTreeWorldSpace();
    dress(world, box);
    world->UpdateTreeWorldSpace();

    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    spectator->SetCamera(camera);
    spectator->GetViewport().SetBackgroundColor(Color32(0xFF101010u));
    EXPECT_TRUE(spectator->RegisterWithService());
    {
        zeph::platform::MessageBoxCapture boxes;
        EXPECT_TRUE(spectator->Enable());
    }
    zeph_DoFrame();
    auto* device = zeph_cast<XoOpenGLRenderer>(spectator->GetVideoDevice());
    std::unique_ptr<DBitmap> picture = device ? Grab(device, name) : nullptr;
    spectator->Disable();
    spectator->UnregisterWithService();
    return picture;
}

// The box's top, front (towards the camera) and two side faces by their
// normals in the box's own space; one of the sides is seen.
constexpr int kTop = 0, kFront = 1, kSide = 2;
const Vector3 kFaceNormals[4] = {Vector3(0, 1, 0), Vector3(0, 0, -1), Vector3(1, 0, 0), Vector3(-1, 0, 0)};

XoLight* DirectionalLight(XoGroup* world, XoEntity* lit, const Vector3& direction, const DColor& colour)
{
    auto* light = new XoLight(nullptr, world);
    light->SetDirection(direction);
    light->SetColor(colour);
    light->IncludeObject(lit);
    return light;
}

} // namespace

TEST(LitBox, ALitTexturedBoxThroughASpectator)
{
    // Which face each pixel shows: a picture in which every face is lit
    // by a light of its own colour straight along its normal, so that it
    // takes no light meant for another face (top red, front green, the
    // sides blue).
    Vector3 normals[4];
    const auto mask = ShootBox(
        [&](XoGroup* world, XoDrawable* box) {
            const zephTypes::DTransform& placed = box->GetWorldTransform();
            for (int f = 0; f < 4; ++f)
                normals[f] = placed.TransformNormal(kFaceNormals[f]).Normalized();
            const DColor colours[4] = {DColor(1, 0, 0), DColor(0, 1, 0), DColor(0, 0, 1), DColor(0, 0, 1)};
            for (int f = 0; f < 4; ++f)
                DirectionalLight(world, box, normals[f] * -1.0f, colours[f]);
            auto material = Diffuse(DColor(1, 1, 1));
            material->SetAmbient(DColor(0, 0, 0));
            box->CreateRenderState()->Push(material.get());
        },
        "lit_box_faces");
    ASSERT_NE(mask, nullptr);

    // The box itself: one sun, an ambient light, a four by four checker of
    // orange and blue on every face.
    const Vector3 sun = Vector3(0.5f, -0.8f, 0.6f).Normalized();
    const auto picture = ShootBox(
        [&](XoGroup* world, XoDrawable* box) {
            DirectionalLight(world, box, sun, DColor(1, 1, 1));
            auto* sky = DirectionalLight(world, box, Vector3(0, -1, 0), DColor(0.5f, 0.5f, 0.5f));
            sky->SetType(LIGHT_AMBIENT);
            auto texture = TextureOf(16, 16, [](int32_t x, int32_t y) {
                return (x / 4 + y / 4) % 2 ? Color32(0xFFFF8000u) : Color32(0xFF2060FFu);
            });
            auto material = Diffuse(DColor(1, 1, 1));
            material->SetAmbient(DColor(0.2f, 0.2f, 0.2f));
            auto textures = Textured({texture.get()});
            box->CreateRenderState()->Push(material.get());
            box->CreateRenderState()->Push(textures.get());
        },
        "lit_textured_box");
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->GetWidth(), mask->GetWidth());
    ASSERT_EQ(picture->GetHeight(), mask->GetHeight());
    EXPECT_TRUE(Near(At(*picture, 3, 3), 16, 16, 16)) << "the cleared background";

    // Per face: the red of its orange texels and the count of both colours.
    struct Face {
        double red = 0;
        int orange = 0, blue = 0;
    } faces[3];
    int background = 0;
    for (int32_t y = 0; y < picture->GetHeight(); ++y)
        for (int32_t x = 0; x < picture->GetWidth(); ++x) {
            const Color32 c = At(*picture, x, y);
            if (Near(c, 16, 16, 16, 2)) {
                ++background;
                continue;
            }
            // Pixels on an edge between faces show both colours: skipped.
            const Color32 m = At(*mask, x, y);
            const int face = m.R() > 100 && m.G() < 20 && m.B() < 20   ? kTop
                             : m.G() > 100 && m.R() < 20 && m.B() < 20 ? kFront
                             : m.B() > 100 && m.R() < 20 && m.G() < 20 ? kSide
                                                                       : -1;
            if (face < 0)
                continue;
            if (c.R() > c.B()) {
                faces[face].red += c.R();
                ++faces[face].orange;
            } else {
                ++faces[face].blue;
            }
        }
    const int32_t area = picture->GetWidth() * picture->GetHeight();
    EXPECT_GT(background, area / 4);
    for (int f = kTop; f <= kSide; ++f) {
        SCOPED_TRACE(f);
        EXPECT_GT(faces[f].orange, area / 200) << "each face shows both texture colours";
        EXPECT_GT(faces[f].blue, area / 200);
    }
    ASSERT_GT(faces[kFront].orange, 0);
    ASSERT_GT(faces[kTop].orange, 0);
    ASSERT_GT(faces[kSide].orange, 0);

    // Each face is lit by how squarely it meets the sun (the ambient part is
    // the same on every face): the red of an orange texel differs from face
    // to face by 255 times the difference of the cosines.
    const auto cosine = [&](int f) { return std::max(0.0f, normals[f] ^ (sun * -1.0f)); };
    // The side seen is the one facing the camera (the box stands at the
    // origin).
    const int seen = (normals[2] ^ Vector3(0, 3, -8)) > 0 ? 2 : 3;
    const double top = faces[kTop].red / faces[kTop].orange;
    const double front = faces[kFront].red / faces[kFront].orange;
    const double side = faces[kSide].red / faces[kSide].orange;
    EXPECT_GT(top, front) << "the top faces the sun more squarely than the front";
    EXPECT_NEAR(top - front, 255.0 * (cosine(kTop) - cosine(kFront)), 3.0);
    EXPECT_NEAR(top - side, 255.0 * (cosine(kTop) - cosine(seen)), 3.0);
}
