/*
 * Sets up an OpenGL drawing environment for picture tests and reads back what was drawn. The
 * environment writes a settings file and loads the plug-ins before the tests run; each
 * PictureStage then enables a spectator on its own small world, and Picture grabs that spectator's
 * frame, keeping a PNG copy if it has a name. The settings and the intermediate picture files
 * share one temporary folder. The colour tests at the end compare single pixels channel by
 * channel.
 */
#include "plugins/utils/tests/PictureSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/render/DViewport.h"
#include "core/testing/KeepMapped.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "platform/MessageBox.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace utilstest {
namespace {

// Created at the first call and kept until the process ends, so the paths handed out stay usable
// throughout the run.
bitmap_test::TempDir& Folder()
{
    static bitmap_test::TempDir dir;
    return dir;
}

class PlugInsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-xvfb.sh";
        const std::string ini = Folder() / "zeph.ini";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when zeph_Settings reads it. The settings in turn have to be in place before the
        // renderer plug-in is loaded.
        std::ofstream(ini) << "[XoOpenGLRenderer]\nWidth=" << kPictureWidth << "\nHeight=" << kPictureHeight
                           << "\n";
        zeph_Settings(ini.c_str());
        ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr);
        ASSERT_NE(zeph_LoadPlugIn("zephIO"), nullptr);
        // Kept mapped when the core lets go of them, so that the leak check
        // at exit still knows the libraries (fontconfig, Mesa) whose
        // allocations live for the process.
        zeph::testing::KeepMapped({"/RT_GL.plug", "/zephIO.plug"});
    }
};

} // namespace

bool AddPictureEnvironment()
{
    ::testing::AddGlobalTestEnvironment(new PlugInsEnvironment);
    // The result exists so that the call can initialise a static variable; the test framework
    // takes over the environment and deletes it.
    return true;
}

PictureStage::PictureStage(std::string prefix) : prefix_(std::move(prefix))
{
    camera->MoveTo(0, 0, -10);
    spectator->SetCamera(camera);
    spectator->GetViewport().SetBackgroundColor(kBackground);
    EXPECT_TRUE(spectator->RegisterWithService());
    // Declared ahead of Enable so that it is in force while the spectator starts.
    zeph::platform::MessageBoxCapture boxes;
    EXPECT_TRUE(spectator->Enable());
}

PictureStage::~PictureStage()
{
    DViewport& viewport = spectator->GetViewport();
    // Removing index 0 until the list is empty avoids skipping entries as the others move up.
    while (viewport.GetDrawableCount() > 0)
        viewport.RemoveDrawable(viewport.GetDrawableNo(0));
    spectator->SetCamera(nullptr);
    spectator->Disable();
    spectator->UnregisterWithService();
}

void PictureStage::Look(XoCamera* other) { spectator->SetCamera(other ? other : camera); }

void PictureStage::Draw(XoProcess* process) { spectator->GetViewport().AddDrawable(process, XoProcess::PASS_LAST); }

std::unique_ptr<DBitmap> PictureStage::Picture(const std::string& name) const
{
    XoRenderTarget* device = spectator->GetVideoDevice();
    if (!device)
        return nullptr;
    // The bitmap as grabbed goes back to the caller, and the alpha channel is switched off in a
    // copy meant for the file. A file that can't be written does not change the result.
    auto picture = device->GrabBitmapFull();
    if (picture && !name.empty()) {
        std::filesystem::create_directories(ZEPH_SCREENSHOT_DIR);
        const std::string pam = Folder() / (prefix_ + name + ".pam");
        DBitmap opaque(*picture);
        opaque.SetAlpha(false);
        if (bitmap_test::WritePam(pam, opaque))
            bitmap_test::Convert(pam + " " + ZEPH_SCREENSHOT_DIR + "/" + prefix_ + name + ".png");
    }
    return picture;
}

::testing::AssertionResult Near(Color32 c, int r, int g, int b, int tolerance)
{
    // Each channel has to be within the tolerance by itself; alpha is not compared.
    if (std::abs(c.R() - r) <= tolerance && std::abs(c.G() - g) <= tolerance && std::abs(c.B() - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(c.R()) << ", " << int(c.G()) << ", " << int(c.B())
                                         << ") is not near (" << r << ", " << g << ", " << b << ")";
}

::testing::AssertionResult IsBackground(Color32 c) { return Near(c, 0x20, 0x30, 0x40, 2); }

// The three values are the red, green and blue of kBackground and have to change together with it
// and with IsBackground.
bool OnBackground(Color32 c)
{
    return std::abs(c.R() - 0x20) <= 2 && std::abs(c.G() - 0x30) <= 2 && std::abs(c.B() - 0x40) <= 2;
}

} // namespace utilstest
