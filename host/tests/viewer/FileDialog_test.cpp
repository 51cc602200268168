// The file dialog in the viewer: "PAINTING p CHANGEPAINTDIALOG" typed on the
// debug terminal reaches the picture board on the 3D thread, which waits
// while the GTK chooser "Select image file" shows on the UI thread. A path
// typed into it comes back URL-encoded after "PAINT w h ", Escape gives no
// reply and the viewer goes on, and SIGTERM while it is open ends the
// viewer with code 0.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace viewertest {
namespace {

// The reply's form of a path: a space as '+', all but letters and digits
// as %XX.
std::string Encoded(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        char piece[4] = {static_cast<char>(c), 0, 0, 0};
        if (c == ' ')
            piece[0] = '+';
        else if (!std::isalnum(c))
            std::snprintf(piece, sizeof piece, "%%%02X", c);
        out += piece;
    }
    return out;
}

constexpr const char* kTitle = "Select image file";

struct ViewerFileDialog : ::testing::Test {
    void SetUp() override
    {
        ViewerOptions options;
        options.settings = {"Plugins=HxViewerTest HxDemo", "modules=HxRecordingHandler HxDemoCamera"};
        options.project = "debug=\"1\"";
        options.terminal = true;
        run = std::make_unique<ViewerRun>("filedialog", options);
        ASSERT_TRUE(run->Start());
        ASSERT_NE(run->WaitForView(), 0u) << run->Output();
        picture = (run->ProjectFolder() / "my photo.jpg").string();
        Shell("convert -size 20x10 xc:blue '" + picture + "'");
        ASSERT_TRUE(Submit("PAINTING p NEW"));
    }

    void Type(const std::string& keys)
    {
        ASSERT_EQ(write(run->Terminal(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Types a line and waits until the user has it; the dialog it may open
    // is left to the test (no box answering meanwhile).
    bool Submit(const std::string& line)
    {
        const auto count = [&] {
            const auto records = run->Records();
            return std::count(records.begin(), records.end(), "TEXT local " + line);
        };
        const auto before = count();
        Type(line + "\r");
        return run->WaitFor([&] { return count() > before; }, std::chrono::seconds(30), false);
    }
    // The chooser's X window, 0 when it is not shown.
    static unsigned long Dialog()
    {
        return WindowNamed(kTitle, true);
    }
    unsigned long WaitForDialog()
    {
        unsigned long id = 0;
        run->WaitFor([&] { return (id = Dialog()) != 0; }, std::chrono::seconds(60), false);
        return id;
    }
    bool Shown(const std::string& text)
    {
        return run->WaitFor([&] { return run->TerminalText().find(text) != std::string::npos; },
                            std::chrono::seconds(30), false);
    }

    std::unique_ptr<ViewerRun> run;
    std::string picture;
};

TEST_F(ViewerFileDialog, ATypedPathComesBackEncodedAndEscapeRepliesNothing)
{
#if defined(__SANITIZE_THREAD__)
    // Typed keys go missing in a chooser this slow; the quit case below
    // keeps the relay's threads under the race checker.
    GTEST_SKIP() << "typing into the dialog is not reliable under ThreadSanitizer";
#endif
    ASSERT_TRUE(Submit("PAINTING p CHANGEPAINTDIALOG"));
    unsigned long dialog = WaitForDialog();
    ASSERT_NE(dialog, 0u) << run->Output();
    ASSERT_TRUE(AnswerFileDialog(*run, kTitle, dialog, picture, "Return"));
    EXPECT_TRUE(Shown("PAINTING p PAINT 20 10 " + Encoded(picture))) << run->TerminalText();
    EXPECT_TRUE(run->WaitFor([] { return Dialog() == 0; }, std::chrono::seconds(30), false));

    ASSERT_TRUE(Submit("PAINTING p CHANGEPAINTDIALOG"));
    dialog = WaitForDialog();
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(AnswerFileDialog(*run, kTitle, dialog, "", "Escape"));
    EXPECT_TRUE(run->WaitFor([] { return Dialog() == 0; }, std::chrono::seconds(30), false));
    // The 3D thread went on: the next line reaches the user, and the
    // cancelled dialog replied nothing.
    ASSERT_TRUE(Submit("ECHO after the dialog"));
    EXPECT_TRUE(Shown("after the dialog"));
    const std::string screen = run->TerminalText();
    EXPECT_EQ(screen.find("PAINTING p PAINT"), screen.rfind("PAINTING p PAINT")) << "one reply only";
    EXPECT_EQ(run->Terminate(), 0) << run->Output();
}

TEST_F(ViewerFileDialog, SigtermWhileItIsOpenEndsTheViewer)
{
    ASSERT_TRUE(Submit("PAINTING p CHANGEPAINTDIALOG"));
    ASSERT_NE(WaitForDialog(), 0u) << run->Output();
    ASSERT_EQ(kill(run->Pid(), SIGTERM), 0);
    // Nobody answers the dialog: the quit alone ends it.
    EXPECT_TRUE(run->WaitFor([&] { return !run->Running(); }, std::chrono::seconds(60), false)) << run->Output();
    EXPECT_EQ(run->Wait(), 0) << run->Output();
    EXPECT_NE(run->Output().find("Out of 3D message loop"), std::string::npos);
}

} // namespace
} // namespace viewertest
