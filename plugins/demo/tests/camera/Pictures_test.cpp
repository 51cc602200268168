// The picture board in a scripted session: "PAINTING" commands in, replies
// out, and the pictures' records, entities and vertex data afterwards.
// Images are made by ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/scene/XoGroup.h"
#include "plugins/demo/tests/camera/DemoSession.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using hxdemo::PaintingObject;
using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

// The path goes to the command line without quotes, so the folder and the name must not contain
// blanks. The path is returned even if convert fails; the check reports that.
std::string Image(const fs::path& folder, const std::string& name, const std::string& make)
{
    const fs::path file = folder / name;
    const std::string command = "convert " + make + " " + file.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file.string();
}

struct PictureSession : DemoSession {
    // One picture "p", built.
    PaintingObject& NewPicture(const std::string& name = "p")
    {
        // NEW makes only the record; the UPDATE after it builds the entity and its vertex data.
        EXPECT_EQ(Replies("PAINTING " + name + " NEW"), Lines{"consumed"});
        Replies("PAINTING " + name + " UPDATE");
        return Picture(name);
    }
    // The name must exist, since Find gives -1 for an unknown one. The reference points into the
    // camera's list, so later changes to the picture are seen through it.
    PaintingObject& Picture(const std::string& name = "p")
    {
        auto& pictures = camera->GetPictures();
        return pictures[pictures.Find(name)];
    }
    demotest::TempDir images;
};

// Null stands for no render state as well as for a state without a material, and the tests use it
// to tell that a part has no colour of its own.
XoMaterialProperty* Material(XoRenderState* state)
{
    return state ? static_cast<XoMaterialProperty*>(state->FindRenderProperty(&XoMaterialProperty::_CD)) : nullptr;
}

// A property that does not exist gives "(none)", so it cannot be mistaken for an empty value.
std::string Property(XoInterface* object, const char* name)
{
    DProperty* p = object->_GetPropertyByName(name);
    return p ? std::string(p->ToString().c_str()) : "(none)";
}

// The vertex's position, texture coordinates and normal.
struct Vertex {
    Vector3 at;
    float u, v;
    Vector3 normal;
};

// Texture coordinates lie in one row of floats, two to a vertex: vertex 7 has its u at 14 and its
// v at 15. The caller checks the data for null first.
Vertex VertexOf(const XoVertexData* data, int32_t i)
{
    const float* uv = data->GetTextureSetNo(0);
    return {data->GetVectors()[i], uv[2 * i], uv[2 * i + 1], data->GetNormals()[i]};
}

// Positions and coordinates are calculated, so a small difference is allowed; the normals are
// whole numbers and must match exactly.
void ExpectVertex(const Vertex& got, const Vertex& want, const std::string& what)
{
    EXPECT_NEAR(got.at.x, want.at.x, 1e-5f) << what;
    EXPECT_NEAR(got.at.y, want.at.y, 1e-5f) << what;
    EXPECT_NEAR(got.at.z, want.at.z, 1e-5f) << what;
    EXPECT_NEAR(got.u, want.u, 1e-5f) << what;
    EXPECT_NEAR(got.v, want.v, 1e-5f) << what;
    EXPECT_EQ(got.normal, want.normal) << what;
}

} // namespace

TEST(Pictures, NewBuildsTheDefaultPictureUnderItsGroup)
{
    PictureSession s;
    ASSERT_TRUE(s.ok);
    // UPDATE on an unknown name is consumed but must not create a record, which the count of 0
    // shows.
    EXPECT_EQ(s.Replies("PAINTING p UPDATE"), Lines{"consumed"}) << "an unknown name: nothing";
    EXPECT_EQ(s.camera->GetPictures().Count(), 0);
    PaintingObject& p = s.NewPicture();
    EXPECT_EQ(s.Replies("PAINTING p NEWS"), Lines{"consumed"}) << "an existing name matches no sub-command";
    EXPECT_EQ(s.camera->GetPictures().Count(), 1);

    XoGroup* group = s.camera->GetPicturesGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->GetName(), "_PaintingObjects");
    EXPECT_EQ(group->GetParent(), s.session.World());
    XoMultiMtlGeometry* entity = p.GetEntity();
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->GetName(), "p");
    EXPECT_EQ(entity->GetParent(), group);
    // One each for the picture, its background border, and the front, back and sides of the frame.
    EXPECT_EQ(entity->GetVertexDataCount(), 5);
    EXPECT_EQ(Material(p.GetRenderState(PaintingObject::kBackground)), nullptr) << "a white border has none";
    ASSERT_NE(Material(p.GetRenderState(PaintingObject::kFrameFront)), nullptr);
    EXPECT_EQ(Material(p.GetRenderState(PaintingObject::kFrameBack))->diffuse, DColor(0.0f, 0.0f, 0.0f));
    // This is the property that the click highlighting reports as the record key, so a picture
    // answers a click with its own name.
    EXPECT_EQ(Property(entity, "HxDBRecord"), "p");
    EXPECT_NE(Property(entity, "HxTrigger select"), "(none)");
    EXPECT_FALSE(entity->IsHidden());

    // The same text as a saved layout of this one picture, but without the XML declaration.
    EXPECT_EQ(s.Replies("PAINTING p INFORMATION"),
              (Lines{"consumed",
                     "TEXT PAINTING INFORMATION <skylume Module=\"Hx Project\"><Object Name=\"p\"><Type>Painting</Type>"
                     "<Bksize>0.200</Bksize><Bkcolor RGB=\"255,255,255\"/><Framecolor RGB=\"255,255,255\"/>"
                     "<Framecolorback RGB=\"0,0,0\"/><Framecolorside RGB=\"0,0,0\"/><Frameuv>0.200</Frameuv>"
                     "<Framesize WD=\"0.100,0.020\"/><Paint>paintint_default.jpg</Paint>"
                     "<Paintsize WH=\"1.000,1.000\"/><Position XYZ=\"0.000,0.000,0.000\"/>"
                     "<Rotation DIR=\"0.0,0.0,0.0\"/><Visible>1</Visible></Object></skylume>"}));
}

// Samples single corners from each part. Quads have four vertices, so 4 is one quad, 16 is the
// four strips around an opening, and 32 is eight side faces.
TEST(Pictures, FivePartsFollowTheGeometryTable)
{
    PictureSession s;
    ASSERT_TRUE(s.ok);
    PaintingObject& p = s.NewPicture();
    // W = H = 1, B = 0.2, F = 0.1, D = 0.02, U = 0.2: Lu = Lv = 8, T = 0.5.
    const float x0 = -0.5f, x1 = 0.5f, X0 = -0.7f, X1 = 0.7f, P0 = -0.8f, P1 = 0.8f, D = 0.02f;
    const Vector3 back(0.0f, 0.0f, -1.0f), out(0.0f, 0.0f, 1.0f);
    // The front of the frame lies at z = -D, on the side its normal points to, and the back at 0.
    const struct {
        PaintingObject::Part part;
        int32_t count;
        int32_t index;
        Vertex want;
    } rows[] = {
        {PaintingObject::kPicture, 4, 0, {{x1, x1, 0}, 1, 0, back}},
        {PaintingObject::kPicture, 4, 2, {{x0, x0, 0}, 0, 1, back}},
        {PaintingObject::kBackground, 16, 1, {{X0, X1, 0}, 1, 0, back}},
        {PaintingObject::kBackground, 16, 7, {{X1, X0, 0}, 0, 1, back}},
        {PaintingObject::kFrameFront, 16, 0, {{X0, X1, -D}, 7.5f, 0, back}},
        {PaintingObject::kFrameFront, 16, 1, {{P0, P1, -D}, 8, 1, back}},
        {PaintingObject::kFrameFront, 16, 3, {{X0, X0, -D}, 0.5f, 0, back}},
        {PaintingObject::kFrameFront, 16, 12, {{P1, P1, -D}, 8, 1, back}},
        {PaintingObject::kFrameBack, 4, 1, {{P1, P0, 0}, 1, 0, back}},
        {PaintingObject::kFrameSides, 32, 2, {{P0, P0, -D}, 1, 1, out}},
        {PaintingObject::kFrameSides, 32, 21, {{X1, X0, 0}, 1, 0, out}},
    };
    for (const auto& row : rows) {
        const XoVertexData* data = p.GetVertexData(row.part);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetVertexCount(), row.count);
        EXPECT_EQ(data->GetGeomType(), VD_GEOM_QUADS);
        ExpectVertex(VertexOf(data, row.index), row.want,
                     "part " + std::to_string(row.part) + " vertex " + std::to_string(row.index));
    }
}

TEST(Pictures, ChangesTakeEffectAtUpdateOrAtOnce)
{
    PictureSession s;
    ASSERT_TRUE(s.ok);
    PaintingObject& p = s.NewPicture();

    // Colours reach the existing materials at once.
    s.Replies("PAINTING p CHANGEFRAMECOLORBACK 255 0 0");
    EXPECT_EQ(Material(p.GetRenderState(PaintingObject::kFrameBack))->diffuse, DColor(1.0f, 0.0f, 0.0f));
    s.Replies("PAINTING p CHANGEFRAMECOLORSIDE 0 255 0");
    EXPECT_EQ(Material(p.GetRenderState(PaintingObject::kFrameSides))->diffuse, DColor(0.0f, 1.0f, 0.0f));
    s.Replies("PAINTING p CHANGEFRAMECOLOR 0 0 255");
    EXPECT_EQ(Material(p.GetRenderState(PaintingObject::kFrameFront))->diffuse, DColor(0.0f, 0.0f, 1.0f));
    // A plain colour also replaces the frame picture by this file; in return, CHANGEFRAME below
    // sets the colour back to white.
    EXPECT_EQ(p.frame_file, "frame_empty.tga");
    s.Replies("PAINTING p CHANGEFRAME wood.tga");
    EXPECT_EQ(p.frame_file, "wood.tga");
    EXPECT_EQ(Material(p.GetRenderState(PaintingObject::kFrameFront))->diffuse, DColor(1.0f, 1.0f, 1.0f));
    s.Replies("PAINTING p CHANGEBKCOLOR 255 0 0");
    EXPECT_EQ(Material(p.GetRenderState(PaintingObject::kBackground)), nullptr) << "no material until UPDATE";
    s.Replies("PAINTING p UPDATE");
    EXPECT_EQ(Material(p.GetRenderState(PaintingObject::kBackground))->diffuse, DColor(1.0f, 0.0f, 0.0f));

    // Sizes, the frame texture repeat and the properties wait for UPDATE.
    s.Replies("PAINTING p CHANGEPAINTSIZE 0 2");
    s.Replies("PAINTING p CHANGEFRAMEUV 0.4");
    s.Replies("PAINTING p CHANGEPROPERTIES a=1;b=2");
    // The corner is still at half of the old height 1; after UPDATE it moves to 1.0, half of the
    // new height 2.
    EXPECT_NEAR(p.GetVertexData(PaintingObject::kPicture)->GetVectors()[0].y, 0.5f, 1e-6f);
    // The strong reference keeps the old entity alive through the next UPDATE, so that its missing
    // parent can be checked afterwards.
    StrongPtr<XoMultiMtlGeometry> before = p.GetEntity();
    EXPECT_EQ(Property(before, "a"), "(none)");
    s.Replies("PAINTING p UPDATE");
    EXPECT_EQ(p.picture_width, 1.0f) << "a size below 0.0001 becomes 1";
    EXPECT_NEAR(p.GetVertexData(PaintingObject::kPicture)->GetVectors()[0].y, 1.0f, 1e-6f);
    // The outer height is 2 + 2 * 0.2 + 2 * 0.1 = 2.6. Divided by the repeat 0.4 that is 6.5, less
    // the frame width 0.1 / 0.4 = 0.25, so u is 6.25.
    EXPECT_NEAR(p.GetVertexData(PaintingObject::kFrameFront)->GetTextureSetNo(0)[0], (2.6f / 0.4f - 0.25f), 1e-5f);
    EXPECT_EQ(Property(p.GetEntity(), "a"), "1");
    EXPECT_EQ(Property(p.GetEntity(), "b"), "2");
    EXPECT_EQ(p.properties, "a=1;b=2");
    EXPECT_EQ(before->GetParent(), nullptr) << "the old entity left the world";

    s.Replies("PAINTING p CHANGEBKSIZE 0.0005");
    s.Replies("PAINTING p UPDATE");
    EXPECT_EQ(p.GetEntity()->GetVertexDataCount(), 4) << "no border";
    // The thin border is no longer built, but its size still moves the frame outwards: 0.5 +
    // 0.0005.
    EXPECT_NEAR(p.GetVertexData(PaintingObject::kFrameFront)->GetVectors()[0].x, -0.5005f, 1e-6f);
    // A frame width of 0 removes front, back and sides together, and the border is already gone.
    s.Replies("PAINTING p CHANGEFRAMESIZE 0 0.02");
    s.Replies("PAINTING p UPDATE");
    EXPECT_EQ(p.GetEntity()->GetVertexDataCount(), 1) << "only the picture";
}

TEST(Pictures, MoveTurnShowAndHide)
{
    PictureSession s;
    ASSERT_TRUE(s.ok);
    s.Replies("PAINTING p NEW");
    PaintingObject& p = s.Picture();
    // Before the first update only the record changes.
    s.Replies("PAINTING p MOVETO 1 2 3");
    s.Replies("PAINTING p HIDE");
    // MOVETO takes x, z, y, so 1 2 3 is stored as (1, 3, 2).
    EXPECT_EQ(p.position, Vector3(1.0f, 3.0f, 2.0f));
    s.Replies("PAINTING p UPDATE");
    EXPECT_EQ(p.GetEntity()->GetPosition(), Vector3(1.0f, 3.0f, 2.0f));
    EXPECT_TRUE(p.GetEntity()->IsHidden());
    // Letters after SHOW do not matter, whereas NEWS on an existing picture matches nothing. No
    // UPDATE is needed once the entity exists.
    s.Replies("PAINTING p SHOWX");
    EXPECT_FALSE(p.GetEntity()->IsHidden());

    s.Replies("PAINTING p ROTATETO 90 0 0");
    // The first number is the elevation and the third the azimuth. Degrees are turned into radians
    // with 3.14, so 90 gives 1.57 and 45 gives 0.785.
    EXPECT_FLOAT_EQ(p.elevation, 90.0f / 180.0f * 3.14f);
    EXPECT_EQ(p.twist, 0.0f);
    EXPECT_EQ(p.azimuth, 0.0f);
    EXPECT_NEAR(p.GetEntity()->GetEl(), 1.57f, 1e-4f);
    s.Replies("PAINTING p ROTATETO 0 0 45");
    EXPECT_NEAR(p.GetEntity()->GetAz(), 45.0f / 180.0f * 3.14f, 1e-4f);
    s.Replies("PAINTING p MOVETO -1 0 0.5");
    EXPECT_EQ(p.GetEntity()->GetPosition(), Vector3(-1.0f, 0.5f, 0.0f));
    const Lines info = s.Replies("PAINTING p INFORMATION");
    ASSERT_EQ(info.size(), 2u);
    // The reply turns the stored (-1, 0.5, 0) back into the order of the command and the stored
    // angles back into degrees.
    EXPECT_NE(info[1].find("<Position XYZ=\"-1.000,0.000,0.500\"/><Rotation DIR=\"0.0,0.0,45.0\"/>"),
              std::string::npos)
        << info[1];
}

// The rows depend on their order, as a refused picture leaves the earlier file and a size read
// once is remembered.
TEST(Pictures, ChangePaintChecksTheImageSize)
{
    PictureSession s;
    ASSERT_TRUE(s.ok);
    const std::string large = Image(s.images.Path(), "large.jpg", "-size 640x480 xc:red");
    const std::string small = Image(s.images.Path(), "small.jpg", "-size 200x100 xc:blue");
    const std::string missing = (s.images.Path() / "missing.jpg").string();
    PaintingObject& p = s.NewPicture();
    // A missing file reports the last size that was read: 0 0 in the first row, 640 480 in the
    // third. The large picture is refused until the limit is raised; 0x400 is read as hexadecimal,
    // 1024, and gives no reply of its own.
    const struct {
        std::string command;
        std::string reply;
        std::string file;
    } rows[] = {
        {"CHANGEPAINT " + missing, "PAINTSIZE ERROR 0 0", "paintint_default.jpg"},
        {"CHANGEPAINT " + large, "PAINTSIZE ERROR 640 480", "paintint_default.jpg"},
        {"CHANGEPAINT " + missing, "PAINTSIZE ERROR 640 480", "paintint_default.jpg"},
        {"CHANGEPAINT " + small, "PAINT 200 100", small},
        {"CHANGEPAINTMAXSIZE 0x400", "", small},
        {"CHANGEPAINT " + large, "PAINT 640 480", large},
    };
    for (const auto& row : rows) {
        Lines want{"consumed"};
        if (!row.reply.empty())
            want.push_back("TEXT PAINTING p " + row.reply);
        EXPECT_EQ(s.Replies("PAINTING p " + row.command), want) << row.command;
        EXPECT_EQ(p.picture_file, row.file) << row.command;
    }
    EXPECT_EQ(p.max_size, 1024);
    // The search is by class, so the result can be cast to the texture property.
    auto* map = static_cast<XoTextureProperty*>(
        p.GetRenderState(PaintingObject::kPicture)->FindRenderProperty(&XoTextureProperty::_CD));
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetMap(0), nullptr);
    // No UPDATE was sent, so the new picture must have reached the existing render state within
    // the command.
    EXPECT_NE(std::string(map->GetMap(0)->GetTexture()->GetName()).find("large"), std::string::npos)
        << "retextured at once";
}

TEST(Pictures, AFrameRepeatThatBreaksTheCoordinatesIsRefused)
{
    PictureSession s;
    ASSERT_TRUE(s.ok);
    PaintingObject& p = s.NewPicture();
    // The repeat is a divisor. Zero in either sign and an empty text cannot divide, 1e-45 is so
    // small that the quotient overflows, and 1e39 is beyond the range of a float.
    for (const char* length : {"0", "-0", "1e-45", "1e39", ""}) {
        const Lines lines = s.Text(std::string("PAINTING p CHANGEFRAMEUV ") + length);
        EXPECT_EQ(p.frame_repeat, 0.2f) << length << ": the old length is kept";
        int32_t debug_lines = 0;
        for (const std::string& line : lines)
            debug_lines += line.find("frame texture repeat") != std::string::npos;
        // Exactly one message for each refused value, so a second report of the same refusal fails
        // as well.
        EXPECT_EQ(debug_lines, 1) << length;
        // Rebuilds the vertex data, so the coordinates checked below are calculated from the
        // length that was kept.
        s.Replies("PAINTING p UPDATE");
        const XoVertexData* front = p.GetVertexData(PaintingObject::kFrameFront);
        ASSERT_NE(front, nullptr);
        const float* uv = front->GetTextureSetNo(0);
        ASSERT_NE(uv, nullptr);
        // Two floats to a vertex, so the 16 vertices of the frame front give 32 numbers to check.
        for (int32_t i = 0; i < 2 * front->GetVertexCount(); ++i)
            ASSERT_TRUE(std::isfinite(uv[i])) << length << ": coordinate " << i;
    }
    s.Replies("PAINTING p CHANGEFRAMEUV -0.4");
    EXPECT_EQ(p.frame_repeat, -0.4f) << "a negative length is a length";
}
