// Snapshots in a scripted session: the image saver made by the project's
// "Modules" variable, the view from the recording render target at the
// sizes the cases need, the save dialog and the clipboard scripted, and
// every saved file read back by ImageMagick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/XoCOMService.h"
#include "core/kernel/Zeph.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoGroup.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/TempDir.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/snap/HxImageSaver.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/Clipboard.h"
#include "platform/MessageBox.h"
#include "platform/SaveDialog.h"

namespace fs = std::filesystem;
using zeph::platform::ClipboardCapture;
using zeph::platform::MessageBoxCapture;
using zeph::platform::SaveDialogScript;

namespace {

// The initializer runs before main, so the environment is registered by the time the tests start;
// the pointer itself is not used again.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// Runs a shell command and collects its standard output, newlines included. A command that cannot
// be started gives the empty string, the same as one that prints nothing, so callers compare the
// text and get no exit status.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// ImageMagick's reading of a file: "<width>x<height> <format>", empty when
// it cannot read it.
std::string Identify(const fs::path& file)
{
    // The format ends without a newline, so the result can be compared directly. Error messages
    // are dropped, which leaves an empty string for a missing or broken file; the single quotes
    // keep a path with blanks in one piece.
    return Output("/usr/bin/identify -format '%wx%h %m' '" + file.string() + "' 2>/dev/null");
}

// FFmpeg's, for pictures wider than ImageMagick's policy lets it read:
// "<width>x<height>".
std::string Probe(const fs::path& file)
{
    // The csv options leave out the section name and join the two numbers with an x; tr removes
    // the newline ffprobe ends with, so the text compares like that of Identify.
    return Output("ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x '" + file.string() +
                  "' 2>/dev/null | tr -d '\\n'");
}

// Lists one level of the folder in whatever order the file system gives, so a comparison with a
// list is dependable for one name at most, as used here. The folder must exist, as the iterator
// throws otherwise.
std::vector<std::string> Files(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Reads the snapshot named by "SNAPPEDTOFILE " while it exists, as a
// consumer would, and writes what it found into the transcript.
ZEPH_CLASS_DESC(SnapReader)

class SnapReader : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(SnapReader)

public:
    std::string path;

    bool OnInput(int32_t id, const void* data) override
    {
        const char* text = static_cast<const char*>(data);
        // The id is tested first because only a text message may be read as a C string; the short
        // circuit keeps other events' data from being touched. rfind with position 0 is a test for
        // the prefix.
        if (id != HXMSG_TEXT || std::string(text).rfind("SNAPPEDTOFILE ", 0) != 0)
            return false;
        // The prefix "SNAPPEDTOFILE " is 14 characters long, its blank included; the rest is the
        // path. It is kept in the member so that a test can check after the command that the file
        // has gone.
        path = text + 14;
        struct stat st {};
        const bool there = stat(path.c_str(), &st) == 0;
        char mode[8];
        // Only the nine permission bits are printed, as three octal digits, for example 600 for a
        // file that its owner alone may read and write. A file that is not there shows as 000.
        std::snprintf(mode, sizeof mode, "%03o", there ? static_cast<unsigned>(st.st_mode & 0777) : 0u);
        // Writing through the front end puts the line into the transcript that Run returns, so a
        // test sees in one list whether a snapshot was announced, what it held and under which
        // origin. The origin has to be asked for here, while the text is being handled.
        if (auto* front_end = dynamic_cast<RecordingFrontEnd*>(GetUser()->_GetFrontEnd()))
            front_end->Write("read " + Identify(path) + ", mode " + mode + ", origin " +
                             HxOriginName(GetUser()->GetOrigin()));
        return false;
    }
};

ZEPH_IMPLEMENT_CLASS(SnapReader, HxUserInputHandler, "Snapshot reader", "HxCore Test")

class ImageSaver : public ::testing::Test {
protected:
    // Builds a folder with "tmp" for temporary snapshots and "out" for chosen names, then a
    // session whose image saver comes from the "Modules" variable alone. The temporary folder is
    // redirected before the session begins, so that no snapshot can land elsewhere and escape the
    // checks for leftovers.
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists("/usr/bin/identify")) << "ImageMagick is missing (Debian package imagemagick)";
        ASSERT_FALSE(temp.path().empty());
        folder = temp.path();
        fs::create_directory(folder / "tmp");
        fs::create_directory(folder / "out");
        tmpdir = std::make_unique<zeph::testing::TempFolder>((folder / "tmp").string());

        hxtest::SessionOptions options;
        options.variables = {{"Modules", "HxImageSaver"}};
        session = std::make_unique<hxtest::Session>(options);
        ASSERT_TRUE(session->Begin());
        user = session->User();
        ASSERT_NE(user->FindHandler(&HxImageSaver::_CD), nullptr) << "made from the project's modules";
        reader = new SnapReader;
        // The reader joins the user's input chain, where it receives the announcement the saver
        // sends during "SNAPTOTEMP".
        user->AddInputHandler(reader);
        ViewSize(640, 480);
        // Drops what starting the session wrote, so that the tests can compare the transcript and
        // the log as exact lists.
        session->TakeTranscript();
        hxtest::Log().clear();
    }

    void TearDown() override
    {
        // The session goes first, while the redirected temporary folder is still in force; the
        // folder tree itself goes last, with the member temp.
        session.reset();
        tmpdir.reset();
    }

    // Sets the size of the surface that the next snapshot grabs; the expected picture sizes are
    // all worked out from it.
    void ViewSize(int32_t width, int32_t height)
    {
        auto* target = zeph_cast<RecordingRenderTarget>(user->GetSpectator()->GetVideoDevice());
        ASSERT_NE(target, nullptr);
        target->SetSurfaceSize(width, height);
    }

    // Sends one command and returns just the lines it caused, since taking the transcript empties
    // it. The check for false covers accepted, cancelled and refused commands alike: the saver
    // must never stop a text from reaching later handlers.
    std::vector<std::string> Run(const char* text, HxOrigin origin = HxOrigin::Page)
    {
        EXPECT_FALSE(user->OnText(text, origin)) << "the words travel on";
        return session->TakeTranscript();
    }

    zeph::testing::TempDir temp{"snap"};
    fs::path folder;
    std::unique_ptr<zeph::testing::TempFolder> tmpdir;
    std::unique_ptr<hxtest::Session> session;
    HxUser* user = nullptr;
    StrongPtr<SnapReader> reader;
};

} // namespace

TEST_F(ImageSaver, TheDialogWordsSaveTheViewScaledToFitNHighAnd2NWide)
{
    // The scale is the smaller of 2n / width and n / height, and fractions of a pixel are cut off.
    // With n = 300, 1024 x 768 is bound by its height and gives 400 x 300, while 1600 x 600 is
    // bound by its width and gives 600 x 225. The number may be hexadecimal (0x96 is 150, so 112.5
    // becomes 112), octal (012 is 10, so 13.3 becomes 13) or follow the word without a blank (5
    // gives 6 x 5). Without a number the view keeps its size.
    const struct {
        int32_t width, height;
        const char* command;
        const char* saved;
    } cases[] = {
        {1024, 768, "SNAPDIALOG 300", "400x300 JPEG"},
        {1600, 600, "SNAPDIALOG 300", "600x225 JPEG"},
        {1600, 600, "SNAPDIALOGEX 0x96", "300x112 JPEG"},
        {800, 600, "SNAPDIALOGEX5", "6x5 JPEG"},
        {800, 600, "SNAPDIALOGX", "800x600 JPEG"},
        {640, 480, "SNAPDIALOG", "640x480 JPEG"},
        {640, 480, "SNAPDIALOGEX  012", "13x10 JPEG"},
    };
    // "SNAPDIALOG" also copies the camera position and confirms it in a box; both are captured
    // here so that the cases touch no real clipboard or dialog.
    ClipboardCapture clipboard;
    MessageBoxCapture boxes;
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ViewSize(c.width, c.height);
        // Each case gets its own file name, so a case that saves nothing cannot pass on the
        // picture of an earlier one.
        const fs::path file = folder / "out" / ("shot" + std::to_string(i++) + ".jpg");
        // The script lives for one case, which makes its list of requests exactly that case's.
        SaveDialogScript dialog({file.string()});
        Run(c.command);
        EXPECT_EQ(Identify(file), c.saved);
        const auto requests = dialog.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].title, "Save Snapshot As....");
        EXPECT_EQ(requests[0].filter_name, "JPG (*.jpg)");
        EXPECT_EQ(requests[0].filter_pattern, "*.jpg");
        EXPECT_EQ(requests[0].default_extension, "jpg");
        EXPECT_EQ(requests[0].initial_folder, std::getenv("HOME") ? std::getenv("HOME") : "");
    }
    EXPECT_TRUE(Files(folder / "tmp").empty()) << "no temporary file left";
    EXPECT_TRUE(hxtest::Log().empty());
}

TEST_F(ImageSaver, ACancelledDialogSavesNothingAlsoAfterAnEarlierSave)
{
    const fs::path kept = folder / "out" / "kept.jpg";
    // The four answers are a name, a cancel, an empty name and another cancel: an empty name must
    // count as a cancel.
    SaveDialogScript dialog({kept.string(), std::nullopt, "", std::nullopt});
    Run("SNAPDIALOGEX");
    const auto first = fs::last_write_time(kept);
    const auto size = fs::file_size(kept);
    Run("SNAPDIALOGEX 100");
    Run("SNAPDIALOGEX 100");
    Run("SNAPDIALOG");
    EXPECT_EQ(dialog.Requests().size(), 4u);
    EXPECT_EQ(Files(folder / "out"), std::vector<std::string>{"kept.jpg"});
    // Time and size unchanged show that the cancelled commands did not fall back on the last name
    // used. The picture size confirms it: a snapshot for n = 100 would have been 133 x 100.
    EXPECT_EQ(fs::last_write_time(kept), first);
    EXPECT_EQ(fs::file_size(kept), size);
    EXPECT_EQ(Identify(kept), "640x480 JPEG");
    EXPECT_TRUE(Files(folder / "tmp").empty());
}

TEST_F(ImageSaver, AnOldFileIsReplacedWholeAndANameWithoutExtensionGetsJpg)
{
    const fs::path old = folder / "out" / "old.jpg";
    std::ofstream(old) << "not a picture";
    // Mode 640 differs from the 600 a temporary snapshot has, so the check below can tell the old
    // file's mode from one carried over with the new content.
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    SaveDialogScript dialog({old.string(), (folder / "out" / "plain").string()});
    Run("SNAPDIALOGEX 240");
    Run("SNAPDIALOGEX 240");
    EXPECT_EQ(Identify(old), "320x240 JPEG");
    EXPECT_EQ(fs::status(old).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the old file's mode kept";
    EXPECT_EQ(Identify(folder / "out" / "plain.jpg"), "320x240 JPEG");
}

TEST_F(ImageSaver, SizesThatWouldGiveNoPictureOrAHugeOneAreRefusedBeforeAnythingIsMade)
{
    ViewSize(1600, 600);
    // The view of 1600 x 600 is bound by its width, so n gives 2n x 0.75n: 8193 gives 16386 x
    // 6144, just over the limit, and 1 gives 2 x 0, as 0.75 is cut to nothing. A negative number
    // wraps to 32 bits unsigned, so -5 becomes 4294967291; the products must therefore be formed
    // in a wider type for the messages to show these values.
    const struct {
        const char* command;
        const char* error;
    } cases[] = {
        {"SNAPDIALOG 100000", "ImageSaver: a snapshot of size 100000 would be 200000 x 75000 pixels; "
                              "a side must be 1 to 16384 pixels; nothing saved"},
        {"SNAPDIALOGEX 0xFFFFFFFF", "ImageSaver: a snapshot of size 4294967295 would be 8589934590 x 3221225471 "
                                    "pixels; a side must be 1 to 16384 pixels; nothing saved"},
        {"SNAPDIALOGEX -5", "ImageSaver: a snapshot of size 4294967291 would be 8589934582 x 3221225468 pixels; "
                            "a side must be 1 to 16384 pixels; nothing saved"},
        {"SNAPDIALOGEX 8193", "ImageSaver: a snapshot of size 8193 would be 16386 x 6144 pixels; "
                              "a side must be 1 to 16384 pixels; nothing saved"},
        {"SNAPTOTEMP 1", "ImageSaver: a snapshot of size 1 would be 2 x 0 pixels; "
                         "a side must be 1 to 16384 pixels; nothing saved"},
    };
    SaveDialogScript dialog({(folder / "out" / "never.jpg").string()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        hxtest::Log().clear();
        // The error is the whole transcript: had "SNAPTOTEMP" announced a file, the reader's line
        // would stand here too.
        EXPECT_EQ(Run(c.command), std::vector<std::string>{std::string("ERROR: ") + c.error}) << "no SNAPPEDTOFILE";
        EXPECT_EQ(hxtest::Log(), std::vector<std::string>{c.error});
    }
    EXPECT_TRUE(dialog.Requests().empty()) << "no dialog for a refused size";
    EXPECT_TRUE(Files(folder / "out").empty());
    EXPECT_TRUE(Files(folder / "tmp").empty());

    // The largest side allowed is saved (from a low view, to keep it small).
    ViewSize(1600, 10);
    hxtest::Log().clear();
    // This newer script answers although the earlier one is still in scope. For n = 8192 the width
    // is exactly 16384, the limit itself, and the height is 10 * 10.24 = 102.4, cut to 102.
    SaveDialogScript largest({(folder / "out" / "largest.jpg").string()});
    EXPECT_EQ(Run("SNAPDIALOGEX 8192"), std::vector<std::string>{});
    EXPECT_EQ(Probe(folder / "out" / "largest.jpg"), "16384x102");
}

TEST_F(ImageSaver, SnapToTempAnnouncesAPrivateFileWithTheCommandsOriginAndRemovesItAfterwards)
{
    ViewSize(1024, 768);
    const struct {
        HxOrigin origin;
        const char* command;
        const char* read;
    } cases[] = {
        {HxOrigin::Local, "SNAPTOTEMP", "read 1024x768 JPEG, mode 600, origin local"},
        {HxOrigin::Page, "SNAPTOTEMP 300", "read 400x300 JPEG, mode 600, origin page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Cleared for each case, so that a missing announcement cannot pass with the path of the
        // case before.
        reader->path.clear();
        EXPECT_EQ(Run(c.command, c.origin), std::vector<std::string>{c.read});
        // The reader has already read the picture at this path during Run; by now the file must be
        // gone. Both halves together fix the lifetime: from before the announcement until all
        // handlers have seen it.
        const fs::path announced = reader->path;
        EXPECT_EQ(announced.parent_path(), folder / "tmp");
        EXPECT_EQ(announced.filename().string().rfind("ZEPH", 0), 0u) << announced;
        EXPECT_FALSE(fs::exists(announced)) << "removed once the text was handled";
    }
    EXPECT_TRUE(Files(folder / "tmp").empty());
}

TEST_F(ImageSaver, CommandsFromAModelOrASessionAreRefusedWithOneDebugLine)
{
    // Two answers are ready, so a refused command that opened the dialog after all would use one
    // up and write a file.
    SaveDialogScript dialog({(folder / "out" / "a.jpg").string(), (folder / "out" / "b.jpg").string()});
    ClipboardCapture clipboard;
    const struct {
        HxOrigin origin;
        const char* command;
        std::vector<std::string> transcript;
    } cases[] = {
        {HxOrigin::Model, "SNAPTOTEMP", {"DEBUG: ImageSaver: SNAPTOTEMP refused: its origin is model"}},
        {HxOrigin::Session, "SNAPDIALOG 10", {"DEBUG: ImageSaver: SNAPDIALOG refused: its origin is session"}},
        {HxOrigin::Model, "SNAPDIALOGEX", {"DEBUG: ImageSaver: SNAPDIALOGEX refused: its origin is model"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.command, c.origin), c.transcript);
    // A text nobody declared an origin for counts as a session's.
    EXPECT_FALSE(user->OnInput(HXMSG_TEXT, "SNAPTOTEMP"));
    EXPECT_EQ(session->TakeTranscript(),
              std::vector<std::string>{"DEBUG: ImageSaver: SNAPTOTEMP refused: its origin is session"});
    EXPECT_TRUE(dialog.Requests().empty());
    EXPECT_TRUE(clipboard.Texts().empty());
    EXPECT_TRUE(Files(folder / "out").empty());

    // Down to a page they run.
    Run("SNAPDIALOGEX", HxOrigin::Project);
    // The file has the first scripted name, which confirms that none of the refused commands took
    // an answer.
    EXPECT_EQ(Identify(folder / "out" / "a.jpg"), "640x480 JPEG");
}

TEST_F(ImageSaver, SnapDialogPutsTheCameraOnTheClipboardAndConfirmsOnlyWhenThatWorked)
{
    HxPuppet* puppet = user->GetPuppet();
    puppet->GetRoot()->MoveTo(1.234f, 2.0f, -10.0f);
    puppet->GetRoot()->SetAz(0.5f);
    puppet->GetRoot()->SetEl(-0.25f);
    session->World()->UpdateTreeWorldSpace();
    // The position is printed with two decimals and the angles in whole degrees, cut rather than
    // rounded: 0.5 radians is 28.6 degrees and gives 28, and -0.25 is -14.3 and gives -14.
    const std::string expected = "hxmsg:GOTO XYZDE 1.23 2.00 -10.00 28 -14";
    // A script without answers cancels each dialog, so no picture is saved in this test and only
    // the clipboard work remains.
    SaveDialogScript dialog;
    {
        ClipboardCapture clipboard;
        MessageBoxCapture boxes;
        Run("SNAPDIALOG");    // cancelled: copied all the same
        Run("SNAPDIALOGEX"); // no copy
        // A single text after two commands shows that "SNAPDIALOGEX" left the clipboard alone.
        EXPECT_EQ(clipboard.Texts(), std::vector<std::string>{expected});
        const auto shown = boxes.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "ImageSaver");
        EXPECT_EQ(shown[0].text, "Puppet location was copied into the clipboard");
        EXPECT_EQ(shown[0].style, zeph::platform::kMbTaskModal);
    }
    {
        // A clipboard that cannot be opened (the headless one, or one that
        // refuses) shows no box.
        MessageBoxCapture boxes;
        Run("SNAPDIALOG");
        // This capture records the text but reports failure, so the test can see that the copy was
        // tried and that no box claimed success.
        ClipboardCapture refusing(false);
        Run("SNAPDIALOG");
        EXPECT_EQ(refusing.Texts(), std::vector<std::string>{expected});
        EXPECT_TRUE(boxes.Shown().empty());
    }
}

TEST_F(ImageSaver, TheDialogBelongsToTheHostsMainWindow)
{
    auto* com = zeph_cast<XoCOMService>(zeph_GetService(&XoCOMService::_CD));
    ASSERT_NE(com, nullptr);
    // The host passes its window as decimal text in a property of the COM service; the dialog must
    // turn it into the number of its owner window.
    ASSERT_TRUE(com->SetProperty("MainHWND", "4711"));
    SaveDialogScript dialog;
    EXPECT_EQ(SaveFileDialog("JPG (*.jpg)", "jpg", "/somewhere"), std::nullopt);
    ASSERT_EQ(dialog.Requests().size(), 1u);
    EXPECT_EQ(dialog.Requests()[0].owner, 4711u);
    EXPECT_EQ(dialog.Requests()[0].initial_folder, "/somewhere");
    // The service is reached globally and not through the session, so the property is set back to
    // keep the made-up window away from later tests.
    com->SetProperty("MainHWND", "0");
}

TEST_F(ImageSaver, NamesItCannotWriteSaveNothingAndSaveObjectImageIsNotAvailable)
{
    // The name alone has 264 characters, 260 and the extension, which is over the limit of 255
    // whatever the folder adds.
    const std::string long_name = (folder / "out").string() + "/" + std::string(260, 'x') + ".jpg";
    const std::string missing = (folder / "no such folder" / "x.jpg").string();
    SaveDialogScript dialog({long_name, missing});
    Run("SNAPDIALOGEX");
    Run("SNAPDIALOGEX");
    // The two failures have different messages: the long name is turned down by its length, while
    // the other is only found out by writing, as the saver does not create a missing folder.
    EXPECT_EQ(hxtest::Log(), (std::vector<std::string>{
                                 "ImageSaver: the file name chosen is longer than 255 characters; nothing saved",
                                 "ImageSaver: cannot write the snapshot to " + missing,
                             }));
    EXPECT_TRUE(Files(folder / "out").empty());
    EXPECT_TRUE(Files(folder / "tmp").empty());

    hxtest::Log().clear();
    // The plain cast relies on SetUp, which has already asserted that this handler exists.
    auto* saver = static_cast<HxImageSaver*>(user->FindHandler(&HxImageSaver::_CD));
    EXPECT_FALSE(saver->SaveObjectImage(session->World(), 64, 64, (folder / "out" / "object.jpg").c_str(),
                                        zephTypes::Color32(0xFF000000u), zephTypes::Vector3(0, 0, 1)));
    EXPECT_EQ(hxtest::Log(), std::vector<std::string>{"ImageSaver: SaveObjectImage is not available; nothing saved"});
    EXPECT_TRUE(Files(folder / "out").empty());
}
