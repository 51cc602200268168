// The picture board's layout file in a scripted session: "SAVEXMLLAYOUT"
// into a temporary desktop folder, "LOADXMLLAYOUT" from a file, from the
// project's layout and from a loopback web server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/app/HxApplication.h"
#include "plugins/demo/tests/camera/DemoSession.h"
#include "plugins/download/tests/LoopbackServer.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using demotest::ReadAll;
using hxdemo::PaintingObject;

namespace {

// Binary mode writes the line ends exactly as given. The unnamed stream closes at the end of the
// statement, so the file is complete before a command reads it, and an existing file is replaced.
// The folder must already exist, since a stream creates none.
void WriteAll(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// The exact bytes expected for one new picture "p": three decimals for sizes and positions, one
// for angles, colours as 0 to 255. There is no Frame or Prop element, as these show up only once a
// frame picture or properties are set. It also serves as the input file of the loading test
// further down.
const std::string kDefaultLayout =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><skylume Module=\"Hx Project\"><Object Name=\"p\"><Type>Painting</Type>"
    "<Bksize>0.200</Bksize><Bkcolor RGB=\"255,255,255\"/><Framecolor RGB=\"255,255,255\"/>"
    "<Framecolorback RGB=\"0,0,0\"/><Framecolorside RGB=\"0,0,0\"/><Frameuv>0.200</Frameuv>"
    "<Framesize WD=\"0.100,0.020\"/><Paint>paintint_default.jpg</Paint><Paintsize WH=\"1.000,1.000\"/>"
    "<Position XYZ=\"0.000,0.000,0.000\"/><Rotation DIR=\"0.0,0.0,0.0\"/><Visible>1</Visible></Object></skylume>";

// Goes through the global App, so the caller makes its session first. The value is handed over as
// a text variant.
void SetVariable(const char* name, const std::string& value)
{
    App->GetVariables().SetVariable(name, variant_t(value.c_str()));
}

// Tells that a load has ended, not that it found pictures: a 404 answer and a missing local file
// are expected to give the same line.
constexpr const char* kLoaded = "TEXT XML_LAYOUT_LOADED";

// Compares whole lines by content, so a reply with anything added to this text is not counted.
int32_t CountLoaded(const Lines& lines) { return static_cast<int32_t>(std::count(lines.begin(), lines.end(), kLoaded)); }

// The replies to the command and those of the frames after it until
// `loads` layouts were reported loaded (a web layout comes at a later
// frame), at most a minute.
Lines LoadAndWait(DemoSession& s, const std::string& command, HxOrigin origin = HxOrigin::Local, int32_t loads = 1)
{
    // A local layout may already be reported among these replies, and then the loop below is not
    // entered at all.
    Lines seen = s.Replies(command, origin);
    // The steady clock does not jump when the system time is set, so the limit really is 60
    // seconds of waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each pass runs one frame. Lines without the TEXT prefix are dropped, so callers can compare
    // the result with a plain list of replies and not trip over debug lines.
    while (CountLoaded(seen) < loads && std::chrono::steady_clock::now() < deadline)
        for (std::string& line : s.Run("frames 1"))
            if (line.starts_with("TEXT "))
                seen.push_back(std::move(line));
    // Compares for equality, so a layout reported once too often fails as well as one that did not
    // come in time. The check is not fatal, and the caller still gets the lines.
    EXPECT_EQ(CountLoaded(seen), loads) << command << ": " << testing::PrintToString(seen);
    return seen;
}

} // namespace

// Two sessions share one temporary home: the first changes pictures and saves them, the second
// loads that file and saves again. Comparing the two saved texts covers values that have no check
// of their own.
TEST(Layout, SavesTheDefaultPictureAndComesBackTheSame)
{
    demotest::TemporaryHome home;
    const fs::path file = home.Desktop() / "xmllayout.xml";
    std::string saved;
    {
        // The block ends this session before the second one starts, so the second can know the
        // pictures only from the file. The saved text is declared outside the block to outlive it.
        DemoSession s;
        ASSERT_TRUE(s.ok);
        s.Replies("PAINTING p NEW");
        // No UPDATE was sent, so the layout is written from the picture's record, which exists
        // from NEW on, and needs no built entity.
        EXPECT_EQ(s.Replies("SAVEXMLLAYOUT"), Lines{}) << "not consumed, no reply";
        EXPECT_EQ(ReadAll(file), kDefaultLayout);

        s.Replies("PAINTING p ROTATETO 90 0 0");
        s.Replies("PAINTING p MOVETO 1 2 3");
        s.Replies("PAINTING p CHANGEFRAME wood.tga");
        s.Replies("PAINTING p CHANGEPROPERTIES a=1;b=2");
        s.Replies("PAINTING p HIDE");
        s.Replies("PAINTING q NEW");
        // The two changes to "q" are not looked up in the text; the byte comparison at the end of
        // the test is what covers them.
        s.Replies("PAINTING q CHANGEBKCOLOR 10 20 30");
        s.Replies("PAINTING q CHANGEPAINTSIZE 2 1.5");
        s.Replies("SAVEXMLLAYOUT");
        saved = ReadAll(file);
        // The search text runs on into the next element, so it also fixes the place of Frame,
        // directly before Framecolorback.
        EXPECT_NE(saved.find("<Frame>wood.tga</Frame><Framecolorback"), std::string::npos) << saved;
        // The file keeps the order of the numbers in the command: MOVETO 1 2 3 is written as
        // 1,2,3, although the record holds it as (1, 3, 2).
        EXPECT_NE(saved.find("<Prop>a=1;b=2</Prop><Position XYZ=\"1.000,2.000,3.000\"/>"
                             "<Rotation DIR=\"90.0,0.0,0.0\"/><Visible>0</Visible>"),
                  std::string::npos)
            << saved;
    }
    // A fresh viewer reads it back and writes the same bytes.
    fs::rename(file, home.home.Path() / "layout.xml");
    DemoSession s;
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.Replies("LOADXMLLAYOUT " + (home.home.Path() / "layout.xml").string()),
              Lines{"TEXT XML_LAYOUT_LOADED"});
    // Fatal, because the next line takes the first picture by index.
    ASSERT_EQ(s.camera->GetPictures().Count(), 2);
    PaintingObject& p = s.camera->GetPictures()[0];
    // Degrees become radians with 3.14 for pi, so 90 gives 1.57. The expected value is spelled the
    // same way to match as a float.
    EXPECT_FLOAT_EQ(p.elevation, 90.0f / 180.0f * 3.14f);
    ASSERT_NE(p.GetEntity(), nullptr) << "built as it is read";
    EXPECT_TRUE(p.GetEntity()->IsHidden());
    EXPECT_EQ(p.GetEntity()->GetParent(), s.camera->GetPicturesGroup());
    // The first file was renamed away, so the text compared next can only come from this save.
    s.Replies("SAVEXMLLAYOUT");
    EXPECT_EQ(ReadAll(file), saved);
}

// LOADXMLLAYOUT without an argument takes its source from the variables ProjectDir and QueryASP,
// one directly after the other. The same path leads to a local file or to a web address, depending
// on what the two add up to.
TEST(Layout, LoadsFromTheProjectAndFromAWebServer)
{
    demotest::TemporaryHome home;
    DemoSession s;
    ASSERT_TRUE(s.ok);
    const fs::path files = home.home.Path() / "files";
    fs::create_directories(files);
    // The odd entries are deliberate cases: one colour channel out of three, a type in lower case,
    // an element not called Object, a position of two numbers, and a visibility that is not a
    // plain number. Pictures "a" and "c" are expected to load, "b" is not.
    const std::string layout =
        "<?xml version='1.0'?><skylume Module=\"Hx Project\">\n"
        "<Object Name=\"a\"><Type>Painting</Type><Paintsize WH=\"2,3\"/><Bkcolor RGB=\"255\"/></Object>\n"
        "<Object Name=\"b\"><Type>painting</Type></Object>\n"
        "<Other Name=\"c\"><Type>Painting</Type><Position XYZ=\"1,2\"/><Visible>0x</Visible></Other></skylume>";
    WriteAll(files / "layout.xml", layout);
    loopback::Server::Options options;
    options.files = files.string();
    loopback::Server server(options);
    ASSERT_TRUE(server.Started());

    // The order matters. The two failing sources come first, while the board is still empty, so 0
    // shows that they add nothing. The last two rows load the same names in turn, and a count that
    // stays 2 shows that a known name is not added again.
    const struct {
        std::string project_dir;
        std::string query;
        int32_t pictures;
    } rows[] = {
        {"", server.Url("/status/404"), 0},
        {"/nowhere/", "layout.xml", 0},
        {files.string() + "/", "layout.xml", 2},
        {"", server.Url("/files/layout.xml"), 2},
    };
    for (const auto& row : rows) {
        SetVariable("ProjectDir", row.project_dir);
        SetVariable("QueryASP", row.query);
        // The reply is the same in the failing rows too; only the picture count below tells the
        // rows apart.
        EXPECT_EQ(LoadAndWait(s, "LOADXMLLAYOUT"), Lines{kLoaded}) << row.query;
        EXPECT_EQ(s.camera->GetPictures().Count(), row.pictures) << row.project_dir << row.query;
    }
    SetVariable("ProjectDir", "");
    SetVariable("QueryASP", "");
    auto& pictures = s.camera->GetPictures();
    PaintingObject& a = pictures[pictures.Find("a")];
    EXPECT_EQ(a.picture_width, 2.0f);
    EXPECT_EQ(a.picture_height, 3.0f);
    // The single number 255 sets red to 1.0, and green and blue stay at the default white.
    EXPECT_EQ(a.background_colour, zephTypes::DColor(1.0f, 1.0f, 1.0f)) << "channels not given are kept";
    EXPECT_EQ(pictures.Find("b"), -1) << "the type is compared exactly";
    PaintingObject& c = pictures[pictures.Find("c")];
    // The second number of the file goes to z and the third to y. With "1,2" that gives x 1 and z
    // 2, and y stays 0.
    EXPECT_EQ(c.position, zephTypes::Vector3(1.0f, 0.0f, 2.0f));
    EXPECT_FALSE(c.visible);

    // A load names no picture file: the default comes back.
    s.Replies("PAINTING a CHANGEPAINT x.jpg");
    // The file is set directly because CHANGEPAINT keeps the old picture when it cannot measure
    // the new one. Without this line the default would still be there, and the check after the
    // load would prove nothing.
    a.picture_file = "x.jpg";
    s.Replies("LOADXMLLAYOUT " + (files / "layout.xml").string());
    EXPECT_EQ(a.picture_file, "paintint_default.jpg");
    EXPECT_EQ(s.Replies("LOADXMLLAYOUT /nowhere/layout.xml"), Lines{"TEXT XML_LAYOUT_LOADED"});
}

// The refused origins are tried first, on a desktop that has no layout file yet. After the page's
// save the file exists, and its absence could no longer be used as the sign of a refusal.
TEST(Layout, SavingIsForPagesAndTheConsoleOnly)
{
    demotest::TemporaryHome home;
    DemoSession s;
    ASSERT_TRUE(s.ok);
    s.Replies("PAINTING p NEW");
    const fs::path file = home.Desktop() / "xmllayout.xml";
    for (HxOrigin origin : {HxOrigin::Model, HxOrigin::Session}) {
        s.Replies("SAVEXMLLAYOUT", origin);
        EXPECT_FALSE(fs::exists(file)) << HxOriginName(origin);
    }
    s.Replies("SAVEXMLLAYOUT", HxOrigin::Page);
    EXPECT_TRUE(fs::exists(file));
}

// A second input handler records what reaches it after the camera has seen the commands. Both are
// expected there with their full text and origin, so the camera must not consume them. The file to
// load does not exist, since only the passing on matters.
TEST(Layout, BothCommandsGoOnToOtherHandlers)
{
    demotest::TemporaryHome home;
    DemoSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<TextRecorder> recorder = new TextRecorder;
    s.user->AddInputHandler(recorder.get());
    s.Replies("SAVEXMLLAYOUT", HxOrigin::Page);
    s.Replies("LOADXMLLAYOUT /nowhere.xml", HxOrigin::Page);
    EXPECT_EQ(recorder->Take(),
              (std::vector<std::string>{"SAVEXMLLAYOUT as page", "LOADXMLLAYOUT /nowhere.xml as page"}));
}

TEST(Layout, LoadingIsForPagesAndTheConsoleOnly)
{
    demotest::TemporaryHome home;
    DemoSession s;
    ASSERT_TRUE(s.ok);
    const fs::path file = home.home.Path() / "layout.xml";
    WriteAll(file, kDefaultLayout);
    for (HxOrigin origin : {HxOrigin::Model, HxOrigin::Session}) {
        // Text is used in place of Replies because the refusal is a debug line. The whole list is
        // compared, so a loaded line beside the refusal would fail too.
        const Lines lines = s.Text("LOADXMLLAYOUT " + file.string(), origin);
        EXPECT_EQ(lines, Lines{"DEBUG: LOADXMLLAYOUT refused: from " + std::string(HxOriginName(origin))})
            << HxOriginName(origin);
        EXPECT_EQ(s.camera->GetPictures().Count(), 0) << HxOriginName(origin);
    }
    // The same file loads for a page, which shows that the refusals above were due to the origin
    // and not to the file.
    EXPECT_EQ(s.Replies("LOADXMLLAYOUT " + file.string(), HxOrigin::Page), Lines{kLoaded});
    EXPECT_EQ(s.camera->GetPictures().Count(), 1);
}

// All rows work on one picture in one session, so each row starts from the file that the row
// before left in place.
TEST(Layout, APictureFileMustBeAnImage)
{
    demotest::TemporaryHome home;
    DemoSession s;
    ASSERT_TRUE(s.ok);
    const fs::path image = home.home.Path() / "photo.bmp";
    // Needs ImageMagick's convert on the search path. The exit code is checked as fatal, because
    // the rows below rely on a real image.
    const std::string make = "convert -size 24x16 xc:blue BMP3:" + image.string();
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const fs::path file = home.home.Path() / "layout.xml";
    // Rewrites the same file with one picture "p" that differs only in its Paint element, then
    // loads it as a page would.
    auto layout = [&](const std::string& paint) {
        WriteAll(file, "<skylume><Object Name=\"p\"><Type>Painting</Type><Paint>" + paint + "</Paint></Object>"
                       "</skylume>");
        return LoadAndWait(s, "LOADXMLLAYOUT " + file.string(), HxOrigin::Page);
    };
    // A file that is no image, or is missing, leaves the current picture: the default in the first
    // row, the photo in the third and fourth. The last row shows that the default name is accepted
    // again after a photo.
    const struct {
        std::string paint;
        std::string file;
    } rows[] = {
        {"/etc/hostname", PaintingObject::kDefaultPicture},
        {image.string(), image.string()},
        {"/etc/hostname", image.string()},
        {(home.home.Path() / "missing.jpg").string(), image.string()},
        {PaintingObject::kDefaultPicture, PaintingObject::kDefaultPicture},
    };
    for (const auto& row : rows) {
        layout(row.paint);
        ASSERT_EQ(s.camera->GetPictures().Count(), 1);
        EXPECT_EQ(s.camera->GetPictures()[0].picture_file, row.file) << row.paint;
    }
}

// Checks that layouts are applied in the order of the commands, even when the later one is
// available sooner, and that an unanswered request does not hold up the session.
TEST(Layout, AWebLayoutComesAtALaterFrameInTheOrderAskedFor)
{
    demotest::TemporaryHome home;
    const fs::path files = home.home.Path() / "files";
    fs::create_directories(files);
    auto one = [](const char* name) {
        return std::string("<skylume><Object Name=\"") + name + "\"><Type>Painting</Type></Object></skylume>";
    };
    WriteAll(files / "web.xml", one("web"));
    WriteAll(files / "local.xml", one("local"));
    loopback::Server::Options options;
    options.files = files.string();
    loopback::Server server(options);
    ASSERT_TRUE(server.Started());
    {
        // The session lives in an inner block, so it ends before the server does, while the
        // request to the silent address is still open.
        DemoSession s;
        ASSERT_TRUE(s.ok);
        // The local file asked for second is read at once but applied after
        // the web one.
        Lines seen = s.Replies("LOADXMLLAYOUT " + server.Url("/files/web.xml"), HxOrigin::Page);
        // Waits for two loads here because the first command is expected to return before its
        // layout has arrived. The replies of both commands together must then hold exactly two
        // loaded lines.
        const Lines second = LoadAndWait(s, "LOADXMLLAYOUT " + (files / "local.xml").string(), HxOrigin::Page, 2);
        seen.insert(seen.end(), second.begin(), second.end());
        EXPECT_EQ(seen, (Lines{kLoaded, kLoaded}));
        auto& pictures = s.camera->GetPictures();
        ASSERT_EQ(pictures.Count(), 2);
        // New pictures are added at the end, so the index shows which layout was applied first.
        EXPECT_EQ(pictures[0].name, "web");
        EXPECT_EQ(pictures[1].name, "local");

        // A server that never answers holds no frame and no later command;
        // the viewer ends without waiting for it.
        EXPECT_EQ(s.Replies("LOADXMLLAYOUT " + server.Url("/silent"), HxOrigin::Page), Lines{});
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(CountLoaded(s.Run("frames 1")), 0);
        // The change must reach the picture while the load before it is still waiting, which the
        // frame repeat on the next line proves.
        EXPECT_EQ(s.Replies("PAINTING web CHANGEFRAMEUV 0.5", HxOrigin::Page), Lines{"consumed"});
        EXPECT_EQ(pictures[0].frame_repeat, 0.5f);
    }
}
