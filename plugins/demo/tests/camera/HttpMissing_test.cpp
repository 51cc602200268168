// An upload with no HTTP class to create: the plug-in folder points at an
// empty folder, so "zephDownload.XoHttpWin32" cannot be made. Runs before
// the upload tests load zephDownload.plug into this program.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "framework/app/HxApplication.h"
#include "plugins/demo/tests/camera/DemoSession.h"

using demotest::DemoSession;
using demotest::Lines;

TEST(UploadWithoutHttp, AnswersMinusFour)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    if (zeph_FindClassDescByName("XoHttpWin32"))
        GTEST_SKIP() << "zephDownload.plug is loaded already in this run";
    auto* plugins = zeph_cast<XoPlugInManager>(zeph_GetService(&XoPlugInManager::_CD));
    ASSERT_NE(plugins, nullptr);
    demotest::TempDir empty;
    const std::string folder = empty.Path().string() + "/";
    ASSERT_TRUE(plugins->SetProperty("PlugInPath", folder.c_str()));
    const std::string picture = (empty.Path() / "p.bin").string();
    std::ofstream(picture) << "bytes";
    s.Replies("PAINTING p NEW");
    s.camera->GetPictures()[0].picture_file = picture;
    App->GetVariables().SetVariable("URL_RootPath", variant_t("http://127.0.0.1:1"));
    App->GetVariables().SetVariable("URL_PostUploadFile", variant_t("/up"));
    EXPECT_EQ(s.Replies("PAINTING p UPLOAD n"), (Lines{"consumed", "TEXT PAINTING p PAINT UPLOAD ERROR -4"}));
    plugins->SetProperty("PlugInPath", "");
    App->GetVariables().SetVariable("URL_RootPath", variant_t(""));
    App->GetVariables().SetVariable("URL_PostUploadFile", variant_t(""));
}
