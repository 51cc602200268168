// The demo camera's features drawn by the OpenGL device in an 800 x 600
// window (under with-xvfb.sh, Mesa's software renderer): on-screen buttons
// in the four corners with their key colour see-through, a clicked object in
// its flat highlight colour and swapped for its alternative, an animated
// texture's frames, and white guide lines in the sample house. The pictures
// are kept in build/screenshots/demo_*.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/kernel/ZephResources.h"
#include "core/kernel/Zeph.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoLight.h"
#include "core/scene/XoCamera.h"
#include "framework/avatar/HxPuppet.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/render/XoVertexData.h"
#include "core/kernel/XoRenderServices.h"
#include "core/testing/Pictures.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/tests/PickScene.h"
#include "plugins/demo/tests/camera/DemoSession.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using zeph::testing::At;
using zeph::testing::Near;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColorA;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(DemoTestPuppet, HxTestPuppet, "Demo test puppet", "HxDemo Test")
ZEPH_IMPLEMENT_CLASS(TextRecorder, HxUserInputHandler, "Text recorder", "HxDemo Test")

namespace {

// Registered while the program's globals are set up, before the first test runs, so the GL window
// and the screenshot folder are known in time. Nothing reads the variable afterwards.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

// Size of the window the tests count pixels in. Shot reports a picture of any other size, since
// positions such as kHeight - 30 would then miss their targets.
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
// Alpha, red, green and blue, a dark blue grey unlike the colours drawn in the tests. IsBackground
// repeats the bytes 20, 30 and 40, so the two must change together.
constexpr Color32 kBackground{0xFF203040u};

bool IsBackground(Color32 c) { return Near(c, 0x20, 0x30, 0x40, 4); }

// The text in make is passed to ImageMagick's convert as its arguments, and the BMP3 prefix fixes
// the variant of the bitmap file. A failed command is reported but the path is returned all the
// same. Neither the path nor the name is quoted, so they must hold no spaces.
std::string Image(const fs::path& folder, const std::string& name, const std::string& make)
{
    const fs::path file = folder / name;
    const std::string command = "convert " + make + " BMP3:" + file.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file.string();
}

// A demo session whose view has a known background, with a folder for the images a test makes.
// Tests check ok before they go on.
struct GLSession : DemoSession {
    explicit GLSession(hxtest::SessionOptions options = Options()) : DemoSession(std::move(options))
    {
        // The user is touched only after a good start, so that a failed session is reported by the
        // test's own check.
        if (ok)
            user->GetSpectator()->GetViewport().SetBackgroundColor(kBackground);
    }
    // The picture after the script, kept as demo_<name>.png.
    std::unique_ptr<DBitmap> Shot(const std::string& script, const std::string& name)
    {
        // The screenshot command is put on its own line after the script, so the picture shows the
        // state the script left: "frames 2" with the name "buttons" runs two frames and then takes
        // demo_buttons.
        hxtest::ScriptResult result = session.Run(script + "\nscreenshot demo_" + name);
        EXPECT_TRUE(result.ok) << result.Text();
        // Takes the picture out of the result. If the screenshot was not made, the lookup adds an
        // empty entry and the caller gets null, which is why the tests check the pointer before
        // they read pixels.
        std::unique_ptr<DBitmap> picture = std::move(result.pictures["demo_" + name]);
        EXPECT_TRUE(picture && picture->GetWidth() == kWidth && picture->GetHeight() == kHeight);
        return picture;
    }
    demotest::TempDir images;
};

// A square of side 2 facing the camera, textured all over.
XoGeometry* TexturedSquare(XoGroup* parent, const char* name, XoTexture* texture)
{
    XoGeometry* square = picktest::Square(parent, name, 1.0f);
    XoVertexData* data = square->GetVertexDataNo(0);
    // Two floats for each vertex, so the four corners fill exactly the eight values below.
    float* uv = data->CreateTextureSet(0, 2);
    // The corners go round the square in the order of its vertices; another order would twist or
    // mirror the image.
    const float corners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    std::copy(corners, corners + 8, uv);
    auto* map = new XoTextureProperty;
    map->SetMap(0, texture);
    square->CreateRenderState()->SetRenderProperty(map);
    return square;
}

} // namespace

TEST(DemoPictures, ButtonsInEveryCornerWithTheKeyColourSeeThrough)
{
    GLSession s;
    ASSERT_TRUE(s.ok);
    // The images are 120 x 60, so a button's middle lies 60 pixels from the side and 30 from the
    // top or bottom of the window. A different colour in each corner shows up buttons that changed
    // places.
    const struct {
        const char* corner;
        const char* colour;
        int r, g, b;
        int32_t x, y; // a pixel inside, from the top left of the picture
    } buttons[] = {
        {"LEFTTOP", "red", 255, 0, 0, 60, 30},
        {"LEFTBOTTOM", "lime", 0, 255, 0, 60, kHeight - 30},
        {"RIGHTTOP", "blue", 0, 0, 255, kWidth - 60, 30},
        {"RIGHTBOTTOM", "yellow", 255, 255, 0, kWidth - 60, kHeight - 30},
    };
    for (const auto& b : buttons) {
        const std::string name = b.corner;
        // The coloured rectangle leaves a magenta rim six pixels wide, the key colour that must
        // not be drawn.
        const std::string image = Image(s.images.Path(), name + ".bmp",
                                        std::string("-size 120x60 xc:magenta -fill ") + b.colour +
                                            " -draw \"rectangle 6,6 113,53\"");
        // The button has to exist before it gets its file and corner, and UPDATE comes last to
        // apply both.
        const std::string commands[] = {"NEW", "FILENAME " + image, std::string("POSITION ") + b.corner, "UPDATE"};
        for (const std::string& command : commands)
            s.Replies("ONSCREENBUTTON " + name + " " + command);
    }
    const auto picture = s.Shot("frames 2", "buttons");
    ASSERT_NE(picture, nullptr);
    for (const auto& b : buttons) {
        EXPECT_TRUE(Near(At(*picture, b.x, b.y), b.r, b.g, b.b)) << b.corner;
        // The magenta frame is keyed out: the background shows.
        const int32_t edge_x = b.x < kWidth / 2 ? 2 : kWidth - 3;
        const int32_t edge_y = b.y < kHeight / 2 ? 2 : kHeight - 3;
        EXPECT_TRUE(IsBackground(At(*picture, edge_x, edge_y))) << b.corner;
    }
    // The middle of the window belongs to none of the buttons.
    EXPECT_TRUE(IsBackground(At(*picture, kWidth / 2, kHeight / 2)));
}

TEST(DemoPictures, AWideImageInANarrowViewAtHalfSize)
{
    GLSession s;
    ASSERT_TRUE(s.ok);
    // The left half of the window: a view 400 pixels wide.
    s.user->GetSpectator()->GetViewport().SetViewportRect(-1.0f, -1.0f, 0.0f, 1.0f);
    // Twice as wide as the view, so it must shrink to fit: 800 x 100 at half size is 400 x 50.
    const std::string image = Image(s.images.Path(), "wide.bmp", "-size 800x100 xc:magenta -fill teal "
                                                                "-draw \"rectangle 4,4 795,95\"");
    for (const std::string& command : {std::string("NEW"), "FILENAME " + image, std::string("UPDATE")})
        s.Replies("ONSCREENBUTTON wide " + command);
    const auto picture = s.Shot("frames 2", "button_narrow_view");
    ASSERT_NE(picture, nullptr);
    EXPECT_FLOAT_EQ(s.camera->GetButtons()[0].scale, 0.5f);
    // 400 x 50 pixels at the bottom left.
    EXPECT_TRUE(Near(At(*picture, 200, kHeight - 25), 0, 128, 128));
    EXPECT_TRUE(Near(At(*picture, 390, kHeight - 10), 0, 128, 128));
    // Sixty pixels above the bottom is over the strip; at full size the 100 pixel high image would
    // still cover it.
    EXPECT_FALSE(Near(At(*picture, 200, kHeight - 60), 0, 128, 128));
}

TEST(DemoPictures, AClickedObjectInItsColourAndSwapped)
{
    GLSession s;
    ASSERT_TRUE(s.ok);
    XoGroup* world = s.session.World();
    // The properties sit on the group while the click hits the square below it, so the test also
    // covers finding them on a parent.
    auto* desk = new XoGroup("desk", world);
    desk->SetProperty("HxDBRecord", "42");
    // The property has two forms: RGB with three parts from 0 to 1 asks for a highlight colour,
    // while a plain name, as on the door, names the object to show instead.
    desk->SetProperty("CLICKOBJECT", "RGB 1 0 0");
    picktest::Square(desk, "box", 2.0f, DColorA(1, 1, 1, 1));
    XoGeometry* door = picktest::Square(world, "door", 1.0f, DColorA(1, 1, 1, 1));
    // The door spans x 4 to 6 and the box ends at x 2, so a strip of background separates them;
    // the pixel search below needs that gap.
    door->MoveTo(5.0f, 0.0f, 0.0f);
    door->SetProperty("CLICKOBJECT", "door_open");
    XoGeometry* open = picktest::Square(world, "door_open", 1.0f, DColorA(0, 0, 1, 1));
    open->MoveTo(5.0f, 0.0f, 0.0f);
    open->SetProperty("HIGHLIGHTCLICKOBJ", "1");
    // Stands in the door's place from the start but hidden, so blue can show there only after the
    // swap.
    open->Hide();
    s.Replies("CLICKOBJECT 1");

    const auto before = s.Shot("frames 2", "highlight_before");
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(Near(At(*before, kWidth / 2, kHeight / 2), 255, 255, 255));
    // The mouse position runs from -1 to 1, so 0 0 is the middle of the window, on the box.
    const auto selected = s.Shot("mouse 0 0\nframes 1\nbutton down\nframes 2", "highlight_selected");
    ASSERT_NE(selected, nullptr);
    EXPECT_TRUE(Near(At(*selected, kWidth / 2, kHeight / 2), 255, 0, 0)) << "drawn in the flat colour";
    // The mouse has not moved, so the second press hits the same box and takes the highlight off
    // again.
    const auto restored = s.Shot("frames 1\nbutton down\nframes 2", "highlight_restored");
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(Near(At(*restored, kWidth / 2, kHeight / 2), 255, 255, 255));

    // The door at x 5 m, 10 m away: right of the centre.
    const auto door_before = s.Shot("frames 1", "swap_before");
    ASSERT_NE(door_before, nullptr);
    // Past the box, then the first pixel of the door.
    int32_t door_x = kWidth / 2 + 1;
    while (door_x < kWidth - 1 && !IsBackground(At(*door_before, door_x, kHeight / 2)))
        ++door_x;
    while (door_x < kWidth - 1 && IsBackground(At(*door_before, door_x, kHeight / 2)))
        ++door_x;
    // Ten pixels further in, away from the blended edge. If no door was found the search stopped
    // at 799, and 809 fails the check below before a pixel outside the picture is read.
    door_x += 10;
    ASSERT_LT(door_x, kWidth);
    EXPECT_TRUE(Near(At(*door_before, door_x, kHeight / 2), 255, 255, 255));
    // The middle of the pixel turned into a mouse position from -1 to 1: pixel 600 gives 600.5 * 2
    // / 800 - 1 = 0.50125.
    const float mx = (door_x + 0.5f) * 2.0f / kWidth - 1.0f;
    const auto swapped = s.Shot("mouse " + std::to_string(mx) + " 0\nframes 1\nbutton down\nframes 2", "swap_after");
    ASSERT_NE(swapped, nullptr);
    EXPECT_TRUE(Near(At(*swapped, door_x, kHeight / 2), 0, 0, 255)) << "the alternative is shown";
}

TEST(DemoPictures, AnimatedTextureFrames)
{
    // Declared before the session so that the images and the list are still there for as long as
    // it runs.
    demotest::TempDir folder;
    const std::string red = Image(folder.Path(), "red.bmp", "-size 16x16 xc:red");
    const std::string blue = Image(folder.Path(), "blue.bmp", "-size 16x16 xc:blue");
    // One image path on each line, counted from 0: red is frame 0 and blue is frame 1.
    std::ofstream(folder.Path() / "frames.txt") << red << "\n" << blue << "\n";
    hxtest::SessionOptions options = DemoSession::Options();
    // The folder is handed over with its closing slash, and the frame list is then named by file
    // name alone.
    options.variables = {{"TextureDir", folder.Path().string() + "/"}};
    GLSession s(options);
    ASSERT_TRUE(s.ok);
    // Green is not in the list, so the first shot can tell the sign's own texture from a frame of
    // the animation.
    const std::string green = Image(folder.Path(), "green.bmp", "-size 16x16 xc:lime");
    XoGeometry* sign = TexturedSquare(s.session.World(), "sign", zeph_LoadTexture(green.c_str()));
    sign->SetProperty("ANITEXTURE", "frames.txt");

    const auto first = s.Shot("frames 2", "anitexture_start");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Near(At(*first, kWidth / 2, kHeight / 2), 0, 255, 0));
    s.Replies("ANITEXTURE sign START 1");
    // STOP with a number leaves that frame showing, so the colour does not depend on how long the
    // animation ran.
    const auto blue_frame = s.Shot("ANITEXTURE sign STOP 1\nframes 2", "anitexture_frame1");
    ASSERT_NE(blue_frame, nullptr);
    EXPECT_TRUE(Near(At(*blue_frame, kWidth / 2, kHeight / 2), 0, 0, 255));
    // The animation is already stopped here; a second STOP still changes the frame shown.
    const auto red_frame = s.Shot("ANITEXTURE sign STOP 0\nframes 2", "anitexture_frame0");
    ASSERT_NE(red_frame, nullptr);
    EXPECT_TRUE(Near(At(*red_frame, kWidth / 2, kHeight / 2), 255, 0, 0));
}

namespace {

// Searches depth first, each child with all below it before the next child, so the first camera in
// the order of the tree wins. Returns null if there is none.
XoCamera* FirstCamera(XoEntity* entity)
{
    if (auto* camera = zeph_cast<XoCamera>(entity))
        return camera;
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            if (XoCamera* found = FirstCamera(group->GetChildNo(i)))
                return found;
    return nullptr;
}

// "x,depth,height" of a scene point.
std::string Xyz(const Vector3& p)
{
    // Height goes last in the file while it is y in the scene: the point (1, 2, 3) is written as
    // 1, 3, 2.
    return std::to_string(p.x) + "," + std::to_string(p.z) + "," + std::to_string(p.y);
}

} // namespace

// The bundled sample house as the scene: its folders searched while this
// lives, the default lights the project application gives a house without
// lights of its own, and the user's view that of the house's first camera.
class SampleHouse {
public:
    SampleHouse()
    {
        // The search paths are shared by the whole program and must be set before the session
        // loads the model, so the house is declared above the session in each test.
        zeph_SetScenePath((sample_ + "/models").c_str());
        if (auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD)))
            textures->SetTexturePath((sample_ + "/textures").c_str());
    }
    // Sets the paths to none rather than to what they were, so two of these objects must not
    // overlap in time.
    ~SampleHouse()
    {
        zeph_SetScenePath(nullptr);
        if (auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD)))
            textures->SetTexturePath("");
    }
    hxtest::SessionOptions Options() const
    {
        hxtest::SessionOptions options = DemoSession::Options();
        options.model = sample_ + "/models/house.tre";
        return options;
    }
    // Lights and the view; false without a camera in the house.
    bool Enter(GLSession& s)
    {
        // Adds three new lights on each call, so it is meant to be called once for a session,
        // after a good start.
        XoGroup* world = s.session.World();
        auto* fill = new XoLight("DefaultFillLight", world);
        fill->SetType(LIGHT_DIRECTIONAL);
        fill->SetDirection(Vector3(0.9f, -1.5f, 1.0f));
        auto* key = new XoLight("DefaultKeyLight", world);
        key->SetType(LIGHT_DIRECTIONAL);
        // Exactly opposite to the fill light, so surfaces turned away from one are lit by the
        // other.
        key->SetDirection(Vector3(-0.9f, 1.5f, -1.0f));
        key->SetColor(zephTypes::DColor(0.94f, 0.94f, 0.94f));
        auto* ambient = new XoLight("DefaultAmbientLight", world);
        ambient->SetType(LIGHT_AMBIENT);
        ambient->SetColor(zephTypes::DColor(0.2f, 0.2f, 0.2f));
        // The lights are given the world group as the object to light, which takes in what the
        // tests later add below it.
        for (XoLight* light : {fill, key, ambient})
            light->IncludeObject(world);
        XoCamera* first = FirstCamera(world);
        if (!first)
            return false;
        // Brings the camera's world transform up to date before it is read, since its parents'
        // placement counts too.
        first->UpdateWorldSpace();
        pose = first->GetWorldTransform();
        s.user->GetPuppet()->SetWorldTransform(pose);
        at = pose.GetPosition();
        ahead = pose.GetDirection();
        // The view direction is laid flat and brought back to length 1, so that distances in Point
        // are metres along the floor even if the camera looks slightly down. The camera must not
        // look straight up or down, where nothing would be left to scale.
        ahead.y = 0.0f;
        ahead = ahead * (1.0f / ahead.Length());
        // A quarter turn on the floor: looking along +z, (0, 0, 1), gives +x, (1, 0, 0), as the
        // right side.
        right = Vector3(ahead.z, 0.0f, -ahead.x);
        return true;
    }
    // A point `forward` metres ahead of the eye, `side` to its right and
    // `down` below it.
    Vector3 Point(float forward, float side, float down) const
    {
        // With the eye at (0, 1.6, 0) looking along +z, Point(4, -1, 0.8) is (-1, 0.8, 4): four
        // metres ahead, one to the left, 0.8 below the eye. Enter must have run first, since it
        // fills the eye and both directions.
        return Vector3(at.x + ahead.x * forward + right.x * side, at.y - down,
                       at.z + ahead.z * forward + right.z * side);
    }

    zephTypes::DTransform pose;
    Vector3 at, ahead, right;

private:
    const std::string sample_ = ZEPH_SAMPLE_DIR;
};

TEST(DemoPictures, GuideLinesInTheSampleHouse)
{
    demotest::TempDir project;
    SampleHouse house;
    hxtest::SessionOptions options = house.Options();
    // The route file is given as a folder with its closing slash and a name; both are set before
    // the session although the file does not exist yet.
    options.variables = {{"ProjectDir", project.Path().string() + "/"}, {"GuideLineXml", "routes.xml"}};
    {
        GLSession s(options);
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(house.Enter(s));
        // A route on the floor before the eye: a triangle and a branch.
        auto point = [&](float forward, float side) { return house.Point(forward, side, 1.3f); };
        // Written after Enter, because the points depend on where the house's camera stands. The
        // unnamed stream closes at the end of the statement, so the file is complete when LOADXML
        // reads it.
        std::ofstream(project.Path() / "routes.xml")
            << "<guide><Points><P name=\"A\" XYZ=\"" << Xyz(point(4, -1.0f)) << "\"/><P name=\"B\" XYZ=\""
            << Xyz(point(4, 1.0f)) << "\"/><P name=\"C\" XYZ=\"" << Xyz(point(6.5f, 0)) << "\"/><P name=\"D\" XYZ=\""
            << Xyz(point(6.5f, 2.0f)) << "\"/></Points><Lines>"
            << "<L><Point1 name=\"A\"/><Point2 name=\"B\"/></L><L><Point1 name=\"B\"/><Point2 name=\"C\"/></L>"
               "<L><Point1 name=\"C\"/><Point2 name=\"A\"/></L><L><Point1 name=\"C\"/><Point2 name=\"D\"/></L>"
               "</Lines></guide>";
        // The reference picture of the same view, taken before the lines are loaded; both
        // comparisons below are made against it.
        const auto without = s.Shot("frames 2", "guidelines_off");
        s.Replies("GUIDELINE LOADXML");
        const auto with = s.Shot("frames 2", "guidelines");
        ASSERT_TRUE(without && with);
        int32_t white = 0, changed = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const Color32 c = At(*with, x, y);
                // White is counted only among the pixels that changed, so white walls or furniture
                // in the house cannot pass for lines.
                if (c.argb != At(*without, x, y).argb) {
                    ++changed;
                    white += Near(c, 255, 255, 255, 24) ? 1 : 0;
                }
            }
        EXPECT_GT(changed, 300);
        // In whole numbers: with 1000 changed pixels more than 900 must be near white. The rest
        // leaves room for pixels that blend with the floor.
        EXPECT_GT(white, changed * 9 / 10) << "the lines are white";
        s.Replies("GUIDELINE HIDE");
        const auto hidden = s.Shot("frames 2", "guidelines_hidden");
        ASSERT_NE(hidden, nullptr);
        int32_t differ = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                differ += At(*hidden, x, y).argb != At(*without, x, y).argb ? 1 : 0;
        // Exact equality holds because neither the eye nor anything in the house moves between the
        // two shots.
        EXPECT_EQ(differ, 0) << "hidden lines leave the view as it was";
    }
}

// As a new user would try it: a page builds two buttons (one moves the
// chair, one turns click highlighting on), the user clicks them and the
// chair, drags across the view, plays a demo file written by hand, and the
// page asks to record over the user's notes.
TEST(DemoPictures, APageWithTwoButtonsAndADemo)
{
    // Made before the session, so that the demo commands find their files on this desktop and not
    // on that of whoever runs the tests.
    demotest::TemporaryHome home;
    std::ofstream(home.Desktop() / "tour.txt") << "0.0 start\n2.5 hall\nTOTAL 5\n";
    std::ofstream(home.Desktop() / "notes.txt") << "buy milk";
    SampleHouse house;
    GLSession s(house.Options());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(house.Enter(s));
    // A chair (a flat stand-in) 4 m before the eye, facing it.
    auto* chair = new XoGroup("chair", s.session.World());
    chair->MoveTo(house.Point(4.0f, -1.0f, 0.8f));
    // The view's own heading turns the flat square towards the eye; seen from the side it would
    // cover hardly any pixels.
    chair->SetEuler(house.pose.GetAz(), 0.0f, 0.0f);
    // This text comes back in the selection request further down, which proves that the click
    // reached the chair.
    chair->SetProperty("HxDBRecord", "chair-7");
    chair->SetProperty("CLICKOBJECT", "RGB 1 0.5 0");
    picktest::Square(chair, "seat", 0.4f, DColorA(1, 1, 1, 1));
    const std::string move = Image(s.images.Path(), "move.bmp", "-size 100x50 xc:magenta -fill navy "
                                                               "-draw \"rectangle 3,3 96,46\"");
    const std::string mark = Image(s.images.Path(), "mark.bmp", "-size 100x50 xc:magenta -fill orange "
                                                               "-draw \"rectangle 3,3 96,46\"");
    // The page's commands.
    const std::vector<std::string> page = {
        "ONSCREENBUTTON move NEW",
        "ONSCREENBUTTON move FILENAME " + move,
        "ONSCREENBUTTON move FUNCTION 0 LOCATION 0 chair RELATIVE 0.5 0 0",
        "ONSCREENBUTTON move UPDATE",
        "ONSCREENBUTTON mark NEW",
        "ONSCREENBUTTON mark FILENAME " + mark,
        "ONSCREENBUTTON mark POSITION RIGHTBOTTOM",
        "ONSCREENBUTTON mark FUNCTION 0 CLICKOBJECT 1",
        "ONSCREENBUTTON mark UPDATE",
    };
    // Sent with the page as origin, so each line must be allowed to a page and not just to the
    // local user.
    for (const std::string& line : page)
        EXPECT_TRUE(s.user->OnText(line.c_str(), HxOrigin::Page)) << line;

    // The move button (left bottom), the mark button (right bottom), then
    // the chair, now 2 m to the right.
    auto at = [](int32_t px, int32_t py) {
        // Pixel to mouse position, with y turned over because pixels count down and the mouse
        // counts up: pixel 50, 575 gives -0.87375 and about -0.91833. The line break at the end
        // lets the next script line follow directly.
        return "mouse " + std::to_string((px + 0.5f) * 2.0f / kWidth - 1.0f) + " " +
               std::to_string(1.0f - (py + 0.5f) * 2.0f / kHeight * 1.0f) + "\n";
    };
    // The buttons are 100 x 50, so these points are their middles. The first click moves the
    // chair, the second turns the highlighting on, which the click on the chair later needs.
    s.Run(at(50, kHeight - 25) + "click\n" + at(kWidth - 50, kHeight - 25) + "click\nframes 1");
    const Vector3 start = house.Point(4.0f, -1.0f, 0.8f);
    // The shift runs along x of the group that holds the chair, not along the chair's own turned
    // axes.
    EXPECT_EQ(chair->GetPosition(), Vector3(start.x + 0.5f, start.y, start.z));
    EXPECT_TRUE(s.camera->GetHighlighter().IsEnabled());
    s.Run("frames 1");
    chair->UpdateWorldSpace();
    const auto picture = s.Shot("frames 1", "page_before");
    ASSERT_NE(picture, nullptr);
    // Where the chair is drawn: what changes when it is hidden.
    chair->Hide();
    const auto without = s.Shot("frames 1", "page_without_chair");
    chair->Show();
    ASSERT_NE(without, nullptr);
    int64_t sum_x = 0, sum_y = 0, count = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (At(*picture, x, y).argb != At(*without, x, y).argb)
                sum_x += x, sum_y += y, ++count;
    // Also keeps the division below from being by zero if the chair is out of view.
    ASSERT_GT(count, 100);
    // The mean position of the changed pixels, a point in the middle of the chair to click on.
    const auto chair_x = static_cast<int32_t>(sum_x / count), chair_y = static_cast<int32_t>(sum_y / count);
    // The button stays down at the end of this script; the next one moves the mouse and lets go,
    // which together make the drag.
    const Lines clicked = s.Run(at(chair_x, chair_y) + "frames 1\nbutton down");
    EXPECT_EQ(clicked.back(), "TEXT 3DDBASE REQUEST chair-7 SELECTED");
    // A drag to the left.
    const Lines dragged = s.Run(at(chair_x - 200, chair_y) + "button up");
    EXPECT_EQ(dragged.back(), "TEXT MOUSE DIRECTION 180.000000");
    const auto selected = s.Shot("frames 2", "page_chair_selected");
    ASSERT_NE(selected, nullptr);
    // Orange, the house's lights adding to the green.
    const Color32 orange = At(*selected, chair_x, chair_y);
    // Half green is about 128 of 255, the lower bound here. Red is already full, and a blue part
    // of zero stays near zero.
    EXPECT_TRUE(orange.R() == 255 && orange.B() < 8 && orange.G() >= 128 && orange.G() < 240)
        << "the chair in orange: " << std::hex << orange.argb;
    // The buttons keep their image colours, navy and orange, while an object in the scene is
    // highlighted.
    EXPECT_TRUE(Near(At(*selected, 50, kHeight - 25), 0, 0, 128)) << "the move button";
    EXPECT_TRUE(Near(At(*selected, kWidth - 50, kHeight - 25), 255, 165, 0)) << "the mark button";

    // The demo written by hand plays; the page cannot record over the notes.
    EXPECT_EQ(s.Replies("DEMOCAMERA PLAY tour.txt"), (Lines{"consumed", "DEBUG: INFO Demo Demo playing"}));
    EXPECT_EQ(s.Replies("DEMOCAMERA STOP"),
              (Lines{"consumed", "DEBUG: INFO Demo Demo stopped", "TEXT DEMOCAMERA STOP -20.00"}));
    // The file exists and holds something else than a demo. The command is still consumed, the
    // refusal shows in the second line, and the text read back below shows that the file was left
    // alone.
    EXPECT_EQ(s.Replies("DEMOCAMERA REC notes.txt", HxOrigin::Page),
              (Lines{"consumed", "DEBUG: INFO Demo Demo recording failed"}));
    std::ifstream notes(home.Desktop() / "notes.txt");
    std::string text;
    std::getline(notes, text);
    EXPECT_EQ(text, "buy milk");
}

// Two framed pictures hung in the sample house by a page: a blue image in a
// red frame and a yellow one in the default white frame with a grey border.
TEST(DemoPictures, TwoFramedPicturesInTheSampleHouse)
{
    SampleHouse house;
    GLSession s(house.Options());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(house.Enter(s));
    const std::string blue = Image(s.images.Path(), "blue.bmp", "-size 64x64 xc:#0000FF");
    // Shades of pure blue and yellow share no strong channel, so the counts below cannot take one
    // picture for the other.
    const std::string yellow = Image(s.images.Path(), "yellow.bmp", "-size 64x64 xc:#FFFF00");
    // The plain frame's texture, white, found beside the house's textures.
    const std::string frame = (s.images.Path() / "frame_empty.tga").string();
    ASSERT_EQ(std::system(("convert -size 8x8 xc:white " + frame).c_str()), 0);
    // Replaces the path the house set by a list of two folders separated by a semicolon. It has to
    // come before the pictures are made, and the house's destructor clears it.
    if (auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD)))
        textures->SetTexturePath((std::string(ZEPH_SAMPLE_DIR) + "/textures;" + s.images.Path().string()).c_str());
    // The pictures face the eye: their fronts look along -z of their own.
    const float azimuth = std::atan2(house.ahead.x, house.ahead.z) * 180.0f / 3.14f;
    // Hangs a picture four metres ahead at eye height and side metres to the right. NEW comes
    // first and UPDATE last, with the caller's extra command between them. MOVETO takes x, depth
    // and height, so y is passed as the third number.
    auto hang = [&](const std::string& name, const std::string& image, float side, const std::string& more) {
        const Vector3 at = house.Point(4.0f, side, 0.0f);
        const std::vector<std::string> commands = {
            "NEW", "CHANGEPAINT " + image, "CHANGEPAINTSIZE 1.2 0.9",
            "MOVETO " + std::to_string(at.x) + " " + std::to_string(at.z) + " " + std::to_string(at.y),
            "ROTATETO 0 0 " + std::to_string(azimuth), more, "UPDATE"};
        for (const std::string& command : commands)
            s.Replies("PAINTING " + name + " " + command);
    };
    hang("left", blue, -1.0f, "CHANGEFRAMECOLOR 255 0 0");
    hang("right", yellow, 1.0f, "CHANGEBKCOLOR 128 128 128");
    // This test makes no oak.bmp, and the command must still answer with nothing but the plain
    // reply.
    EXPECT_EQ(s.Replies("PAINTING right CHANGEFRAME oak.bmp"), Lines{"consumed"});
    s.Replies("PAINTING right CHANGEFRAMESIZE 0.15 0.05");
    // The changed frame size is applied by a further UPDATE before the shot.
    s.Replies("PAINTING right UPDATE");
    const auto shot = s.Shot("frames 2", "framed_pictures");
    ASSERT_NE(shot, nullptr);
    // The pictures are 1.2 m wide and hang 1 m to either side, so they reach from 0.4 to 1.6 m off
    // the middle. Each one therefore stays in its own half of the window.
    int32_t blue_left = 0, red_left = 0, yellow_right = 0, grey_right = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const Color32 c = At(*shot, x, y);
            const bool left = x < kWidth / 2;
            blue_left += left && c.B() > 200 && c.R() < 40 && c.G() < 40 ? 1 : 0;
            // The bound for red is lower than that for the pictures' colours, which leaves room
            // for a darker shade on the frame.
            red_left += left && c.R() > 120 && c.G() < 40 && c.B() < 40 ? 1 : 0;
            yellow_right += !left && c.R() > 200 && c.G() > 200 && c.B() < 40 ? 1 : 0;
            // Brightness may differ by up to 60 from the 128 asked for, but red and blue must
            // nearly agree, which keeps tinted walls and wood out of the count.
            grey_right += !left && Near(c, 128, 128, 128, 60) && std::abs(c.R() - c.B()) < 8 ? 1 : 0;
        }
    // The least areas are set far apart, 2000 pixels for a picture and 300 for the narrow strip
    // around it, so a few stray pixels of the house cannot satisfy them.
    EXPECT_GT(blue_left, 2000) << "the left picture";
    EXPECT_GT(red_left, 300) << "its red frame";
    EXPECT_GT(yellow_right, 2000) << "the right picture";
    EXPECT_GT(grey_right, 300) << "its grey border";
}
