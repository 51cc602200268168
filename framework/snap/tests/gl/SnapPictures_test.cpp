// Snapshots of a view drawn by the OpenGL device in an 800 x 600 window
// (under with-xvfb.sh): the JPEG files the image saver writes, read back by
// ImageMagick, show what the window showed, whole ("SNAPTOTEMP", read while
// it is announced) and scaled ("SNAPDIALOG 300" into 400 x 300).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/testing/Pictures.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "framework/HxMessages.h"
#include "framework/snap/HxImageSaver.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/Clipboard.h"
#include "platform/MessageBox.h"
#include "platform/SaveDialog.h"

using zeph::testing::At;
using zeph::testing::Near;
using zephTypes::DBitmap;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::string kBoxes = std::string(ZEPH_TEST_DATA_DIR) + "/boxes.tre";

// ImageMagick's reading of a picture file.
std::unique_ptr<DBitmap> ReadBack(const std::string& file, const bitmap_test::TempDir& dir)
{
    const std::string pam = dir / "read.pam";
    if (!bitmap_test::Convert("'" + file + "' -depth 8 '" + pam + "'"))
        return nullptr;
    return bitmap_test::ReadPam(pam);
}

// Reads the announced snapshot while it exists.
ZEPH_CLASS_DESC(SnapCopier)

class SnapCopier : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(SnapCopier)

public:
    bitmap_test::TempDir dir;
    std::unique_ptr<DBitmap> picture;

    bool OnInput(int32_t id, const void* data) override
    {
        const char* text = static_cast<const char*>(data);
        if (id == HXMSG_TEXT && std::string(text).rfind("SNAPPEDTOFILE ", 0) == 0)
            picture = ReadBack(text + 14, dir);
        return false;
    }
};

ZEPH_IMPLEMENT_CLASS(SnapCopier, HxUserInputHandler, "Snapshot copier", "HxCore Test")

// The mean difference of the colour channels of two pictures of one size.
double MeanDifference(const DBitmap& a, const DBitmap& b)
{
    double sum = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            const auto p = a.GetPixel(x, y);
            const auto q = b.GetPixel(x, y);
            sum += std::abs(p.R() - q.R()) + std::abs(p.G() - q.G()) + std::abs(p.B() - q.B());
        }
    return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

} // namespace

TEST(SnapPictures, TheSavedFilesShowTheViewWholeAndScaled)
{
    ASSERT_TRUE(bitmap_test::HaveConvert()) << "ImageMagick is missing (Debian package imagemagick)";
    hxtest::SessionOptions options;
    options.model = kBoxes;
    options.variables = {{"Modules", "HxImageSaver"}};
    hxtest::Session session(options);
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    user->GetSpectator()->GetViewport().SetBackgroundColor(zephTypes::Color32(0xFF203040u));
    StrongPtr<SnapCopier> copier = new SnapCopier;
    user->AddInputHandler(copier);

    const hxtest::ScriptResult shown = session.Run("frames 2\nscreenshot snap_view");
    ASSERT_TRUE(shown.ok) << shown.Text();
    const DBitmap* view = shown.Picture("snap_view");
    ASSERT_NE(view, nullptr);
    // White unlit boxes on the background: the cube in the middle.
    ASSERT_TRUE(Near(At(*view, 450, 300), 255, 255, 255));
    ASSERT_TRUE(Near(At(*view, 5, 5), 0x20, 0x30, 0x40));

    EXPECT_FALSE(user->OnText("SNAPTOTEMP", HxOrigin::Local));
    ASSERT_NE(copier->picture, nullptr) << "read while announced";
    const DBitmap& whole = *copier->picture;
    ASSERT_EQ(whole.GetWidth(), 800);
    ASSERT_EQ(whole.GetHeight(), 600);
    EXPECT_LT(MeanDifference(whole, *view), 2.0) << "the view as JPEG";
    EXPECT_TRUE(Near(At(whole, 450, 300), 255, 255, 255, 12));
    EXPECT_TRUE(Near(At(whole, 5, 5), 0x20, 0x30, 0x40, 12));
    zeph::testing::SavePng(whole, ZEPH_SCREENSHOT_DIR, "snap_temp_read_back");

    bitmap_test::TempDir out;
    const std::string file = out / "snapshot.jpg";
    zeph::platform::SaveDialogScript dialog({file});
    zeph::platform::ClipboardCapture clipboard;
    zeph::platform::MessageBoxCapture boxes;
    EXPECT_FALSE(user->OnText("SNAPDIALOG 300", HxOrigin::Page));
    const std::unique_ptr<DBitmap> scaled = ReadBack(file, out);
    ASSERT_NE(scaled, nullptr);
    ASSERT_EQ(scaled->GetWidth(), 400);
    ASSERT_EQ(scaled->GetHeight(), 300);
    // The same places at half the size.
    EXPECT_TRUE(Near(At(*scaled, 225, 150), 255, 255, 255, 12));
    EXPECT_TRUE(Near(At(*scaled, 3, 3), 0x20, 0x30, 0x40, 12));
    zeph::testing::SavePng(*scaled, ZEPH_SCREENSHOT_DIR, "snap_dialog_300_read_back");
    EXPECT_EQ(clipboard.Texts(), std::vector<std::string>{"hxmsg:GOTO XYZDE 0.00 0.00 -10.00 0 0"});
}
